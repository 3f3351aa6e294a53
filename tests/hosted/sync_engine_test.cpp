// The sync engine against the fake service's small drive: two workspaces of
// the same workspace (a second device) exchange revisions through it.

#include <gtest/gtest.h>

#include <sys/file.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosted/remote/offline_queue.hpp"
#include "hosted/remote/sync_state.hpp"
#include "hosted/sync/push_payloads.hpp"
#include "hosted/sync/shortfall.hpp"
#include "hosted/sync/sync_lock.hpp"
#include "hosted/sync/sync_run.hpp"
#include "hosted_fixture.hpp"
#include "store/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace op = quenlatch_protocol::op;
using namespace quenlatch_daemon::sync;
using quenlatch_daemon::SharedWorkspace;
using quenlatch_daemon::remote::HostedSyncClient;
using quenlatch_daemon::remote::HostedSyncState;
using quenlatch_protocol::Bytes;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Operation;
using quenlatch_store::sqlite::Workspace;
using store_test::bytes_of;
using store_test::commit_at_head;
using store_test::tree_view;
using store_test::value_of;

using SyncEngineTest = hosted_test::TwoDevicesOnOneDrive;

TEST_F(SyncEngineTest, EditsOnOneSideAppearOnTheOtherMovesStayMoves) {
    write(a, "notes.txt", "from a");
    commit_at_head(a->workspace, {op::CreateDir{"docs", 0755}, op::Write{"docs/plan.md", bytes_of("plan"), 0600},
                                  op::Symlink{"latest", "docs/plan.md"}});
    const auto pushed = sync(a);
    EXPECT_EQ(pushed.push.pushed_revisions, 2u);
    EXPECT_FALSE(shortfall(pushed));
    EXPECT_GT(pushed.push.blobs_uploaded, 0u);

    const auto pulled = sync(b);
    EXPECT_EQ(pulled.pull.pulled_revisions, 2u);
    EXPECT_EQ(tree_view(b->workspace), tree_view(a->workspace));
    EXPECT_EQ(tree_hash(b), tree_hash(a));

    const auto node = value_of(b->workspace.read_entry("docs/plan.md", std::nullopt)).node_id;
    commit_at_head(a->workspace, {op::Move{"docs", "papers"}});
    commit_at_head(a->workspace, {op::Delete{"notes.txt", false}});
    write(b, "from-b.txt", "written on b");
    sync(a);
    sync(b);
    sync(a);
    EXPECT_EQ(tree_view(b->workspace), tree_view(a->workspace));
    EXPECT_EQ(tree_hash(b), tree_hash(a));
    // The move arrived as a move: the file kept its identity.
    EXPECT_EQ(value_of(b->workspace.read_entry("papers/plan.md", std::nullopt)).node_id, node);

    // Nothing is sent or applied twice.
    const auto again_a = sync(a);
    const auto again_b = sync(b);
    EXPECT_EQ(again_a.push.pushed_revisions + again_a.pull.pulled_revisions + again_b.push.pushed_revisions +
                  again_b.pull.pulled_revisions,
              0u);
    EXPECT_EQ(remote_head(), 5u);
}

// The service finds a written entry's sealed manifest under its content id
// as well as under the manifest id.
TEST_F(SyncEngineTest, ThePushUploadsTheManifestUnderTheContentIdToo) {
    write(a, "notes.txt", "from a");
    const auto entry = value_of(a->workspace.read_entry("notes.txt", std::nullopt));
    ASSERT_TRUE(entry.content_id);
    ASSERT_TRUE(entry.file_version);
    ASSERT_NE(*entry.content_id, *entry.file_version);
    sync(a);
    const auto blobs = value_of(client->download_blobs_parallel({"mf-" + *entry.file_version, *entry.content_id}));
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs[0].second, blobs[1].second);
}

