// Garbage collection against a real workspace that holds superseded
// versions, abandoned and unused uploads, a discarded conflict and the
// cached vectors of a memory document that changed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <random>

#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "store/gc/gc_helpers.hpp"
#include "store/gc/timestamps.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/search/embedder.hpp"
#include "store/search/embedding_extent.hpp"
#include "protocol/clock.hpp"
#include "store/sqlite/json.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using namespace std::chrono_literals;
using quenlatch_protocol::Bytes;
using quenlatch_protocol::CommitMode;
using quenlatch_protocol::CommitOutcome;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::GcOptions;
using quenlatch_protocol::GcReport;
using quenlatch_protocol::Grant;

// A memory document long enough that its cached vectors leave the manifest as a blob.
std::string memory_text(const std::string& word) {
    // Built the same way for the same word, so a test can rebuild the text to compare it with what
    // it reads. The size is checked before each append, so the result runs slightly past 7,000
    // bytes: "first" stops after 264 lines at 7,010.
    std::string text = "# Notes\n";
    for (int line = 0; text.size() < 7000; ++line) text += word + " line " + std::to_string(line) + " of the notes\n";
    return text;
}

// Cached vectors are looked up by content id and model name, so the extents under this name sit
// beside those of kHashedModelId for the same content.
constexpr std::string_view kDenseModel = "dense-test-model";

// Sixteen chunks of 384 random floats: too large to stay inside the manifest.
std::vector<std::vector<float>> dense_vectors(unsigned seed) {
    // The same seed gives the same vectors, which lets a test compare a loaded cache with a fresh
    // call. 16 × 384 floats are 6,144 values, or 24,576 bytes at four bytes each.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<std::vector<float>> vectors(16, std::vector<float>(384));
    for (auto& vector : vectors)
        for (auto& element : vector) element = value(random);
    return vectors;
}

// Taken from the running clock, so the ages hold on whatever day the tests run. The ages used stay
// an hour or more away from the limits under test, so a slow run does not tip them over.
std::string hours_ago(std::chrono::hours hours) {
    return quenlatch_protocol::format_timestamp(std::chrono::system_clock::now() - hours);
}

// Fills the options in order: dry run, no full compaction, days. No value and 0 are opposites
// here: without a value no history is pruned, while 0 keeps only the head's tree and what undo,
// open conflicts and the like still need.
GcOptions retention(std::optional<std::uint64_t> days, bool dry_run = false) { return {dry_run, false, days}; }

// Each test gets its own fixture, and so a new workspace in which the row counts start from a
// known state. Tests either call build_history first and count against it, or start empty and make
// only the rows they need.
class GcTest : public ::testing::Test {
protected:
    // Returns the new revision's number, or 0 when the write was held as a conflict, whose id is
    // then in held_conflict.
    std::uint64_t write(const std::string& path, Bytes bytes, CommitMode mode = CommitMode::CheckTouched,
                        std::optional<std::uint64_t> base = std::nullopt) {
        return commit_one(op::Write{path, std::move(bytes), 0644}, mode, base);
    }
    std::uint64_t commit_one(quenlatch_protocol::Operation operation, CommitMode mode = CommitMode::CheckTouched,
                             std::optional<std::uint64_t> base = std::nullopt) {
        CommitRequest request;
        // With no base given the commit builds on the current head and goes through. Passing an
        // older base together with ExactHead is how the tests provoke a conflict.
        request.base_revision = base ? *base : value_of(workspace.status()).head_revision;
        request.mode = mode;
        request.operation_id = "op-" + std::to_string(++operations_);
        request.actor = {"default-agent", "s", "t", "write"};
        request.operations.push_back(std::move(operation));
        const auto receipt = value_of(workspace.commit(request, agent));
        // A conflict is a successful receipt with another outcome, so value_of lets it through and
        // the variant has to be asked. An outcome that is neither of the two would make std::get
        // throw and fail the test.
        if (const auto* committed = std::get_if<CommitOutcome::Committed>(&receipt.outcome))
            return committed->revision.sequence;
        // Only the latest conflict is remembered; a later one overwrites the id.
        held_conflict = std::get<CommitOutcome::Conflict>(receipt.outcome).conflict.conflict_id;
        return 0;
    }

