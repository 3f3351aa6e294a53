// Orphan-blob collection against s3rver: only blobs no manifest of the
// current snapshot names, old enough, and only while the snapshot holds still.

#include <gtest/gtest.h>

#include <sstream>

#include "s3rver_peer.hpp"
#include "store/cloud/orphan_collection.hpp"
#include "support/scoped_env.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

using namespace quenlatch_store::cloud;
using namespace std::chrono_literals;
using quenlatch_crypto::SecretText;

// A stand-in manifest: the blob ids it names, comma-separated.
std::set<std::string> names_in(const std::string& snapshot) {
    std::set<std::string> names;
    std::stringstream in(snapshot);
    for (std::string id; std::getline(in, id, ',');) names.insert(id);
    return names;
}

class CloudOrphanCollection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.available()) << "s3rver did not start: " << peer_.startup_output();
        test_support::ScopedEnv endpoint(kObjectStoreUrlVariable, peer_.base_url());
        auto client = R2Client::with_credentials(R2Config{"account", "snapshots"},
                                                 {SecretText(S3rverPeer::kAccessKeyId),
                                                  SecretText(S3rverPeer::kSecretAccessKey)});
        ASSERT_TRUE(client);
        client_.emplace(std::move(*client));
        for (std::string id : {"a", "b", "c"}) ASSERT_TRUE(client_->put(R2Object::blob(id), id));
    }

    std::set<std::string> remaining() const {
        std::set<std::string> ids;
        auto listed = client_->list_blobs();
        EXPECT_TRUE(listed);
        if (!listed) return ids;
        for (const auto& object : *listed) ids.insert(object.key.substr(object.key.rfind('/') + 1));
        return ids;
    }

    TempDir directory_;
    S3rverPeer peer_{directory_.path() / "s3rver", "snapshots"};
    std::optional<R2Client> client_;
};

TEST_F(CloudOrphanCollection, RemovesOnlyBlobsNoManifestNames) {
    ASSERT_TRUE(client_->put(R2Object::manifest(), "a,b"));
    auto kept_young = collect_orphan_blobs(*client_, [](const std::string& s) { return names_in(s); });
    ASSERT_TRUE(kept_young) << kept_young.error().to_string();
    EXPECT_EQ(kept_young->blobs_deleted, 0u);  // all within the publish window
    EXPECT_EQ(kept_young->skipped_within_grace, 1u);
    auto removed = collect_orphan_blobs(*client_, [](const std::string& s) { return names_in(s); }, 0s);
    ASSERT_TRUE(removed) << removed.error().to_string();
    EXPECT_EQ(removed->blobs_deleted, 1u);
    EXPECT_EQ(removed->objects_scanned, 3u);
    EXPECT_EQ(removed->bytes_reclaimed, 1u);
    EXPECT_EQ(remaining(), (std::set<std::string>{"a", "b"}));
}

TEST_F(CloudOrphanCollection, SnapshotReplacedDuringListingDeletesNothing) {
    ASSERT_TRUE(client_->put(R2Object::manifest(), "a,b"));
    auto racing = collect_orphan_blobs(
        *client_,
        [this](const std::string& s) {
            EXPECT_TRUE(client_->put(R2Object::manifest(), "a,b,c"));  // a publish finishing meanwhile
            return quenlatch_protocol::Result<std::set<std::string>>(names_in(s));
        },
        0s);
    ASSERT_FALSE(racing);
    EXPECT_EQ(racing.error().kind(), quenlatch_protocol::ErrorKind::Conflict);
    EXPECT_EQ(remaining(), (std::set<std::string>{"a", "b", "c"}));
}

TEST_F(CloudOrphanCollection, WithoutSnapshotNothingIsDeleted) {
    auto removed = collect_orphan_blobs(*client_, [](const std::string& s) { return names_in(s); }, 0s);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->blobs_deleted, 0u);
    EXPECT_EQ(remaining().size(), 3u);
}

TEST(CloudOrphanIds, UnreadableOrRecentTimesKeepTheBlob) {
    auto now = std::chrono::system_clock::from_time_t(1'800'000'000);  // 2027-01-15T08:00:00Z
    std::vector<ListedObject> listed = {
        {"p/blobs/old", "2027-01-15T07:00:00.000Z", 1},
        {"p/blobs/recent", "2027-01-15T07:59:00Z", 1},
        {"p/blobs/undated", std::nullopt, 1},
        {"p/blobs/garbled", "yesterday", 1},
        {"p/blobs/named", "2020-01-01T00:00:00Z", 1},
        {"p/other/x", "2020-01-01T00:00:00Z", 1},
        {"p/blobs/", "2020-01-01T00:00:00Z", 1},
        {"p/blobs/older", "2027-01-14T08:00:00Z", 7},
    };
    auto selection = orphan_blob_ids(listed, "p/blobs/", {"named"}, now, 15min);
    EXPECT_EQ(selection.ids, (std::vector<std::string>{"old", "older"}));
    EXPECT_EQ(selection.bytes, 8u);
    EXPECT_EQ(selection.scanned, 6u);  // the prefix itself and other folders are not blobs
    EXPECT_EQ(selection.skipped_within_grace, 3u);
    // Without a window every unnamed blob goes, dated or not.
    EXPECT_EQ(orphan_blob_ids(listed, "p/blobs/", {"named"}, now, 0s).ids.size(), 5u);
}

}  // namespace
}  // namespace store_test
