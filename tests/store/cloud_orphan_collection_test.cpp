// Orphan-blob collection against s3rver: only blobs no manifest of the
// current snapshot names, old enough, and only while the snapshot holds still.

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sstream>

#include "listing_rewrite_proxy.hpp"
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
    const quenlatch_store::gc::Instant now{1'800'000'000, 0};  // 2027-01-15T08:00:00Z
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

// Times that are not strict RFC 3339, that name no real day, that carry an
// offset, or that lie far outside the clock's range: only a time that is
// valid and a whole day past lets the blob go.
TEST(CloudOrphanIds, OnlyAValidTimeADayOldLetsTheBlobGo) {
    const quenlatch_store::gc::Instant now{1'800'000'000, 0};  // 2027-01-15T08:00:00Z
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1-1-1T1:1:1", false},
        {"2026-+2-17T11:30:00+01:00", false},
        {"2026-02-30T00:00:00Z", false},
        {"2027-01-13T09:30:00-23:00", false},  // 23.5 hours before now
        {"2027-01-14T08:00:00.000000001Z", false},
        {"2027-01-14T08:00:00Z", true},  // exactly a day
        {"2027-01-15T06:59:59+23:00", true},
        {"9999-12-31T23:59:59Z", false},
        {"2300-01-01T00:00:00Z", false},
        {"1700-01-01T00:00:00Z", true},
        {"0000-01-01T00:00:00+23:59", true},
        {"2027-01-14T08:00:00", false},
        {"2027-01-14T08:00:00+24:00", false},
    };
    for (const auto& [time, goes] : cases) {
        const auto selection = orphan_blob_ids({{"p/blobs/x", time, 1}}, "p/blobs/", {}, now, 86'400s);
        EXPECT_EQ(selection.ids.size(), goes ? 1u : 0u) << time;
        EXPECT_EQ(selection.skipped_within_grace, goes ? 0u : 1u) << time;
    }
}

// s3rver behind a proxy that lists blobs uploaded a moment ago with the
// times above: the collection keeps every one of them, and removes only the
// orphan listed with a valid time a day old.
TEST_F(CloudOrphanCollection, BadListedTimesKeepFreshBlobs) {
    ASSERT_TRUE(client_->put(R2Object::manifest(), "a"));
    const std::vector<std::string> bad = {"1-1-1T1:1:1", "2026-+2-17T11:30:00+01:00", "2026-02-30T00:00:00Z",
                                          "9999-12-31T23:59:59Z", "2300-01-01T00:00:00Z"};
    std::map<std::string, std::string> listed_times = {{"b", "2020-01-01T00:00:00Z"}};
    for (std::size_t i = 0; i < bad.size(); ++i) {
        ASSERT_TRUE(client_->put(R2Object::blob("fresh-" + std::to_string(i)), "fresh"));
        listed_times["fresh-" + std::to_string(i)] = bad[i];
    }
    // Uploaded now, listed as written yesterday with an offset of -23:00: 23.5 hours old.
    ASSERT_TRUE(client_->put(R2Object::blob("offset"), "fresh"));
    const std::time_t local = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - 46h - 30min);
    std::tm parts{};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S-23:00", gmtime_r(&local, &parts));
    listed_times["offset"] = text;
    listed_times["c"] = "not a time";

    ListingRewriteProxy proxy(peer_.port(), listed_times);
    test_support::ScopedEnv endpoint(kObjectStoreUrlVariable, proxy.base_url());
    auto through_proxy = R2Client::with_credentials(
        R2Config{"account", "snapshots"},
        {SecretText(S3rverPeer::kAccessKeyId), SecretText(S3rverPeer::kSecretAccessKey)});
    ASSERT_TRUE(through_proxy);
    const auto report =
        collect_orphan_blobs(*through_proxy, [](const std::string& s) { return names_in(s); }, kCloudGcGrace);
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->objects_scanned, 3u + bad.size() + 1);
    EXPECT_EQ(report->blobs_deleted, 1u);
    EXPECT_EQ(report->skipped_within_grace, bad.size() + 2);
    auto expected = remaining();
    EXPECT_FALSE(expected.contains("b"));
    EXPECT_EQ(expected.size(), 2u + bad.size() + 1);
}

}  // namespace
}  // namespace store_test