    // Sends the whole content as part 0, which suits the small payloads used with it; the test
    // that goes beyond 1,048,576 bytes sends its parts itself. Whether it seals decides which time
    // a test must set back: created_at for an open upload, sealed_at for a sealed one.
    std::string upload(const Bytes& bytes, bool seal) {
        const std::string id = value_of(workspace.begin_upload(bytes.size(), std::nullopt)).upload_id;
        value_of(workspace.upload_part(id, 0, bytes));
        if (seal) value_of(workspace.seal_upload(id));
        return id;
    }

    // Writes rows directly, past the commit path, to give them ages and states that a test cannot
    // wait for or reach through the interface.
    void sql(const std::string& statement) { value_of(workspace.connection().execute(statement)); }
    std::int64_t count(const std::string& table) {
        return query_integer(workspace.connection(), "SELECT count(*) FROM " + table);
    }
    std::string content_id_at(const std::string& path, std::uint64_t revision) {
        // Meant for files: the entry must have a content id.
        return *value_of(workspace.read_entry(path, revision)).content_id;
    }

    // The history the tests share; the revisions named here.
    void build_history() {
        commit_one(op::CreateDir{"memory", 0755});
        // a_revisions[i] is the revision that wrote a_version(i + 1). The fourth version is
        // appended at the end of the history, and the late write is left out because it never
        // becomes a revision of its own.
        for (unsigned version = 1; version <= 3; ++version) a_revisions.push_back(write("a.bin", a_version(version)));
        notes_old = write("memory/notes.md", bytes_of(memory_text("first")));
        notes_new = write("memory/notes.md", bytes_of(memory_text("second")));
        // An outside model's dense vectors, cached for both versions of the notes.
        for (const auto revision : {notes_old, notes_new})
            value_of(quenlatch_store::search::store_encrypted_extent(
                workspace.connection(), workspace.id(), workspace.keys(), content_id_at("memory/notes.md", revision),
                kDenseModel, dense_vectors(static_cast<unsigned>(revision))));
        // Held back against revision 1, then discarded: it protects nothing.
        write("a.bin", bytes_of("late"), CommitMode::ExactHead, a_revisions[0]);
        // Must follow the late write directly, since held_conflict is the id that write left
        // behind. Without this update the conflict would stay open and protect the tree it is
        // based on, as the test of open conflicts shows.
        sql("UPDATE conflicts SET resolved_by = -1, pinned = 0 WHERE id = '" + held_conflict + "'");
        const std::string abandoned = upload(random_bytes(30'000, 7), false);
        // An open upload is judged by its creation time; 25 hours is past the limit, 23 would not
        // be.
        sql("UPDATE uploads SET created_at = '" + hours_ago(25h) + "' WHERE id = '" + abandoned + "'");
        const std::string unused = upload(random_bytes(30'000, 8), true);
        sql("UPDATE uploads SET sealed_at = '" + hours_ago(48h) + "' WHERE id = '" + unused + "'");
        // The last change: undoing it restores the third version.
        a_revisions.push_back(write("a.bin", a_version(4)));
        // Read once, after the last change, so that it keeps naming this revision when a test
        // commits or undoes something later. head - 1 is the state that undoing it brings back.
        head = value_of(workspace.status()).head_revision;
    }
    // Seeded by the version, so any test can recreate the expected bytes. The uploads use other
    // seeds, so their contents differ from every version of a.bin.
    static Bytes a_version(unsigned version) { return random_bytes(40'000, version); }

    // A snapshot of row counts, compared as a whole to show that a dry run or a failed run left
    // the tables as they were.
    struct Tables {
        std::int64_t entries, file_versions, blobs, uploads, upload_parts, extents;
        bool operator==(const Tables&) const = default;
    };
    Tables tables() {
        // Filled by position: the order of the counts must match the order of the fields above.
        return {count("entries"), count("file_versions"), count("blobs"), count("uploads"), count("upload_parts"),
                count("embedding_extents")};
    }

    // Declared before the workspace, which is created inside it. Members are destroyed in reverse
    // order, so the workspace closes before its directory object goes.
    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
    Grant agent = Grant::agent("default-agent");
    std::vector<std::uint64_t> a_revisions;
    std::uint64_t notes_old = 0, notes_new = 0, head = 0;
    std::string held_conflict;
    int operations_ = 0;
};

TEST_F(GcTest, DryRunCountsWhatTheRunThenRemovesAndEveryHeadFileStillReads) {
    build_history();
    // Only two of the four come from build_history's explicit calls; the pair under the hashed
    // model is cached by the writes of the notes themselves.
    ASSERT_EQ(count("embedding_extents"), 4) << "each version of the notes caches its vectors under two models";
    // 4 + 2 + 2. The text of the notes and the hashed model's vectors add no blob of their own.
    ASSERT_EQ(count("blobs"), 8) << "a.bin four times, both uploads, the dense vectors twice";

    const auto status_before = value_of(workspace.status());
    const Tables before = tables();
    const auto bytes_before = quenlatch_store::gc::sqlite_disk_bytes(database_of(dir.path()));
    const GcReport dry = value_of(workspace.gc(retention(0, true)));
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(value_of(workspace.status()), status_before);
    EXPECT_EQ(quenlatch_store::gc::sqlite_disk_bytes(database_of(dir.path())), bytes_before);
    EXPECT_TRUE(dry.dry_run);
    EXPECT_FALSE(dry.vacuum_ran);
    EXPECT_EQ(dry.db_bytes_before, bytes_before);
    EXPECT_EQ(dry.db_bytes_after, bytes_before);

    // Two older versions of a.bin and the first notes; their three file
    // versions and the unused upload's; the blobs of a.bin's old versions, of
    // both uploads and of the old notes' dense vectors; the abandoned
    // upload's part; both uploads; the old notes' two extents.
    GcReport expected{.dry_run = true,
                      .compact = false,
                      .retention_days = 0,
                      .entries_pruned = 3,
                      .file_versions_deleted = 4,
                      .blobs_deleted = 5,
                      .blob_bytes_reclaimed = dry.blob_bytes_reclaimed,
                      .upload_parts_deleted = 1,
                      .stale_uploads_deleted = 2,
                      .embedding_extents_deleted = 2,
                      .vacuum_ran = false,
                      .db_bytes_before = bytes_before,
                      .db_bytes_after = bytes_before,
                      .cloud = std::nullopt};
    // The reclaimed bytes were copied from the dry run, so this comparison says nothing about
    // them. The bound below and the comparison with the real run do.
    EXPECT_EQ(dry, expected);
    // The five blobs are two old versions of a.bin, two uploads and one set of dense vectors:
    // 80,000 + 60,000 + 16,384 = 156,384 bytes as a lower bound.
    EXPECT_GT(dry.blob_bytes_reclaimed, 2u * 40'000 + 2u * 30'000 + 16'384);

    const GcReport real = value_of(workspace.gc(retention(0)));
    // The same expectation serves the real run, so every count and the reclaimed bytes must equal
    // what the dry run announced. Only the mode, the vacuum and the file sizes may differ.
    expected.dry_run = false;
    expected.vacuum_ran = true;
    expected.db_bytes_before = real.db_bytes_before;
    expected.db_bytes_after = real.db_bytes_after;
    EXPECT_EQ(real, expected);
    const Tables after = tables();
    EXPECT_EQ(after.entries, before.entries - 3);
    // Three blobs remain of the eight: versions 3 and 4 of a.bin and the dense vectors of the
    // current notes.
    EXPECT_EQ(after.blobs, before.blobs - 5);
    EXPECT_EQ(after.uploads, 0);
    EXPECT_EQ(after.upload_parts, 0);
    EXPECT_EQ(after.extents, 2);

    EXPECT_EQ(value_of(workspace.read("a.bin", std::nullopt)).bytes, a_version(4));
    // What undoing the head restores stays: the revision before a retained
    // one keeps its tree.
    EXPECT_EQ(value_of(workspace.read("a.bin", head - 1)).bytes, a_version(3));
    EXPECT_EQ(value_of(workspace.read("memory/notes.md", std::nullopt)).bytes, bytes_of(memory_text("second")));
    // The kept caches still open, the dense one from its blob: recall needs
    // no new embedding.
    for (const std::string_view model : {quenlatch_store::search::kHashedModelId, kDenseModel}) {
        const auto cached = value_of(quenlatch_store::search::load_encrypted_extent(
            workspace.connection(), workspace.keys(), content_id_at("memory/notes.md", notes_new), model));
        // A cache miss comes back as an empty optional and not as an error, so value_of alone
        // would not notice a deleted extent.
        ASSERT_TRUE(cached.has_value()) << model;
        if (model == kDenseModel) {
            // The revision number was the seed when the vectors were stored, so it rebuilds the
            // same ones here.
            EXPECT_EQ(cached->chunks, dense_vectors(static_cast<unsigned>(notes_new)));
        }
    }
    EXPECT_TRUE(value_of(workspace.missing_blob_ids()).empty());
    // Pruned history is gone from old trees; the revisions themselves stay.
    EXPECT_EQ(workspace.read("a.bin", a_revisions[0]).error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(value_of(workspace.status()).revision_count, head + 1);
    Workspace reopened = value_of(Workspace::open(dir.path(), std::nullopt));  // verifies the whole chain
    // The hash was taken before either run: pruning removes entries and content but must leave the
    // hashed chain of revisions as it was.
    EXPECT_EQ(value_of(reopened.status()).head_hash, status_before.head_hash);
}

TEST_F(GcTest, UndoAfterACollectionRestoresWhatWasKeptAndRefusesWhatWasPruned) {
    build_history();
    value_of(workspace.gc(retention(0)));
    const auto owner = Grant::local_owner();

    // Undoing the notes' rewrite needs the first text, which the run pruned:
    // refused, and nothing changes.
    const std::uint64_t before = value_of(workspace.status()).head_revision;
    EXPECT_ERROR(workspace.undo_revision(notes_new, {"local-owner", "", "", ""}, owner), ErrorKind::Invalid,
                 "cannot undo revision " + std::to_string(notes_new) +
                     ": the content it would restore was removed by garbage collection");
    // A refused undo adds no revision, so the next undo still works on the head that build_history
    // left.
    EXPECT_EQ(value_of(workspace.status()).head_revision, before);
    EXPECT_EQ(value_of(workspace.read("memory/notes.md", std::nullopt)).bytes, bytes_of(memory_text("second")));

    // The head's own undo finds the revision before it kept, and deletes nothing else.
    const auto receipt = value_of(workspace.undo_revision(head, {"local-owner", "", "", ""}, owner));
    ASSERT_TRUE(std::holds_alternative<CommitOutcome::Committed>(receipt.outcome));
    EXPECT_EQ(value_of(workspace.read("a.bin", std::nullopt)).bytes, a_version(3));
    EXPECT_EQ(value_of(workspace.read("memory/notes.md", std::nullopt)).bytes, bytes_of(memory_text("second")));
}

TEST_F(GcTest, WithoutRetentionTheHistoryStaysAndTheRestIsCollected) {
    build_history();
    const GcReport report = value_of(workspace.gc(retention(std::nullopt)));
    EXPECT_EQ(report.retention_days, std::nullopt);
    EXPECT_EQ(report.entries_pruned, 0u);
    EXPECT_EQ(report.file_versions_deleted, 1u) << "the unused upload's";
    EXPECT_EQ(report.embedding_extents_deleted, 0u) << "the old notes are still in the history";
    EXPECT_EQ(report.stale_uploads_deleted, 2u);
    EXPECT_EQ(report.blobs_deleted, 2u) << "the blobs of both uploads";
    // An absent retention is left out of the JSON altogether, not written as null.
    EXPECT_EQ(quenlatch_protocol::json::to_compact(report).find("retention_days"), std::string::npos);
    for (unsigned version = 1; version <= 4; ++version)
        EXPECT_EQ(value_of(workspace.read("a.bin", a_revisions[version - 1])).bytes, a_version(version));

    // A recent history is kept whole by a retention of days, and a retention
    // too long for the clock keeps everything instead of failing.
    for (const std::uint64_t days : {std::uint64_t{1}, std::uint64_t{365'000'000},
                                     std::numeric_limits<std::uint64_t>::max()}) {
        // 365,000,000 days are 31,536,000,000,000 seconds, which fit in 64 bits but reach back
        // about a million years. The largest value no longer fits once turned into seconds.
        SCOPED_TRACE(days);
        EXPECT_EQ(value_of(workspace.gc(retention(days))).entries_pruned, 0u);
    }
}

TEST_F(GcTest, OpenConflictsAndPendingCandidatesProtectWhatTheyNeed) {
    build_history();
    // An open conflict based on revision 2 keeps the version of a.bin valid there.
    write("a.bin", bytes_of("held"), CommitMode::ExactHead, a_revisions[1]);
    // A staged request names a sealed upload that is two days old.
    const std::string staged_upload = upload(random_bytes(20'000, 9), true);
    // At this age a sealed upload that nothing names is collected, so only the staged request can
    // keep this one.
    sql("UPDATE uploads SET sealed_at = '" + hours_ago(48h) + "' WHERE id = '" + staged_upload + "'");
    CommitRequest staged;
    staged.operation_id = "staged-1";
    staged.actor = {"default-agent", "s", "t", "staged"};
    staged.operations.push_back(op::WriteUpload{"big.bin", staged_upload, 0644});
    const auto key = quenlatch_store::local_blob::local_cache_key(workspace.keys());
    // Key and label must be the ones the collector opens staged rows with. Otherwise this row
    // would count for as little as the garbage one below, and the upload would be collected.
    const std::string sealed = value_of(quenlatch_crypto::wrap_secret(
        quenlatch_crypto::bytes_of(quenlatch_store::sqlite::json(staged)), key,
        quenlatch_crypto::labels::kUseStagedCandidate));
    sql("INSERT INTO staged(id, actor, sealed_request, created_at) VALUES('st-1', 'default-agent', '" + sealed +
        "', '" + hours_ago(48h) + "')");
    // A staged row that does not open protects nothing and fails nothing.
    sql("INSERT INTO staged(id, actor, sealed_request, created_at) VALUES('st-2', 'x', 'garbage', 'x')");

    const GcReport report = value_of(workspace.gc(retention(0)));
    // One fewer than with the conflict discarded, where three entries go.
    EXPECT_EQ(report.entries_pruned, 2u) << "a.bin at revision 1 and the first notes";
    EXPECT_EQ(value_of(workspace.read("a.bin", a_revisions[1])).bytes, a_version(2));
    EXPECT_EQ(value_of(workspace.upload_bytes(staged_upload)), random_bytes(20'000, 9));
}

TEST_F(GcTest, UploadsGoByAgeAndUse) {
    struct Case {
        const char* name;
        bool seal;
        std::string column;
        std::string time;
        bool stays;
    };
    // The ages bracket each limit from both sides. An unreadable time works in opposite ways: it
    // keeps an open upload, but does not keep a sealed one.
    const std::vector<Case> cases = {
        {"open 25 hours", false, "created_at", hours_ago(25h), false},
        {"open 23 hours", false, "created_at", hours_ago(23h), true},
        {"open, unreadable time", false, "created_at", "yesterday", true},
        {"sealed 2 hours", true, "sealed_at", hours_ago(2h), true},
        {"sealed 2 days", true, "sealed_at", hours_ago(48h), false},
        {"sealed, unreadable time", true, "sealed_at", "soon", false},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        ids.push_back(upload(bytes_of(c.name), c.seal));
        sql("UPDATE uploads SET " + c.column + " = '" + c.time + "' WHERE id = '" + ids.back() + "'");
    }
    // A part whose upload is gone.
    sql("INSERT INTO upload_parts(upload_id, part_index, sealed, keyed_digest, length) VALUES('gone', 0, x'00', 'd', 1)");

    const GcReport report = value_of(workspace.gc(retention(std::nullopt)));
    EXPECT_EQ(report.stale_uploads_deleted, 3u);
    // Sealed uploads add nothing here, because no part rows are left after the seal. Before the
    // run there are four rows: three open uploads' parts and the orphan.
    EXPECT_EQ(report.upload_parts_deleted, 2u) << "the old open upload's part and the orphan";
    // The totals alone would not show which uploads went, so each row is looked up by its id.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(query_integer(workspace.connection(), "SELECT count(*) FROM uploads WHERE id = '" + ids[i] + "'"),
                  cases[i].stays ? 1 : 0);
    }
    EXPECT_EQ(count("upload_parts"), 2) << "the parts of the two young open uploads";
}

TEST_F(GcTest, AnUploadBeingSealedKeepsTheExtentsItHasSoFar) {
    // Its first chunk is sealed into a blob as soon as its part is in; no
    // manifest names that blob before the seal.
    const Bytes whole = random_bytes(1'048'576 + 5'000, 11);
    const std::string id = value_of(workspace.begin_upload(whole.size(), std::nullopt)).upload_id;
    value_of(workspace.upload_part(id, 0, {whole.data(), 1'048'576}));
    ASSERT_GE(count("blobs"), 1);
    // The collector's set of blobs in use must already contain the unsealed upload's blob, or the
    // run below would delete it.
    EXPECT_EQ(value_of(workspace.referenced_blob_ids()).size(), static_cast<std::size_t>(count("blobs")));

    const GcReport report = value_of(workspace.gc(retention(0)));
    EXPECT_EQ(report.blobs_deleted, 0u);
    // The upload goes on after the collection; sealing and reading it back work only if the first
    // chunk's blob survived.
    value_of(workspace.upload_part(id, 1, {whole.data() + 1'048'576, 5'000}));
    value_of(workspace.seal_upload(id));
    EXPECT_EQ(value_of(workspace.upload_bytes(id)), whole);

    // Abandoned for a day, it goes with its extents' blobs and its progress.
    const std::string abandoned = value_of(workspace.begin_upload(whole.size(), std::nullopt)).upload_id;
    value_of(workspace.upload_part(abandoned, 0, {whole.data(), 1'048'576}));
    sql("UPDATE uploads SET created_at = '" + hours_ago(25h) + "' WHERE id = '" + abandoned + "'");
    // Counted once the abandoned chunk is stored, so the drop below can only come from the
    // collection. The first upload was sealed moments ago and stays.
    const std::int64_t blobs = count("blobs");
    EXPECT_EQ(value_of(workspace.gc(retention(0))).stale_uploads_deleted, 1u);
    EXPECT_LT(count("blobs"), blobs);
    // Counts are never negative, so a sum of 0 means both tables are empty, for the sealed upload
    // as well as the abandoned one.
    EXPECT_EQ(count("upload_extents") + count("upload_seals"), 0);
}

TEST_F(GcTest, ABrokenKeptManifestFailsTheRunAndChangesNothing) {
    build_history();
    // The head's version of a.bin has to be kept, so the run must read its manifest to learn which
    // blobs it needs. It cannot skip this one as garbage.
    sql("UPDATE file_versions SET manifest = '{' WHERE id = (SELECT file_version FROM current_entries "
        "WHERE path = 'a.bin')");
    const Tables before = tables();
    const auto failed = workspace.gc(retention(0));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::Integrity);
    EXPECT_TRUE(failed.error().message().starts_with("stored manifest JSON invalid: ")) << failed.error().message();
    // With this history and retention a run would otherwise delete rows from all of these tables,
    // so equal counts show that nothing was removed before the failure.
    EXPECT_EQ(tables(), before);
}

TEST_F(GcTest, ReferencedBlobsAreEveryManifestsBlobs) {
    build_history();
    const auto referenced = value_of(workspace.referenced_blob_ids());
    std::set<std::string> all;
    auto statement = value_of(workspace.connection().prepare("SELECT id FROM blobs"));
    while (value_of(statement.step())) all.emplace(value_of(statement.text(0)));
    // Equality matters both ways: an id missing from the set would expose a blob in use to
    // deletion, and an extra one would name a blob that is not stored.
    EXPECT_EQ(referenced, all) << "every stored blob belongs to some manifest, the unused upload's and the cache's too";
}

TEST(GcHelpers, ManifestBlobsAndUploadIds) {
    std::set<std::string> blobs;
    ASSERT_OK(quenlatch_store::gc::extract_manifest_blobs(
        R"({"format_version":1,"workspace_id":"w","file_version":"f","logical_length":3,"keyed_digest":"k",)"
        R"("wrapped_dek":"d","key_check":"c","codec":"none","chunk_size":1048576,"extents":[)"
        R"({"index":0,"logical_offset":0,"logical_length":1,"stored_length":1,"content_id":"c0","inline":"AA==","blob_id":"inline-one"},)"
        R"({"index":1,"logical_offset":1,"logical_length":1,"stored_length":1,"content_id":"c1","blob_id":"b1"},)"
        R"({"index":2,"logical_offset":2,"logical_length":1,"stored_length":1,"content_id":"c2","blob_id":"b0"}],)"
        R"("authentication":"a"})",
        blobs));
    // The first extent carries its bytes inline, so its blob id is ignored. The other two are
    // collected, and the set puts them in order.
    EXPECT_EQ(blobs, (std::set<std::string>{"b0", "b1"}));
    const auto broken = quenlatch_store::gc::extract_manifest_blobs("[", blobs);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message().starts_with("stored manifest JSON invalid: "));

    std::set<std::string> uploads;
    quenlatch_store::gc::collect_upload_ids({op::WriteUpload{"a", "u1", 0644}, op::Write{"b", {}, 0644},
                                             op::WriteUpload{"c", "u2", 0644}},
                                            uploads);
    EXPECT_EQ(uploads, (std::set<std::string>{"u1", "u2"}));
}

TEST(GcHelpers, DiskBytesCountTheDatabaseAndItsLog) {
    TempDir dir;
    const auto database = dir.path() / "workspace.sqlite";
    // A database that does not exist yet counts as 0 bytes and is not an error.
    EXPECT_EQ(quenlatch_store::gc::sqlite_disk_bytes(database), 0u);
    // Each stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before the size is taken.
    std::ofstream(database) << std::string(100, 'd');
    std::ofstream(dir.path() / "workspace.sqlite-wal") << std::string(20, 'w');
    std::ofstream(dir.path() / "workspace.sqlite-shm") << std::string(7, 's');
    // 100 for the database and 20 for the log; the 7 bytes of the shared-memory file are left out.
    EXPECT_EQ(quenlatch_store::gc::sqlite_disk_bytes(database), 120u);
}

TEST(GcHelpers, Rfc3339Times) {
    using quenlatch_store::gc::Instant;
    using quenlatch_store::gc::parse_rfc3339;
    // The offset is subtracted to reach UTC: 08:24:15+02:00 and 05:54:15-00:30 are both 06:24:15Z.
    // A fraction is scaled to nanoseconds, so .5 becomes 500,000,000. Rejected are a date that
    // does not exist, hour 24, a missing zone, a dot without digits and trailing text.
    const std::vector<std::pair<std::string, std::optional<Instant>>> cases = {
        {"1970-01-01T00:00:00Z", Instant{0, 0}},
        {"2026-12-16T06:24:15.610184259Z", Instant{1797402255, 610184259}},
        {"2026-12-16t06:24:15.5z", Instant{1797402255, 500000000}},
        {"2026-12-16T08:24:15+02:00", Instant{1797402255, 0}},
        {"2026-12-16T05:54:15-00:30", Instant{1797402255, 0}},
        {"2024-02-29T00:00:00Z", Instant{1709164800, 0}},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2026-12-16 06:24:15Z", std::nullopt},
        {"2026-12-16T06:24:15", std::nullopt},
        {"2026-12-16T06:24:15.Z", std::nullopt},
        {"2026-12-16T24:00:00Z", std::nullopt},
        {"2026-12-16T06:24:15Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_rfc3339(text), expected) << text;

    const Instant now{100, 5};
    // Only whole seconds are subtracted; the nanoseconds stay.
    EXPECT_EQ(quenlatch_store::gc::seconds_before(now, 40), (Instant{60, 5}));
    // A span too long for the signed seconds stops at the earliest instant that can be
    // represented, with the nanoseconds cleared, instead of wrapping round to a later time.
    EXPECT_EQ(quenlatch_store::gc::seconds_before(now, std::numeric_limits<std::uint64_t>::max()),
              (Instant{std::numeric_limits<std::int64_t>::min(), 0}));
}

}  // namespace
}  // namespace store_test