TEST_F(SyncEngineTest, ConflictingEditsAreHeldBackNeverLost) {
    write(a, "shared.txt", "a's words");
    write(b, "shared.txt", "b's words");
    sync(a);
    const auto report = sync(b);
    EXPECT_EQ(report.pull.pulled_revisions, 1u);
    // B keeps its own edit and holds A's back as a conflict.
    const auto conflicts = value_of(b->workspace.conflicts());
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(value_of(b->workspace.read("shared.txt", std::nullopt)).bytes, bytes_of("b's words"));
    sync(a);
    EXPECT_EQ(value_of(a->workspace.read("shared.txt", std::nullopt)).bytes, bytes_of("b's words"));
    EXPECT_EQ(value_of(a->workspace.read("shared.txt", 1)).bytes, bytes_of("a's words"));
}

TEST_F(SyncEngineTest, FiveMebibyteFileRoundTrips) {
    const Bytes large = store_test::random_bytes(5 * 1'048'576, 7);
    auto& workspace = a->workspace;
    const auto upload = value_of(workspace.begin_upload(large.size(), std::nullopt)).upload_id;
    constexpr std::size_t kPart = 1'048'576;
    for (std::size_t offset = 0; offset < large.size(); offset += kPart)
        ASSERT_TRUE(workspace.upload_part(upload, static_cast<std::uint32_t>(offset / kPart),
                                          Bytes(large.begin() + offset, large.begin() + offset + kPart)));
    ASSERT_TRUE(workspace.seal_upload(upload));
    commit_at_head(workspace, {op::WriteUpload{"large.bin", upload, 0644}});
    sync(a);
    const auto pulled = sync(b);
    EXPECT_EQ(pulled.pull.pulled_revisions, 1u);
    EXPECT_GT(pulled.pull.blobs_downloaded, 1u);
    EXPECT_EQ(value_of(b->workspace.read("large.bin", std::nullopt)).bytes, large);
    EXPECT_EQ(tree_hash(b), tree_hash(a));
}

// What the memory index holds: each document's full-text row and its
// vectors, in path order.
std::vector<std::string> memory_rows(const std::shared_ptr<SharedWorkspace>& workspace) {
    std::vector<std::string> rows;
    auto documents = value_of(workspace->workspace.connection().prepare(
        "SELECT path, project, memory_type, title, body FROM memory_fts ORDER BY path"));
    while (value_of(documents.step())) {
        std::string row;
        for (int column = 0; column < 5; ++column) row += std::string(value_of(documents.text(column))) + "|";
        rows.push_back(row);
    }
    auto vectors = value_of(workspace->workspace.connection().prepare(
        "SELECT path, chunk_index, content_id, hex(vector) FROM memory_vec ORDER BY path, chunk_index"));
    while (value_of(vectors.step()))
        rows.push_back(std::string(value_of(vectors.text(0))) + "#" + std::to_string(value_of(vectors.integer(1))) +
                       "#" + std::string(value_of(vectors.text(2))) + "#" + std::string(value_of(vectors.text(3))));
    return rows;
}

