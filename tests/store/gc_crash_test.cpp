// A collecting process killed with SIGKILL at random points: the workspace
// opens with its chain verified afterwards, nothing reachable is lost and
// no blob a file version needs is missing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Bytes;

constexpr int kFiles = 24;
constexpr int kFilesPerCommit = 12;  // 12 × 20,000 bytes stay inline in one request

// Incompressible: every version is a blob of its own.
Bytes version_bytes(int file, int round) { return random_bytes(20'000, static_cast<unsigned>(file * 1000 + round)); }

std::string file_path(int file) { return "f/" + std::to_string(file) + ".bin"; }

// Rewrites every file, so that the last round's versions become garbage.
void rewrite_all(Workspace& workspace, int round) {
    for (int first = 0; first < kFiles; first += kFilesPerCommit) {
        quenlatch_protocol::CommitRequest request;
        request.base_revision = value_of(workspace.status()).head_revision;
        request.operation_id = "round-" + std::to_string(round) + "-" + std::to_string(first);
        request.actor = {"default-agent", "gc-crash", "", ""};
        if (round == 0 && first == 0) request.operations.push_back(op::CreateDir{"f", 0755});
        for (int file = first; file < first + kFilesPerCommit; ++file)
            request.operations.push_back(op::Write{file_path(file), version_bytes(file, round), 0644});
        value_of(workspace.commit(request, quenlatch_protocol::Grant::agent("default-agent")));
    }
}

void check_reachable(const fs::path& root, int round) {
    auto workspace = Workspace::open(root, std::nullopt);  // verifies the whole chain
    ASSERT_TRUE(workspace.has_value()) << workspace.error().message();
    for (int file = 0; file < kFiles; ++file) {
        const auto content = workspace->read(file_path(file), std::nullopt);
        ASSERT_TRUE(content.has_value()) << file_path(file) << ": " << content.error().message();
        EXPECT_EQ(content->bytes, version_bytes(file, round)) << file_path(file);
    }
    const auto report = value_of(workspace->doctor_report());
    EXPECT_EQ(report.sqlite_integrity, "ok");
    EXPECT_EQ(report.missing_blobs, 0u);
    EXPECT_TRUE(report.ok);
}

TEST(GcCrash, KilledCollectionLosesNothingReachable) {
    constexpr unsigned kSeed = 20261216;
    constexpr int kRounds = 8;
    std::mt19937 random(kSeed);
    TempDir dir;
    {
        auto workspace = create_workspace(dir.path());
        rewrite_all(workspace, 0);
    }
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round));
        {
            auto workspace = value_of(Workspace::open(dir.path(), std::nullopt));
            rewrite_all(workspace, round);
        }
        const auto delay_us = random() % 60'000;
        ChildProcess child({STORE_GC_DRIVER, dir.path().string(), round % 2 == 0 ? "compact" : "incremental"});
        const auto started = child.read_line();
        ASSERT_EQ(started, std::optional<std::string>("gc")) << child.wait().output;
        usleep(static_cast<useconds_t>(delay_us));
        child.kill();
        const auto rest = child.wait().output;
        EXPECT_TRUE(rest.empty() || rest == "done\n") << rest;
        check_reachable(dir.path(), round);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace store_test
