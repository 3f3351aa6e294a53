// Cloud snapshots end to end against s3rver: publish, status, restore into a
// new workspace; a second publish that sends only new blobs; a tampered or
// wrongly opened snapshot that leaves nothing behind; orphans collected
// against the snapshot's real manifests; 503 answers retried.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "crypto/sealed.hpp"
#include "s3rver_peer.hpp"
#include "scripted_http_server.hpp"
#include "store/cloud/orphan_collection.hpp"
#include "store/cloud/publish.hpp"
#include "store/cloud/r2_settings.hpp"
#include "store/cloud/restore_snapshot.hpp"
#include "store/cloud/snapshot.hpp"
#include "store/cloud/snapshot_key.hpp"
#include "support/scoped_env.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using namespace quenlatch_store::cloud;
using namespace std::chrono_literals;
using quenlatch_crypto::SecretText;

constexpr std::string_view kCredential = "correct horse battery staple";

std::set<std::string> blob_ids_of(Workspace& workspace) {
    std::set<std::string> ids;
    for (auto& [id, length] : value_of(workspace.portable_blob_lengths())) ids.insert(id);
    return ids;
}

// Whatever sits beside the destination: a failed restore leaves nothing there.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
    return names;
}

R2Client bucket_client(const std::string& url) {
    test_support::ScopedEnv endpoint(kObjectStoreUrlVariable, url);
    return value_of(R2Client::with_credentials(
        R2Config{"account", "snapshots"}, {SecretText(S3rverPeer::kAccessKeyId), SecretText(S3rverPeer::kSecretAccessKey)}));
}

class CloudSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.available()) << "s3rver did not start: " << peer_.startup_output();
        client_.emplace(bucket_client(peer_.base_url()));
        commit_at_head(workspace_, {op::CreateDir{"docs", 0755}, op::Write{"docs/a.md", bytes_of("alpha\n"), 0644},
                                    op::Symlink{"link", "docs/a.md"},
                                    op::Write{"random.bin", random_bytes(200'000, 7), 0600}});
    }

    fs::path destination() const { return temp_.path() / "restored" / "ws"; }

    TempDir temp_;
    S3rverPeer peer_{temp_.path() / "s3rver", "snapshots"};
    Workspace workspace_ = create_workspace(temp_.path() / "ws");
    std::optional<R2Client> client_;
};

TEST_F(CloudSnapshot, PublishStatusAndRestoreGiveTheSameWorkspace) {
    const auto blobs = blob_ids_of(workspace_);
    ASSERT_FALSE(blobs.empty());
    auto report = publish_with_client(workspace_, *client_, kCredential);
    ASSERT_TRUE(report) << report.error().to_string();
    const auto status = value_of(workspace_.status());
    EXPECT_EQ(report->workspace_id, status.workspace_id);
    EXPECT_EQ(report->head_revision, status.head_revision);
    EXPECT_EQ(report->extents_uploaded, blobs.size());
    EXPECT_GT(report->snapshot_bytes, 0u);
    EXPECT_EQ(report->bucket, "snapshots");
    EXPECT_EQ(report->prefix, "olto-drive");

    // Status reads only the clear header, which carries the key salt.
    auto current = value_of(client_->snapshot());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->container.manifest.head_hash, status.head_hash);
    EXPECT_EQ(current->container.manifest.tree_hash, status.tree_hash);
    ASSERT_TRUE(current->container.manifest.snapshot_salt);
    EXPECT_EQ(value_of(quenlatch_crypto::decode(*current->container.manifest.snapshot_salt)).size(), 16u);

    auto restored = restore_snapshot_with_client(*client_, status.workspace_id, destination(), kCredential, false);
    ASSERT_TRUE(restored) << restored.error().to_string();
    EXPECT_EQ(restored->hydrated_blobs, blobs.size());
    EXPECT_EQ(restored->restored.status.tree_hash, status.tree_hash);
    EXPECT_EQ(restored->restored.status.root, destination().string());
    ASSERT_EQ(restored->restored.warnings.size(), 1u);
    EXPECT_EQ(names_in(destination().parent_path()), std::vector<std::string>{"ws"});
    Workspace copy = value_of(Workspace::open(destination(), std::nullopt));
    EXPECT_EQ(value_of(copy.status()).tree_hash, status.tree_hash);
    EXPECT_EQ(tree_view(copy), tree_view(workspace_));
}

TEST_F(CloudSnapshot, ASecondPublishSendsOnlyNewBlobs) {
    const auto before = blob_ids_of(workspace_);
    ASSERT_TRUE(publish_with_client(workspace_, *client_, kCredential));
    auto unchanged = value_of(publish_with_client(workspace_, *client_, kCredential));
    EXPECT_EQ(unchanged.extents_uploaded, 0u);
    EXPECT_EQ(unchanged.snapshot_bytes, 0u);

    // A blob the bucket holds is not read again: its local copy, damaged
    // here, would fail to open.
    ASSERT_TRUE(workspace_.connection().execute("UPDATE blobs SET sealed = zeroblob(length(sealed)) WHERE id = '" +
                                                *before.begin() + "';"));
    commit_at_head(workspace_, {op::Write{"second.bin", random_bytes(100'000, 9), 0644}});
    std::set<std::string> added;
    for (const auto& id : blob_ids_of(workspace_))
        if (!before.contains(id)) added.insert(id);
    ASSERT_FALSE(added.empty());
    auto changed = value_of(publish_with_client(workspace_, *client_, kCredential));
    EXPECT_EQ(changed.extents_uploaded, added.size());
    EXPECT_GT(changed.snapshot_bytes, 0u);
    EXPECT_EQ(value_of(client_->list_blobs()).size(), before.size() + added.size());
}

// Publishes from several handles at once (the daemon after a folder commit,
// a command): each waits for the one before, so none meets a snapshot being
// replaced or loses the race for the first one.
TEST_F(CloudSnapshot, PublishesOfOneWorkspaceAtOnceAllSucceed) {
    std::vector<Workspace> handles;
    for (int i = 0; i < 4; ++i) handles.push_back(value_of(Workspace::open(temp_.path() / "ws", std::nullopt)));
    std::vector<std::optional<quenlatch_protocol::Result<SyncReport>>> results(handles.size());
    {
        std::vector<std::jthread> publishing;
        for (std::size_t i = 0; i < handles.size(); ++i)
            publishing.emplace_back(
                [&, i] { results[i].emplace(publish_with_client(handles[i], *client_, kCredential)); });
    }
    for (const auto& result : results) EXPECT_TRUE(*result) << result->error().message();
    EXPECT_EQ(value_of(client_->snapshot())->container.manifest.head_hash,
              value_of(workspace_.status()).head_hash);
}

TEST_F(CloudSnapshot, TamperedBlobIsRefusedAndNothingIsLeft) {
    ASSERT_TRUE(publish_with_client(workspace_, *client_, kCredential));
    const std::string victim = *blob_ids_of(workspace_).begin();
    const fs::path stored = peer_.object_file("snapshots", "olto-drive/blobs/" + victim);
    const auto size = fs::file_size(stored);
    std::ofstream(stored, std::ios::binary | std::ios::trunc) << std::string(size, 'x');

    auto restored = restore_snapshot_with_client(*client_, workspace_.id(), destination(), kCredential, false);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), quenlatch_protocol::ProtocolError::integrity(
                                    "cloud storage object olto-drive/blobs/" + victim + " does not match its id"));
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_TRUE(names_in(destination().parent_path()).empty());
}

TEST_F(CloudSnapshot, RefusalsBeforeAnythingIsCreated) {
    EXPECT_ERROR(restore_snapshot_with_client(*client_, workspace_.id(), destination(), kCredential, false),
                 ErrorKind::NotFound, "no encrypted cloud snapshot exists for this workspace");
    ASSERT_TRUE(publish_with_client(workspace_, *client_, kCredential));
    EXPECT_ERROR(restore_snapshot_with_client(*client_, "another-workspace", destination(), kCredential, false),
                 ErrorKind::Conflict, "encrypted cloud snapshot belongs to another workspace");
    auto wrong = restore_snapshot_with_client(*client_, workspace_.id(), destination(), "correct horse battery stapler",
                                              false);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), ErrorKind::Integrity);
    EXPECT_TRUE(names_in(destination().parent_path()).empty());

    // Another workspace may not publish over this one's snapshot.
    Workspace other = create_workspace(temp_.path() / "other");
    EXPECT_ERROR(publish_with_client(other, *client_, kCredential), ErrorKind::Conflict,
                 "encrypted cloud snapshot belongs to another workspace");
}

// The snapshot object seals a zstd frame of the bundle and says so; one sealed
// plainly, as snapshots were before, restores all the same.
TEST_F(CloudSnapshot, CompressedSnapshotsAndPlainOnesWrittenBeforeBothRestore) {
    namespace backup = quenlatch_store::backup;
    ASSERT_TRUE(publish_with_client(workspace_, *client_, kCredential));
    const std::string published = value_of(client_->get(R2Object::manifest()));
    const auto container = value_of(quenlatch_protocol::json::from_text<backup::EncryptedExport>(published));
    EXPECT_EQ(container.payload_codec, "zstd");
    const auto bundle = value_of(backup::open_bundle(container, workspace_.keys()));

    auto unknown = container;
    unknown.payload_codec = "brotli";
    EXPECT_ERROR(backup::open_bundle(unknown, workspace_.keys()), ErrorKind::Integrity,
                 "backup format is newer than this binary");
    auto unmarked = container;
    unmarked.payload_codec.reset();
    const auto misread = backup::open_bundle(unmarked, workspace_.keys());
    ASSERT_FALSE(misread);
    EXPECT_TRUE(misread.error().message().starts_with("invalid backup payload: ")) << misread.error().message();

    SnapshotSalt salt{};
    const auto salt_bytes = value_of(quenlatch_crypto::decode(*container.manifest.snapshot_salt));
    std::ranges::copy(salt_bytes, salt.begin());
    const auto recovery_text = value_of(snapshot_recovery_text(kCredential, salt));
    const backup::RowsWriter rows = [&](backup::Rows backup::BackupBundle::*member,
                                        quenlatch_protocol::json::Writer& writer,
                                        const backup::Drain&) -> quenlatch_protocol::Result<void> {
        writer.begin_array();
        for (const auto& row : bundle.*member) {
            writer.begin_array();
            for (const auto& cell : row) writer.value(cell);
            writer.end_array();
        }
        writer.end_array();
        return {};
    };
    std::string plain;
    ASSERT_TRUE(backup::seal_export(workspace_.keys(), recovery_text.view(), container.manifest, rows,
                                    [&](std::string_view piece) -> quenlatch_protocol::Result<void> {
                                        plain.append(piece);
                                        return {};
                                    }));
    EXPECT_EQ(plain.find("payload_codec"), std::string::npos);
    EXPECT_GT(plain.size(), published.size());
    ASSERT_TRUE(client_->put(R2Object::manifest(), plain));
    auto restored = restore_snapshot_with_client(*client_, workspace_.id(), destination(), kCredential, false);
    ASSERT_TRUE(restored) << restored.error().to_string();
    Workspace copy = value_of(Workspace::open(destination(), std::nullopt));
    EXPECT_EQ(tree_view(copy), tree_view(workspace_));
}

TEST_F(CloudSnapshot, OrphanCollectionKeepsWhatTheSnapshotNames) {
    ASSERT_TRUE(publish_with_client(workspace_, *client_, kCredential));
    const auto published = blob_ids_of(workspace_);
    ASSERT_TRUE(client_->put(R2Object::blob("orphan"), "left over"));

    auto dry = value_of(gc_orphaned_blobs(*client_, workspace_, 0s, true));
    EXPECT_EQ(dry.blobs_deleted, 1u);
    EXPECT_EQ(dry.bytes_reclaimed, 9u);
    EXPECT_EQ(value_of(client_->list_blobs()).size(), published.size() + 1);

    auto report = value_of(gc_orphaned_blobs(*client_, workspace_, 0s, false));
    EXPECT_EQ(report.objects_scanned, published.size() + 1);
    EXPECT_EQ(report.blobs_deleted, 1u);
    std::set<std::string> left;
    for (const auto& object : value_of(client_->list_blobs())) left.insert(object.key.substr(object.key.rfind('/') + 1));
    EXPECT_EQ(left, published);

    // What only the snapshot still names stays even when the workspace no longer does.
    auto from_snapshot = value_of(snapshot_blob_ids(workspace_.keys(), workspace_.id(),
                                                    value_of(client_->get(R2Object::manifest()))));
    EXPECT_EQ(from_snapshot, published);
}

// A workspace of one blob published to a scripted bucket: what one listing of
// the blob prefix says decides which requests follow.
TEST(CloudPublishListing, OneListingDecidesWhatIsAskedAndSent) {
    TempDir temp;
    Workspace workspace = create_workspace(temp.path() / "ws");
    commit_at_head(workspace, {op::Write{"one.bin", random_bytes(200'000, 3), 0644}});
    const auto blobs = value_of(workspace.portable_blob_lengths());
    ASSERT_EQ(blobs.size(), 1u);
    const std::string blob_key = "olto-drive/blobs/" + blobs[0].first;
    const auto size = static_cast<long>(blobs[0].second);
    const auto listing = [&](long listed_size, bool truncated) {
        std::string contents;
        if (listed_size >= 0)
            contents = "<Contents><Key>" + blob_key + "</Key><Size>" + std::to_string(listed_size) + "</Size></Contents>";
        return raw_answer(200, "<?xml version=\"1.0\"?><ListBucketResult>" + contents + "<IsTruncated>" +
                                   (truncated ? "true</IsTruncated><NextContinuationToken>next</NextContinuationToken>"
                                              : "false</IsTruncated>") +
                                   "</ListBucketResult>");
    };
    const std::string none = raw_answer(404, ""), done = raw_answer(200, "");
    const std::string get_snapshot = "GET /snapshots/olto-drive/manifest.json ",
                      put_snapshot = "PUT /snapshots/olto-drive/manifest.json ", list = "GET /snapshots?list-type=2",
                      head_blob = "HEAD /snapshots/" + blob_key + " ", put_blob = "PUT /snapshots/" + blob_key + " ";
    struct Case {
        std::string name;
        std::vector<std::string> answers;
        std::vector<std::string> requests;
        std::uint64_t uploaded;
    };
    const std::vector<Case> cases = {
        {"listed with its length", {none, listing(size, false), done}, {get_snapshot, list, put_snapshot}, 0},
        {"absent from a whole listing",
         {none, listing(-1, false), done, done},
         {get_snapshot, list, put_blob, put_snapshot},
         1},
        {"listing refused",
         {none, raw_answer(403, "AccessDenied"), none, done, done},
         {get_snapshot, list, head_blob, put_blob, put_snapshot},
         1},
        {"listing longer than its page limit",
         {none, listing(-1, true), raw_answer(200, "", "", size), done},
         {get_snapshot, list, head_blob, put_snapshot},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer bucket(c.answers);
        auto report = publish_with_client(workspace, bucket_client(bucket.base_url()), kCredential);
        ASSERT_TRUE(report) << report.error().to_string();
        EXPECT_EQ(report->extents_uploaded, c.uploaded);
        const auto heads = bucket.request_heads();
        ASSERT_EQ(heads.size(), c.requests.size());
        for (std::size_t i = 0; i < heads.size(); ++i) EXPECT_TRUE(heads[i].starts_with(c.requests[i])) << heads[i];
    }

    // Listed with another length: the object is fetched, and other bytes stop the publish.
    ScriptedHttpServer bucket({none, listing(size + 1, false), raw_answer(200, "other bytes")});
    EXPECT_ERROR(publish_with_client(workspace, bucket_client(bucket.base_url()), kCredential), ErrorKind::Conflict,
                 "cloud storage contains different bytes for this immutable extent");
    EXPECT_EQ(bucket.request_heads().size(), 3u);
}

// A busy bucket is reported at once; whether to try again is the caller's choice.
TEST(CloudBusy, ABusyAnswerIsReportedWithoutRetrying) {
    ScriptedHttpServer busy({raw_answer(503, ""), raw_answer(404, "")});
    auto failing = bucket_client(busy.base_url()).snapshot();
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error(), quenlatch_protocol::ProtocolError::unavailable(
                                   "cloud storage is temporarily unavailable (503); retry with the same snapshot"));
    EXPECT_EQ(busy.request_heads().size(), 1u);
}

}  // namespace
}  // namespace store_test
