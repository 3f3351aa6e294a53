// `disk` and `speed` run as the real program in a private HOME: the disk of
// the root file system and of a tmpfs (a private one mounted for the run
// where the system allows it, else /dev/shm), and a real measurement.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "command_fixture.hpp"

namespace {

using namespace cli_test;
using nlohmann::json;

// A non-zero exit is recorded with the program's own error text but does not end the test.
// Exceptions are off for the parse, so malformed output comes back as a discarded value, which a
// caller can test with is_discarded() before it indexes.
json parsed(const Finished& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    return json::parse(run.out, nullptr, false);
}

// Byte counts are printed as decimal strings, not JSON numbers. get throws when the value is no
// string, and stoull when it has no leading digits or does not fit.
std::uint64_t number(const json& text) { return std::stoull(text.get<std::string>()); }

// The disk report's keys and the types of their values.
void expect_disk_report(const json& disk) {
    // nlohmann's default object keeps its keys sorted, so this list must stay in alphabetical
    // order. Comparing whole lists makes an extra key fail as well as a missing one.
    const std::vector<std::string> keys = {"available_bytes", "device",     "filesystem", "free_bytes",
                                           "managed_bytes",   "mount_point", "path",       "total_bytes",
                                           "used_percent",    "volume_name"};
    std::vector<std::string> present;
    for (const auto& [key, value] : disk.items()) present.push_back(key);
    EXPECT_EQ(present, keys);
    for (const char* key : {"available_bytes", "free_bytes", "managed_bytes", "total_bytes"}) {
        // A failed ASSERT returns from this helper alone, and the calling test goes on. It comes
        // first because number() would throw on a value that is not a string.
        ASSERT_TRUE(disk[key].is_string()) << key;
        EXPECT_NO_THROW(number(disk[key])) << key;
    }
    EXPECT_TRUE(disk["used_percent"].is_number());
    // Blocks reserved for the superuser count as free but not as available, so available may be
    // below free, and neither may exceed the total.
    EXPECT_LE(number(disk["available_bytes"]), number(disk["free_bytes"]));
    EXPECT_LE(number(disk["free_bytes"]), number(disk["total_bytes"]));
}

using DiskCommand = Commands;

TEST_F(DiskCommand, ReportsTheRootFileSystemAndTheWorkspace) {
    const json printed = parsed(run({"disk"}));
    ASSERT_FALSE(printed.is_discarded());
    EXPECT_EQ(printed["workspace"]["head_revision"], "0");
    const json& disk = printed["disk"];
    expect_disk_report(disk);
    EXPECT_EQ(disk["path"], workspace().string());
    EXPECT_GT(number(disk["managed_bytes"]), 0u);
    EXPECT_NE(disk["filesystem"], "APFS");
    EXPECT_FALSE(disk["filesystem"].get<std::string>().empty());

    // The workspace's links add nothing and are not followed.
    fs::create_symlink("/usr", workspace() / "usr-link");
    // Workspace files may change a little between the two runs, so growth below 1 MiB is accepted.
    // Following the link would add the size of /usr, normally far more than that.
    const json again = parsed(run({"disk"}));
    EXPECT_LT(number(again["disk"]["managed_bytes"]), number(disk["managed_bytes"]) + 1024 * 1024);
}

TEST_F(DiskCommand, AMissingWorkspaceReportsItsNearestAncestorWithoutADaemon) {
    // Neither "not" nor "yet" exists, so the report climbs two levels to root_. The workspace is
    // then null and its managed size "0", and asking must not create the folder.
    const fs::path missing = root_ / "not" / "yet";
    const json printed = parsed(run_program({"--workspace", missing.string(), "disk"}, environment()));
    EXPECT_TRUE(printed["workspace"].is_null());
    EXPECT_EQ(printed["disk"]["path"], root_.string());
    EXPECT_EQ(printed["disk"]["managed_bytes"], "0");
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(DiskCommand, NeedsTheLocalOwnersCredential) {
    const fs::path other_home = root_ / "other-home";
    fs::create_directories(other_home);
    // The workspace is the fixture's own, but HOME points to an empty folder, so no credential is
    // found there. The refusal goes to standard error, and nothing of the report may reach
    // standard output.
    const Finished refused =
        run_program({"--workspace", workspace().string(), "disk"}, {"HOME=" + other_home.string(), "OLTO_DRIVE_AUTH_FILE=1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_NE(refused.err.find("local owner is not authorized"), std::string::npos) << refused.err;
}

TEST_F(DiskCommand, ReportsATmpfs) {
    // A private tmpfs of a known size in a mount namespace of its own.
    const fs::path mounted = root_ / "tmpfs-volume";
    fs::create_directories(mounted);
    // The three quoted paths after the script become $0, $1 and $2: the mount point, HOME and the
    // program. The mount lives in the namespace unshare makes and goes away with its last process.
    // Because of exec, the shell's exit status is the program's own, and && keeps the program from
    // running when the mount fails.
    std::string line = "unshare -m sh -c 'mount -t tmpfs -o size=8m qltmpfs \"$0\" 2>/dev/null && "
                       "HOME=\"$1\" OLTO_DRIVE_AUTH_FILE=1 exec \"$2\" --workspace \"$0/ws\" disk' '" +
                       mounted.string() + "' '" + (root_ / "home").string() + "' '" OLTO_DRIVE_BINARY "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        // Any failure, a refused mount included, drops what was read, and the empty string then
        // selects the fallback below.
        if (::pclose(pipe) != 0) out.clear();
    }
    if (!out.empty()) {
        const json disk = json::parse(out)["disk"];
        expect_disk_report(disk);
        EXPECT_EQ(disk["filesystem"], "tmpfs");
        EXPECT_EQ(disk["device"], "qltmpfs");
        EXPECT_EQ(disk["mount_point"], mounted.string());
        // The volume name expected here is the last component of the mount point, not the device
        // name.
        EXPECT_EQ(disk["volume_name"], "tmpfs-volume");
        // size=8m is 8 * 1024 * 1024 = 8388608 bytes. The "ws" folder was never made on the new
        // volume, so nothing is managed and nothing is used.
        EXPECT_EQ(disk["total_bytes"], "8388608");
        EXPECT_EQ(disk["managed_bytes"], "0");
        EXPECT_EQ(disk["used_percent"], 0.0);
        return;
    }
    // Without the right to mount: the system's own tmpfs.
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs to report";
    // No workspace is expected at this path, so the report should fall back to /dev/shm itself, as
    // for a missing workspace above.
    const json printed = parsed(run_program({"--workspace", "/dev/shm/ql-no-workspace/ws", "disk"}, environment()));
    expect_disk_report(printed["disk"]);
    EXPECT_EQ(printed["disk"]["filesystem"], "tmpfs");
    EXPECT_EQ(printed["disk"]["mount_point"], "/dev/shm");
}

using SpeedCommand = Commands;

TEST_F(SpeedCommand, MeasuresPrintsAndKeepsTheRecord) {
    const fs::path folder = root_ / "Drive";
    // A scratch folder with a file already in it must not stop the measurement, and the check
    // further down expects the whole folder to be gone afterwards.
    fs::create_directories(folder / ".olto-drive-speed-test");
    std::ofstream(folder / ".olto-drive-speed-test" / "stale") << "left by an interrupted run";

    const Finished finished = run({"speed", "--destination", folder.string()});
    const json record = parsed(finished);
    ASSERT_FALSE(record.is_discarded());
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"destination", "measured_at", "native", "read_mb_per_second",
                                              "sample_megabytes", "small_files_per_second", "write_mb_per_second"}));
    EXPECT_EQ(record["destination"], folder.string());
    EXPECT_EQ(record["native"], false);
    EXPECT_EQ(record["sample_megabytes"], 64);
    // A lower bound only: 1700000000 is 14 November 2023 in seconds since 1970, so a zero or unset
    // time fails.
    EXPECT_GT(record["measured_at"].get<std::uint64_t>(), 1700000000u);
    for (const char* rate : {"read_mb_per_second", "small_files_per_second", "write_mb_per_second"}) {
        // The parser reads "808" as an integer and "808.0" as a float, so this also checks how a
        // whole rate was printed.
        ASSERT_TRUE(record[rate].is_number_float()) << rate;
        EXPECT_GT(record[rate].get<double>(), 0.0) << rate;
    }
    // Whole rates print as floating-point numbers ("808.0").
    EXPECT_NE(finished.out.find(".0,"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / ".olto-drive-speed-test"));

    const std::string stored = read_text(root_ / "home" / ".config/olto-drive/speed.json");
    // dump() without arguments gives compact text with sorted keys, so the stored file must match
    // byte for byte, with no indentation and no final newline.
    EXPECT_EQ(stored, record.dump());
    // The overview for the same destination must return the stored record unchanged.
    const json shown = parsed(run({"overview", "--destination", folder.string()}));
    EXPECT_EQ(shown["speed"], record);
}

TEST_F(SpeedCommand, ARegularFileIsNotADirectory) {
    const fs::path file = root_ / "plain.txt";
    std::ofstream(file) << "x";
    const Finished refused = run({"speed", "--destination", file.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, file.string() + " is not a directory\n");
    // The refusal must come before any effect: no record is kept, and no scratch folder appears
    // beside the file in its parent.
    EXPECT_FALSE(fs::exists(root_ / "home" / ".config/olto-drive/speed.json"));
    EXPECT_FALSE(fs::exists(root_ / ".olto-drive-speed-test"));
}

}  // namespace
