// The functions behind `disk`, `speed` and `overview` that need no program:
// saturating figures, the nearest existing folder, directory sizes,
// last-sync times and the open-conflict summaries.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "cli/disk/disk_information.hpp"
#include "cli/overview/overview_parts.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olto_drive;
// The largest 64-bit value, used to push products and percentages to where plain integer
// arithmetic would wrap.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(DiskFigures, ProductsSaturateAndPercentsKeepOneDecimal) {
    EXPECT_EQ(saturating_product(4096, 1000), 4096000u);
    // The true product is about 4.096 times kMax, so it is held at kMax instead of wrapping to a
    // small figure.
    EXPECT_EQ(saturating_product(4096, kMax / 1000), kMax);
    EXPECT_EQ(saturating_product(0, kMax), 0u);
    // The arguments are the total and what is left of it. A total of zero gives 0.0 rather than a
    // division by zero.
    EXPECT_EQ(used_percent(0, 0), 0.0);
    EXPECT_EQ(used_percent(1000, 1000), 0.0);
    EXPECT_EQ(used_percent(1000, 0), 100.0);
    // 1000 - 333 = 667 used of 1000, which is 66.7 percent.
    EXPECT_EQ(used_percent(1000, 333), 66.7);
    EXPECT_EQ(used_percent(2000, 1999), 0.1);  // 0.05 rounds away from zero
    // Multiplying the used bytes by 100 in 64 bits would overflow here.
    EXPECT_EQ(used_percent(kMax, kMax / 2), 50.0);
}

// Gives each test a fresh folder holding a/b. The process id in the name keeps test processes
// running side by side apart, and the constructor first clears anything an earlier run left under
// the same name.
class DiskFolder : public ::testing::Test {
protected:
    DiskFolder() : root_(fs::temp_directory_path() / ("ql-disk-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "a" / "b");
    }
    ~DiskFolder() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(DiskFolder, NearestExistingDropsMissingComponents) {
    EXPECT_EQ(nearest_existing(root_ / "a" / "b"), root_ / "a" / "b");
    // "deeper" and then "missing" are dropped until a component exists.
    EXPECT_EQ(nearest_existing(root_ / "a" / "missing" / "deeper"), root_ / "a");
    EXPECT_EQ(nearest_existing("/no-such-top/x"), "/");
    // A relative path with no existing component ends at the root too, not at the current
    // directory.
    EXPECT_EQ(nearest_existing("no-such-relative/x/y"), "/");
    // A dangling link exists as far as its own metadata goes.
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    EXPECT_EQ(nearest_existing(root_ / "dangling"), root_ / "dangling");
}

TEST_F(DiskFolder, DirectorySizeCountsRegularFilesAndFollowsNoLink) {
    std::ofstream(root_ / "top.txt") << std::string(100, 'x');
    std::ofstream(root_ / "a" / "b" / "deep.bin") << std::string(4000, 'y');
    // This is a sibling of root_, not a child, so the fixture's destructor does not remove it and
    // the test does so at its end.
    const fs::path outside = root_.string() + "-outside";
    fs::create_directories(outside);
    std::ofstream(outside / "big.bin") << std::string(100000, 'z');
    fs::create_symlink(outside, root_ / "a" / "linked-dir");
    fs::create_symlink(outside / "big.bin", root_ / "linked-file");

    const auto size = directory_size(root_);
    ASSERT_TRUE(size) << size.error().to_string();
    // 100 + 4000 = 4100. Following either link would add 100000 more, and directories themselves
    // add nothing.
    EXPECT_EQ(*size, 4100u);
    // A missing folder is an error, not a size of zero.
    EXPECT_FALSE(directory_size(root_ / "missing"));
    fs::remove_all(outside);
}

TEST(LastSyncSeconds, DigitsOrTimesSince1970) {
    // One leading plus is accepted, two are not. 23:13:20 at +01:00 is 22:13:20 UTC, hence the
    // same second as the line before it. The result is unsigned, so a time before 1970 has no
    // value, and 18446744073709551616 is 2^64, one more than fits.
    const std::pair<std::optional<std::string>, std::optional<std::uint64_t>> cases[] = {
        {"1700000000", 1700000000u},
        {"+1700000000", 1700000000u},
        {"2023-11-14T22:13:20Z", 1700000000u},
        {"2023-11-14T23:13:20+01:00", 1700000000u},
        {"1970-01-01T00:00:00Z", 0u},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"++1", std::nullopt},
        {"-5", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(overview::last_sync_seconds(text), expected) << text.value_or("(none)");
}

TEST(OverviewParts, HostedShowsPendingCommitsEitherWay) {
    overview::HostedFacts none;
    // Only the count is set. The other facts print as null, but the commits waiting to be sent are
    // still shown without a connection.
    none.pending_offline_commits = 3;
    EXPECT_EQ(overview::hosted_part(none), nlohmann::json::parse(R"({"connected": false, "drive_id": null,
        "edge_url": null, "last_sync_at": null, "pending_offline_commits": 3, "remote_revision": null})"));

    // The time of the last sync is printed as seconds since 1970. No remote revision is given, and
    // for a connected drive that prints as 0 where the unconnected one above prints null.
    overview::HostedFacts configured{"drive-1", "https://edge.example", "2023-11-14T22:13:20Z", std::nullopt, 2, std::nullopt};
    EXPECT_EQ(overview::hosted_part(configured), nlohmann::json::parse(R"({"connected": true, "drive_id": "drive-1",
        "edge_url": "https://edge.example", "last_sync_at": 1700000000, "pending_offline_commits": 2,
        "remote_revision": 0})"));
}

TEST(OverviewParts, OpenConflictsOnlyInTheirOrder) {
    quenlatch_protocol::Conflict open;
    open.conflict_id = "c-1";
    open.actor = {"agent", "s", "t", "why"};
    open.reason = "base moved";
    open.created_at = "2026-01-01T00:00:00Z";
    quenlatch_protocol::Conflict resolved = open;
    resolved.conflict_id = "c-2";
    // Having a resolving revision is the only difference that matters here between this copy and
    // the open conflict, and it takes the conflict out of the summaries.
    resolved.resolved_by = 7;
    quenlatch_protocol::Conflict later = open;
    later.conflict_id = "c-3";

    const auto summaries = overview::open_conflict_summaries({open, resolved, later});
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0], nlohmann::json::parse(R"({"actor": {"actor": "agent", "session": "s", "summary": "why",
        "task": "t"}, "conflict_id": "c-1", "created_at": "2026-01-01T00:00:00Z", "reason": "base moved"})"));
    EXPECT_EQ(summaries[1]["conflict_id"], "c-3");
    // With nothing open the result is an empty array, not null.
    EXPECT_EQ(overview::open_conflict_summaries({resolved}), nlohmann::json::array());
}

}  // namespace
