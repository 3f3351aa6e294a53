// What a folder tells of the entries it leaves out: however many there are,
// the overview, the unmount reply and the log name the first few and count
// the rest, while every one of them stays left out until it can be held; and
// a name left out beside its other Unicode form is told so the two differ.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "folder_fixture.hpp"

namespace {

using cli_test::Finished;
using cli_test::times_in;

constexpr int kPipes = 300;
// What one told entry takes, with room to spare: a report of five is well below.
constexpr std::size_t kBounded = 2'000;

// The pipes p1000 ... in pipes/, made by one program.
std::string pipes(const std::string& command) {
    return command + " $(seq -f 'pipes/p%g' 1000 " + std::to_string(1000 + kPipes - 1) + ")";
}

// A report of many left-out entries: five named, the rest counted.
void expect_bounded(const std::string& report) {
    EXPECT_LT(report.size(), kBounded) << report;
    EXPECT_EQ(times_in(report, " is left out of the folder's commits: unsupported checkout file type"), 5u) << report;
    EXPECT_EQ(times_in(report, "and " + std::to_string(kPipes - 5) + " more entries are left out"), 1u) << report;
}

// Folders that commit on `sync` alone.
class FolderReports : public cli_test::FolderSync {};

TEST_P(FolderReports, ManyLeftOutEntriesAreToldByTheFirstFewAndACount) {
    shell("mkdir pipes && " + pipes("mkfifo") + " && printf ok > ok.txt");
    const std::size_t logged_before = logged().size();
    EXPECT_EQ(sync(), "committed");
    expect_bounded(logged().substr(logged_before));
    EXPECT_EQ(published()["ok.txt"], "file:420:ok");
    EXPECT_FALSE(published().contains("pipes/p1000"));

    const auto shown = overview();
    expect_bounded(shown["error"].is_string() ? shown["error"].get<std::string>() : shown.dump());

    // Every one is still left out at the unmount, and stays where it is.
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    expect_bounded(unmounted.out);
    for (const auto& [path, entry] : published()) EXPECT_TRUE(path == "ok.txt" || path == "pipes") << path;

    // Made files, every one commits and the report is gone.
    const Finished mounted = mount();
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    shell(pipes("rm") + " && " + pipes("touch"));
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(published().size(), 2u + kPipes);
    EXPECT_EQ(published()["pipes/p" + std::to_string(1000 + kPipes - 1)], "file:420:");
    const auto cleared = overview();
    EXPECT_TRUE(cleared["error"].is_null()) << cleared.dump();
}

// The decomposed name beside the composed one that is kept: told with its
// combining mark spelled out, so that it reads otherwise than the kept one.
TEST_P(FolderReports, TheLeftOutTwinOfAUnicodePairIsToldApartFromTheKeptOne) {
    const std::string composed = "caf\303\251.txt";
    const std::string decomposed = "cafe\314\201.txt";
    shell("printf composed > '" + composed + "' && printf decomposed > '" + decomposed + "'");
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(published()[composed], "file:420:composed");

    const auto shown = overview();
    const std::string error = shown["error"].is_string() ? shown["error"].get<std::string>() : shown.dump();
    const std::string told = "entry cafe\\u0301.txt is left out of the folder's commits: ";
    EXPECT_EQ(times_in(error, told), 1u) << error;
    EXPECT_EQ(times_in(logged(), told), 1u) << logged();
    EXPECT_EQ(error.find(decomposed), std::string::npos) << error;
    EXPECT_EQ(error.find(composed), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderReports, ::testing::Values(cli_test::kSynchronized, cli_test::kFuseMount),
                         [](const ::testing::TestParamInfo<cli_test::FolderKind>& info) { return info.param.name; });

}  // namespace
