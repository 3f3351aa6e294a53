// The doctor report on a healthy workspace and on damaged ones, and the
// storage usage figures against `du`.

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "store/search/embedder.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Bytes;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::DoctorReport;
using quenlatch_protocol::Grant;

// Good data goes in through the workspace and damage through the sqlite shell, straight into the
// same database file and past the store's own checks, while the workspace stays open.
class DoctorTest : public ::testing::Test {
protected:
    // Takes the head from the status just before committing, so successive calls build on one
    // another, and counts up for a fresh operation id. The "doctor" in the actor is the text a
    // later test replaces to break the chain.
    void commit(std::vector<quenlatch_protocol::Operation> operations) {
        CommitRequest request;
        request.base_revision = value_of(workspace.status()).head_revision;
        request.operation_id = "op-" + std::to_string(++operations_);
        request.actor = {"default-agent", "s", "t", "doctor"};
        request.operations = std::move(operations);
        value_of(workspace.commit(request, Grant::agent("default-agent")));
    }
    void sql(const std::string& statement) { sqlite_shell(database_of(dir.path()), statement); }
    // Follows the path from its current entry to the file version and returns the first blob its
    // manifest names. It needs those two rows but not the blob's own, so it still works after the
    // blob is deleted. The path is pasted into the SQL and must hold no quote.
    std::string blob_of(const std::string& path) {
        return sqlite_query(database_of(dir.path()),
                            "SELECT json_extract(manifest, '$.extents[0].blob_id') FROM file_versions WHERE id = "
                            "(SELECT file_version FROM current_entries WHERE path = '" + path + "');");
    }

    // Declared before the workspace because members are built in this order: the workspace needs
    // the directory's path, and is destroyed before the directory is.
    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
    int operations_ = 0;
};