// A pulled revision updates the memory index as the same commit made here
// would: new documents, edits, moves and deletions, a large and a small file.
TEST_F(SyncEngineTest, PulledRevisionsKeepTheMemoryIndexAsLocalCommitsDo) {
    // B already has a document, so that its index is in use and never rebuilt whole.
    commit_at_head(a->workspace, {op::CreateDir{"memory", 0755}, op::CreateDir{"memory/acme", 0755},
                                  op::CreateDir{"notes", 0755}});
    write(a, "memory/acme/kept.md", "# Kept\nalready on both sides");
    sync(a);
    sync(b);
    const std::vector<std::vector<Operation>> edits = {
        {op::Write{"memory/acme/plan.md", bytes_of("# Plan\nship the sync engine"), 0644},
         op::Write{"notes/idea.txt", bytes_of("an idea worth keeping"), 0644}},
        {op::Write{"memory/acme/plan.md", bytes_of("# Plan\nship the background push"), 0644}},
        {op::Move{"notes", "ideas"}},
        {op::Delete{"memory/acme/kept.md", false}},
        {op::Write{"memory/big.md", bytes_of(std::string(200'000, 'w') + " long memory"), 0644}},
    };
    for (const auto& edit : edits) {
        commit_at_head(a->workspace, edit);
        sync(a);
        sync(b);
        EXPECT_EQ(tree_hash(b), tree_hash(a));
        EXPECT_FALSE(memory_rows(a).empty());
        EXPECT_EQ(memory_rows(b), memory_rows(a));
    }
}

// 1,500 revisions made while the service was away all arrive, in order, and
// the service dropping the connection mid-push and mid-pull loses and
// duplicates nothing.
TEST_F(SyncEngineTest, LongOfflinePeriodAndDroppedConnections) {
    constexpr std::uint64_t kRevisions = 1500;
    for (std::uint64_t i = 0; i < kRevisions; ++i)
        write(a, "file-" + std::to_string(i % 40) + ".txt", "edit " + std::to_string(i));
    service->script({{"method", "GET"}, {"path", "/v1/drives/drive-1/status"}, {"status", 503}});
    const auto offline = value_of(push_workspace(*client, a));
    EXPECT_EQ(offline.queued_offline, kRevisions);
    EXPECT_EQ(offline.pushed_revisions, 0u);

    // The 701st commit is applied but its answer never arrives (nor its retry's).
    service->script({{"method", "POST"}, {"path", "/v1/drives/drive-1/commits"}, {"skip", 700}, {"drop", "after"}, {"times", 2}});
    const auto dropped = value_of(push_workspace(*client, a));
    EXPECT_EQ(dropped.drained_offline, 700u);
    EXPECT_EQ(dropped.queued_offline, kRevisions - 700);
    const auto resumed = value_of(push_workspace(*client, a));
    EXPECT_EQ(resumed.drained_offline, kRevisions - 700);
    EXPECT_EQ(resumed.queued_offline, 0u);
    EXPECT_EQ(remote_head(), kRevisions);

    // The third page of changes never arrives.
    service->script({{"method", "GET"}, {"path", "/v1/drives/drive-1/changes"}, {"skip", 2}, {"drop", "before"}, {"times", 2}});
    ASSERT_FALSE(pull_remote_changes(*client, b, std::nullopt));
    EXPECT_EQ(head(b), 400u);
    const auto rest = value_of(pull_remote_changes(*client, b, std::nullopt));
    EXPECT_EQ(rest.pulled_revisions, kRevisions - 400);
    EXPECT_EQ(head(b), kRevisions);
    EXPECT_EQ(tree_hash(b), tree_hash(a));
    EXPECT_EQ(value_of(pull_remote_changes(*client, a, std::nullopt)).pulled_revisions, 0u);
    EXPECT_EQ(head(a), kRevisions);
}

// A folder mounted with `--actor me` on one device commits as "me" under
// the owner's grant; another device that never met "me", or that grants
// the actor less than the owner, still takes its revisions as they are.
TEST_F(SyncEngineTest, RevisionsOfActorsThisDeviceHoldsNoGrantForArrive) {
    struct Case {
        std::string actor;
        std::optional<quenlatch_protocol::Grant> granted_on_b;
    };
    const Case cases[] = {{"me", std::nullopt}, {"helper", quenlatch_protocol::Grant::agent("helper")}};
    for (const auto& [actor, granted_on_b] : cases) {
        SCOPED_TRACE(actor);
        if (granted_on_b) {
            ASSERT_TRUE(b->workspace.grant(*granted_on_b));
        }
        const std::uint64_t base = head(a);
        CommitRequest edit = store_test::write_request("edit-by-" + actor, actor + ".txt", "written by " + actor, base, actor);
        ASSERT_TRUE(a->workspace.commit(edit, quenlatch_protocol::Grant::local_owner()));
        EXPECT_FALSE(shortfall(sync(a)));
        const auto pulled = sync(b);
        EXPECT_FALSE(shortfall(pulled)) << shortfall(pulled)->message();
        EXPECT_EQ(pulled.pull.pulled_revisions, 1u);
        EXPECT_EQ(tree_hash(b), tree_hash(a));
        EXPECT_TRUE(value_of(b->workspace.read(actor + ".txt", std::nullopt)).bytes == bytes_of("written by " + actor));
    }
}

TEST_F(SyncEngineTest, RefusalsAreReportedAndPassedOver) {
    // B has revoked the visitor: its revision is refused there, under its
    // own narrowed grant, and the revisions after it still arrive.
    ASSERT_TRUE(a->workspace.grant(quenlatch_protocol::Grant::agent("visitor")));
    ASSERT_TRUE(b->workspace.grant(quenlatch_protocol::Grant::revoked("visitor")));
    CommitRequest visit = store_test::write_request("visit-1", "visit.txt", "hello", head(a), "visitor");
    ASSERT_TRUE(a->workspace.commit(visit, quenlatch_protocol::Grant::agent("visitor")));
    write(a, "after.txt", "after the visit");
    // The service refuses the first envelope once.
    service->script({{"method", "POST"}, {"path", "/v1/drives/drive-1/commits"}, {"status", 400},
                     {"body", "{\"error\":\"bad envelope\"}"}});
    const auto pushed = sync(a);
    ASSERT_EQ(pushed.push.refused.size(), 1u);
    EXPECT_EQ(pushed.push.refused[0].operation_id, "visit-1");
    EXPECT_NE(pushed.push.refused[0].reason.find("bad envelope"), std::string::npos);
    EXPECT_EQ(pushed.push.pushed_revisions, 1u);  // the refused one is not counted
    const auto missed = shortfall(pushed);
    ASSERT_TRUE(missed);
    EXPECT_TRUE(missed->message().starts_with("the hosted drive refused 1 revision of this workspace: "))
        << missed->message();

    // Sent again by hand, as a later edit would carry it.
    HostedSyncState state = value_of(HostedSyncState::load(root / "a", "drive-1"));
    state.last_pushed_local_revision = 0;
    ASSERT_TRUE(state.save(root / "a"));
    sync(a);
    const auto pulled = sync(b);
    ASSERT_EQ(pulled.pull.refused.size(), 1u);
    EXPECT_EQ(pulled.pull.refused[0].operation_id, "visit-1");
    ASSERT_TRUE(shortfall(pulled.pull));
    EXPECT_TRUE(shortfall(pulled.pull)->message().starts_with("this workspace refused 1 revision of the hosted drive: "));
    EXPECT_TRUE(value_of(b->workspace.read("after.txt", std::nullopt)).bytes == bytes_of("after the visit"));
    EXPECT_FALSE(b->workspace.read("visit.txt", std::nullopt));
}

TEST_F(SyncEngineTest, OnePushOrPullAtATimePerWorkspace) {
    write(a, "x.txt", "x");
    auto held = value_of(SyncLock::acquire(root / "a"));
    service->clear_log();
    std::thread pusher([&] { EXPECT_TRUE(push_workspace(*client, a)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(service->log().empty());
    { auto released = std::move(held); }
    pusher.join();
    EXPECT_FALSE(service->log().empty());
}

TEST(PushPayloads, LargeRevisionsSplitIntoNumberedParts) {
    CommitRequest request;
    request.operation_id = "op";
    request.actor = {"me", "s", "t", "many"};
    request.base_revision = 9;
    quenlatch_daemon::remote::ContentIdentities identities;
    for (int i = 0; i < 101; ++i) {
        request.operations.push_back(op::Write{"f" + std::to_string(i), bytes_of("mf-v" + std::to_string(i)), 0644});
        identities[std::to_string(i)] = {"c" + std::to_string(i), "v" + std::to_string(i), 1};
    }
    const auto parts = value_of(split_commit_envelope(request, identities));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].request.operations.size(), 100u);
    EXPECT_EQ(parts[0].request.operation_id, "op");
    EXPECT_EQ(parts[1].request.operation_id, "op-p2");
    EXPECT_EQ(parts[1].request.base_revision, 9u);
    EXPECT_EQ(parts[1].content_identities.at("0").file_version, "v100");
    EXPECT_EQ(parts[0].content_identities.size(), 100u);

    request.operations.resize(1);
    request.operations[0] = op::Write{"huge", Bytes(300'000, 'x'), 0644};
    const auto refused = split_commit_envelope(request, {});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("single operation exceeds 262144 byte patch limit"));
}

}  // namespace
