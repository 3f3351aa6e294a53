// `gc` and `doctor` run as the real program in a private HOME: a dry run
// that changes nothing on disk, a collection after which every head file
// still reads, and a doctor that finds a blob removed by hand.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "hex_text.hpp"
#include "program_runner.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::Finished;

using cli_test::hex_text;

// Every row, read as an outside tool would while the daemon holds the file.
// File sizes would not do: the daemon's own checkpoints move pages between
// the log and the database whenever they run.
std::string dump_of(const fs::path& database) {
    // With -readonly the dump itself cannot alter the rows it is meant to compare.
    const std::string shell = "/usr/bin/sqlite3 -readonly '" + database.string() + "' .dump";
    std::string dump;
    FILE* pipe = ::popen(shell.c_str(), "r");
    if (pipe == nullptr) return dump;
    char buffer[4096];
    // Each pass appends just the bytes read, so a short last block adds nothing stale from the
    // buffer; a count of zero ends the loop.
    for (std::size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) dump.append(buffer, read);
    // The status is that of the shell, and so of sqlite3: a failed dump is reported here instead
    // of passing as a short one.
    EXPECT_EQ(::pclose(pipe), 0);
    return dump;
}

class MaintenanceCommands : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the path, so whatever an earlier one left is cleared first.
    MaintenanceCommands() : root_(fs::path("/tmp") / ("qlg-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
    }
    void SetUp() override {
        // The workspace has to exist before the login. A fatal failure in SetUp also keeps the
        // test body from running.
        ASSERT_EQ(run({"init"}).status, 0);
        ASSERT_EQ(run({"auth", "login", "--passphrase-stdin"}, "local owner credential\n").status, 0);
    }
    // The daemon is told to stop before its files are deleted. Removal takes an error code because
    // an exception must not leave a destructor.
    ~MaintenanceCommands() override {
        run({"shutdown"});
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    Finished run(std::vector<std::string> words, const std::string& input = {}) const {
        // The workspace option goes in front of the command word, so {"gc", "--dry-run"} becomes
        // --workspace, its path, gc, --dry-run.
        words.insert(words.begin(), {"--workspace", workspace().string()});
        return cli_test::run_program(words, {"HOME=" + (root_ / "home").string(), "OLTO_DRIVE_AUTH_FILE=1"}, input);
    }
    // For commands that must succeed. A bad status is recorded without stopping, and parse then
    // throws if the output is not JSON, which also fails the test.
    nlohmann::json json_of(std::vector<std::string> words) const {
        const Finished finished = run(std::move(words));
        EXPECT_EQ(finished.status, 0) << finished.err;
        return nlohmann::json::parse(finished.out);
    }
    void write(const std::string& path, const std::string& content) {
        const fs::path local = root_ / "upload.txt";
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the program is told to read it. The same upload file is overwritten by each call.
        std::ofstream(local) << content;
        const Finished written = run({"write", path, "--file", local.string()});
        ASSERT_EQ(written.status, 0) << written.err;
    }
    std::string database_dump() const { return dump_of(workspace() / "workspace.sqlite"); }
    fs::path workspace() const { return root_ / "ws"; }

    fs::path root_;
};

TEST_F(MaintenanceCommands, DryRunChangesNothingAndGcKeepsEveryHeadFile) {
    // Three writes to one path leave one head version and two superseded ones; hello.txt has only
    // its head. The counts of 2 expected below come from this.
    for (unsigned version = 1; version <= 3; ++version) write("notes.txt", hex_text(version));
    write("hello.txt", "hello\n");
    const std::string status = run({"status"}).out;
    const std::string rows = database_dump();
    // A dump that could not be started comes back empty, and two empty dumps would compare equal.
    // This makes sure there is something to compare.
    ASSERT_NE(rows.find("CREATE TABLE"), std::string::npos);

    // Zero days of retention leaves no waiting time that would keep the fresh, superseded versions
    // out of the count.
    const Finished dry = run({"gc", "--dry-run", "--retention-days", "0"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    const auto dry_report = nlohmann::json::parse(dry.out);
    EXPECT_FALSE(dry_report.contains("type")) << "the report is printed alone";
    EXPECT_EQ(dry_report["dry_run"], true);
    EXPECT_EQ(dry_report["entries_pruned"], 2);
    EXPECT_EQ(dry_report["blobs_deleted"], 2);
    EXPECT_EQ(run({"status"}).out, status);
    EXPECT_EQ(database_dump(), rows);

    // The real run must report the same 2 and 2 that the dry run announced. That also shows the
    // dry run deleted nothing, or there would be less left to count.
    const auto report = json_of({"gc", "--retention-days", "0", "--compact"});
    EXPECT_EQ(report["entries_pruned"], 2);
    EXPECT_EQ(report["blobs_deleted"], 2);
    EXPECT_EQ(report["vacuum_ran"], true);
    EXPECT_LT(report["db_bytes_after"].get<std::uint64_t>(), report["db_bytes_before"].get<std::uint64_t>());
    // The third text is the head of notes.txt; the first two are the ones collected.
    EXPECT_EQ(json_of({"cat", "notes.txt"})["content"], hex_text(3));
    EXPECT_EQ(json_of({"cat", "hello.txt"})["content"], "hello\n");
    EXPECT_EQ(run({"status"}).out, status);
    EXPECT_EQ(json_of({"doctor"})["report"]["ok"], true);

    // A refused collection exits with 1, leaves standard output empty for whoever parses it, and
    // gives its reason on standard error.
    const Finished cloud = run({"gc", "--cloud"});
    EXPECT_EQ(cloud.status, 1);
    EXPECT_EQ(cloud.out, "");
    EXPECT_NE(cloud.err.find("encrypted cloud storage is not configured for this workspace"), std::string::npos)
        << cloud.err;
}

TEST_F(MaintenanceCommands, DoctorFindsABlobRemovedByHand) {
    write("notes.txt", hex_text(1));
    const auto healthy = json_of({"doctor"});
    EXPECT_EQ(healthy["report"]["ok"], true);
    EXPECT_EQ(healthy["report"]["blob_count"], 1);
    EXPECT_EQ(healthy["socket_healthy"], true);

    // As an outside tool would, while the daemon holds the database.
    const std::string shell = "/usr/bin/sqlite3 '" + (workspace() / "workspace.sqlite").string() + "' 'DELETE FROM blobs;'";
    // Only the blob rows go; the file version that refers to the blob stays. One write made one
    // blob, so the report moves from blob_count 1 to blob_count 0 with missing_blobs 1.
    ASSERT_EQ(std::system(shell.c_str()), 0);

    const fs::path bundle = root_ / "bundle.json";
    // json_of expects status 0, so finding damage is not a failure of the command: the verdict is
    // in the "ok" field.
    const auto printed = json_of({"doctor", "--bundle", bundle.string()});
    EXPECT_EQ(printed["bundle_path"], bundle.string());
    EXPECT_EQ(printed["ok"], false);
    EXPECT_EQ(printed["report"]["missing_blobs"], 1);
    EXPECT_EQ(printed["report"]["blob_count"], 0);
    EXPECT_EQ(printed["report"]["warnings"], nlohmann::json::array({"missing_blobs: 1"}));
    // The file is read back to show that the bundle carries the same report as the one printed.
    std::ifstream in(bundle);
    const auto written = nlohmann::json::parse(in);
    EXPECT_EQ(written["report"], printed["report"]);
    EXPECT_EQ(written["redacted"], true);
}

// The damage that keeps the daemon from starting is what the doctor is for:
// each kind still gives a report, not ok, naming what it found.
TEST_F(MaintenanceCommands, DoctorReportsDamageThatStopsTheDaemon) {
    write("notes.txt", hex_text(1));
    write("notes.txt", hex_text(2));
    // From here the database file is edited and replaced directly, so the daemon must no longer
    // hold it open.
    ASSERT_EQ(run({"shutdown"}).status, 0);
    const fs::path database = workspace() / "workspace.sqlite";
    const auto sqlite = [&](const std::string& sql) {
        const std::string shell = "/usr/bin/sqlite3 '" + database.string() + "' \"" + sql + "\" >/dev/null";
        EXPECT_EQ(std::system(shell.c_str()), 0) << sql;
    };
    // Moves what is still in the write-ahead log into the main file. Without it, copying the main
    // file alone could leave out recent writes.
    sqlite("PRAGMA wal_checkpoint(TRUNCATE);");
    const fs::path pristine = root_ / "pristine.sqlite";
    fs::copy_file(database, pristine);
    // The page that holds the blobs table's rows, overwritten with zeros.
    const auto zero_blobs_page = [&] {
        // Two statements give two lines, the root page and then the page size, and they are read
        // back in that order.
        const std::string query = "/usr/bin/sqlite3 '" + database.string() +
                                  "' \"SELECT rootpage FROM sqlite_master WHERE name = 'blobs'; PRAGMA page_size;\" > '" +
                                  (root_ / "page").string() + "'";
        ASSERT_EQ(std::system(query.c_str()), 0);
        std::ifstream page_in(root_ / "page");
        std::size_t page = 0;
        std::size_t page_size = 0;
        page_in >> page >> page_size;
        // Page 1 begins with the database header and holds the schema's root, so a table's root
        // lies beyond it. A number that could not be read leaves 0 and is caught here too.
        ASSERT_GT(page, 1u);
        // Opening for both reading and writing keeps the existing content; opening for output
        // alone would empty the file.
        std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
        // Pages count from 1: page 3 of 4096 bytes starts at (3 - 1) * 4096 = 8192.
        file.seekp(static_cast<std::streamoff>((page - 1) * page_size));
        const std::string zeros(page_size, '\0');
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    };
    // Each case pairs a way to damage the file with the warning it must cause. The part before the
    // colon names the check that failed, the part after it the kind of error: a bad manifest and a
    // zeroed page stop the same check with different errors.
    const struct {
        const char* damage;
        std::function<void()> make;
        std::string warning;
    } cases[] = {
        {"a broken parent hash", [&] { sqlite("UPDATE revisions SET parent_hash = 'broken' WHERE sequence = 2;"); },
         "revision_chain_error: integrity_error"},
        {"a manifest that does not parse", [&] { sqlite("UPDATE file_versions SET manifest = 'not json';"); },
         "missing_blobs_error: integrity_error"},
        {"a page of zeros", zero_blobs_page, "missing_blobs_error: internal_error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        // Every case starts from the undamaged copy, so no warning can come from the damage of the
        // case before.
        fs::copy_file(pristine, database, fs::copy_options::overwrite_existing);
        c.make();
        const Finished doctor = run({"doctor"});
        ASSERT_EQ(doctor.status, 0) << doctor.err;
        const auto report = nlohmann::json::parse(doctor.out)["report"];
        EXPECT_EQ(report["ok"], false);
        const std::string warnings = report["warnings"].dump();
        EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
    }
    // The same copy without damage must be healthy again, which shows that the warnings came from
    // the damage and not from swapping the file.
    fs::copy_file(pristine, database, fs::copy_options::overwrite_existing);
    EXPECT_EQ(json_of({"doctor"})["report"]["ok"], true);
}

}  // namespace