TEST_F(DoctorTest, HealthyWorkspace) {
    // Only the 40,000 bytes take up a blob, which makes blob_count 1 below; the two-byte file adds
    // none. The document under memory/ supplies the one indexed document and its vector.
    commit({op::CreateDir{"memory", 0755}, op::Write{"big.bin", random_bytes(40'000, 1), 0644},
            op::Write{"memory/a.md", {'h', 'i'}, 0644}});
    const DoctorReport report = value_of(workspace.doctor_report());
    // Revisions are numbered from 0, the one made with the workspace, so one commit gives head 1
    // and a count of 2. The report is compared whole, so a new field has to be given its value
    // here.
    const DoctorReport expected{.ok = true,
                                .schema_version = 1,
                                .key_provider = workspace.key_provider(),
                                .authority = quenlatch_protocol::Authority::Local,
                                .head_revision = 1,
                                .revision_count = 2,
                                .open_conflicts = 0,
                                .sqlite_integrity = "ok",
                                .revision_chain_ok = true,
                                .blob_count = 1,
                                .missing_blobs = 0,
                                .indexed_documents = 1,
                                .indexed_vectors = 1,
                                .embedding_model_id = std::string(quenlatch_store::search::kHashedModelId),
                                .warnings = {}};
    EXPECT_EQ(report, expected);
}

TEST_F(DoctorTest, MissingBlobsAndABrokenChainAreReportedInOrder) {
    // The seeds differ so that the three files have different contents and a blob each.
    commit({op::Write{"one.bin", random_bytes(40'000, 1), 0644}});
    commit({op::Write{"two.bin", random_bytes(40'000, 2), 0644}});
    commit({op::Write{"three.bin", random_bytes(40'000, 3), 0644}});
    // Another file version naming the same blob: a missing blob counts once.
    sql("INSERT INTO file_versions(id, manifest, keyed_digest, length) SELECT 'copy', manifest, keyed_digest, length "
        "FROM file_versions WHERE id = (SELECT file_version FROM current_entries WHERE path = 'one.bin');");
    sql("DELETE FROM blobs WHERE id = '" + blob_of("one.bin") + "';");
    // A blob only the memory cache or an upload names is not the doctor's concern.
    sql("INSERT INTO embedding_extents(content_id, model_id, manifest) SELECT 'c', 'm', manifest FROM file_versions "
        "WHERE id = (SELECT file_version FROM current_entries WHERE path = 'two.bin');");
    sql("DELETE FROM blobs WHERE id = '" + blob_of("two.bin") + "';");
    // Comes after the blob's deletion because blob_of() reads this row. With it gone, the
    // embedding extent is the last thing naming that blob.
    sql("DELETE FROM file_versions WHERE id = (SELECT file_version FROM current_entries WHERE path = 'two.bin');");

    DoctorReport report = value_of(workspace.doctor_report());
    EXPECT_FALSE(report.ok);
    // Of three blobs two were deleted, leaving that of three.bin. The one missing is that of
    // one.bin, named by two file versions; the blob of two.bin does not count.
    EXPECT_EQ(report.blob_count, 1u);
    EXPECT_EQ(report.missing_blobs, 1u);
    EXPECT_EQ(report.warnings, std::vector<std::string>{"missing_blobs: 1"});
    EXPECT_EQ(value_of(workspace.missing_blob_ids()), std::vector<std::string>{blob_of("one.bin")});

    // A revision before the tip altered: the chain check fails, the status
    // (which checks the tip) still answers, and its warning comes first.
    sql("UPDATE revisions SET actor = replace(actor, 'doctor', 'forged') WHERE sequence = 1;");
    report = value_of(workspace.doctor_report());
    EXPECT_FALSE(report.revision_chain_ok);
    // The chain's warning carries the kind of the error, the blobs' warning a number.
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"revision_chain_error: integrity_error", "missing_blobs: 1"}));
}

// The damage is what the report is for: a manifest that does not read is
// one more warning, and the rest of the report still comes.
TEST_F(DoctorTest, AnUnreadableManifestIsReportedNotFatal) {
    commit({op::Write{"a.txt", {'a'}, 0644}});
    sql("UPDATE file_versions SET manifest = 'not json';");
    const auto report = value_of(workspace.doctor_report());
    EXPECT_FALSE(report.ok);
    // The damage lies in file_versions, outside the revisions the chain check reads, so the chain
    // still holds.
    EXPECT_TRUE(report.revision_chain_ok);
    EXPECT_EQ(report.sqlite_integrity, "ok");
    EXPECT_EQ(report.head_revision, 1u);
    // With a manifest unreadable the missing blobs cannot be counted, so the warning has its own
    // name and carries the kind of error in place of a number.
    EXPECT_EQ(report.warnings, std::vector<std::string>{"missing_blobs_error: integrity_error"});
}

TEST_F(DoctorTest, UsageCountsTheHeadFilesAsDuDoes) {
    // The same files on disk and in the workspace: du's apparent sizes are
    // the logical lengths.
    const fs::path source = dir.path() / "source";
    fs::create_directories(source / "sub");
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"a.bin", 40'000}, {"sub/b.txt", 1234}, {"sub/same.txt", 1234}, {"empty", 0}};
    std::vector<quenlatch_protocol::Operation> operations = {op::CreateDir{"sub", 0755},
                                                              op::Symlink{"link", "a.bin"}};
    std::vector<std::string> du = {"/usr/bin/du", "--apparent-size", "--bytes", "--total"};
    for (const auto& [path, size] : files) {
        // The seed is the length of the path, 9 and 12 for the two files of 1234 bytes, so they
        // match in size but not in content.
        const Bytes bytes = random_bytes(size, static_cast<unsigned>(path.size()));
        std::ofstream(source / path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
        operations.push_back(op::Write{path, bytes, 0644});
        // du gets the files one by one, since a directory named to it would add its own size to
        // the total. The symlink is left out too, as usage does not count it.
        du.push_back((source / path).string());
    }
    EXPECT_EQ(value_of(workspace.usage()), (quenlatch_store::sqlite::Usage{0, 0}));
    commit(operations);

    const auto totals = run(du);
    ASSERT_EQ(totals.exit_code, 0) << totals.output;
    // The output ends with a newline, so the search starts one character before it and finds the
    // newline ahead of the total's line. stoull then reads the number and stops at the blank after
    // it.
    const std::string last = totals.output.substr(totals.output.rfind('\n', totals.output.size() - 2) + 1);
    const auto usage = value_of(workspace.usage());
    EXPECT_EQ(usage.storage_bytes, std::stoull(last));
    EXPECT_EQ(usage.files, files.size());
    // 40,000 + 1234 + 1234 + 0 = 42,468; the empty file adds no bytes but is counted among the
    // four.
    EXPECT_EQ(quenlatch_store::sqlite::usage_value(usage).dump(), R"({"files":4,"storage_bytes":42468})");

    commit({op::Delete{"a.bin", false}});
    // Deleting a.bin takes away its 40,000 bytes at once: usage follows the head, though earlier
    // revisions still had the file.
    EXPECT_EQ(value_of(workspace.usage()), (quenlatch_store::sqlite::Usage{2468, 3}));
}

}  // namespace
}  // namespace store_test
