// Blob transfers through the fake drive: existence batches, single and
// multipart uploads, a multipart upload that fails mid-way and is sent again,
// downloads checked against the digest the drive names, and the bounds on
// requests in flight.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "hosted/remote/sync_client.hpp"
#include "hosted_fixture.hpp"

namespace {

using quenlatch_daemon::remote::BlobUploadCounts;
using quenlatch_daemon::remote::HostedSyncClient;
using quenlatch_protocol::ErrorKind;

// The product is reduced first: for i = 36, 36 * 7 % 251 is 1, so the byte is seed + 1. The
// sequence repeats every 251 bytes, which does not divide a power-of-two part size, so parts
// joined in the wrong order would show up in a comparison.
std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
    return bytes;
}

// The path is matched as a substring, so one call can count all parts of an upload without naming
// their numbers.
std::size_t count(const nlohmann::json& log, const std::string& method, const std::string& path_part) {
    return static_cast<std::size_t>(std::ranges::count_if(log, [&](const nlohmann::json& entry) {
        return entry["method"] == method && entry["path"].get<std::string>().find(path_part) != std::string::npos;
    }));
}

class HostedBlobs : public hosted_test::WithFakeService {
protected:
    void SetUp() override {
        WithFakeService::SetUp();
        // Signing in comes before the client is built, because from_config is handed the account.
        sign_in();
        auto built = HostedSyncClient::from_config(drive(), account());
        ASSERT_TRUE(built);
        client = std::make_unique<HostedSyncClient>(std::move(*built));
    }
    std::unique_ptr<HostedSyncClient> client;
};

TEST_F(HostedBlobs, UploadsWhatTheDriveLacksAndDownloadsItBack) {
    // An empty list must give zero counts without contacting the drive, as the empty log confirms.
    EXPECT_EQ(*client->upload_blobs_parallel({}), BlobUploadCounts{});
    EXPECT_TRUE(service->log().empty());
    // The sizes sit on both sides of the multipart threshold: exactly at it one request is enough,
    // one byte more takes two parts. The other rows cover an empty blob and an id whose slash must
    // be sent as %2F.
    const std::map<std::string, std::string> blobs{{"a", "alpha"},
                                                   {"edge", pattern(quenlatch_daemon::remote::kMultipartThreshold, 'e')},
                                                   {"large", pattern(quenlatch_daemon::remote::kMultipartThreshold + 1, 'l')},
                                                   {"odd/id", ""}};
    std::vector<std::pair<std::string, std::string>> offered(blobs.begin(), blobs.end());
    // A repeated id: the first bytes win, so the counts below speak of four blobs and not five.
    offered.emplace_back("a", "other bytes, dropped");
    auto counts = client->upload_blobs_parallel(offered);
    ASSERT_TRUE(counts) << counts.error().message();
    // 5 bytes of "alpha", the threshold, the threshold plus 1, and 0 for the empty blob.
    const std::uint64_t total = 5 + 2 * quenlatch_daemon::remote::kMultipartThreshold + 1;
    EXPECT_EQ(*counts, (BlobUploadCounts{4, 0, 4, total}));
    const auto log = service->log();
    EXPECT_EQ(count(log, "POST", "/blobs/exists"), 1u);
    EXPECT_EQ(count(log, "PUT", "/blobs/edge"), 1u);  // exactly the threshold: one request
    EXPECT_EQ(count(log, "PUT", "/blobs/large/multipart/"), 2u);
    EXPECT_EQ(count(log, "PUT", "/blobs/odd%2Fid"), 1u);
    for (const auto& entry : log) {
        if (entry["method"] == "PUT" && entry["path"] == "/v1/drives/drive-1/blobs/a") {
            // If-None-Match with * asks the server to store the blob only when nothing exists
            // under that id yet.
            EXPECT_EQ(entry["if_none_match"], "*");
        }
    }

    // Everything is there now: one existence request and nothing sent.
    service->clear_log();
    EXPECT_EQ(*client->upload_blobs_parallel(offered), (BlobUploadCounts{4, 4, 0, 0}));
    EXPECT_EQ(service->log().size(), 1u);

    auto fetched = client->download_blobs_parallel({"large", "a", "large", "odd/id"});
    ASSERT_TRUE(fetched) << fetched.error().message();
    // Four ids were asked for, but "large" is there twice and is returned once.
    ASSERT_EQ(fetched->size(), 3u);
    for (const auto& [id, bytes] : *fetched) EXPECT_EQ(bytes, blobs.at(id)) << id;

    auto missing = client->download_blobs_parallel({"nothing"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(missing.error().message(), "hosted blob nothing");
}

TEST_F(HostedBlobs, DownloadsAreCheckedAgainstTheDigestTheDriveNames) {
    ASSERT_TRUE(client->upload_blobs_parallel({{"a", "alpha"}}));
    // The digest of "alpha", over other bytes.
    service->script({{"method", "GET"},
                     {"path", "/v1/drives/drive-1/blobs/a"},
                     {"status", 200},
                     {"body", "alphx"},
                     {"headers", {{"Content-Digest", "sha-256=:jtP2rWhblZ6tcCJRjhr3bNgW+OjsfM3aHtQBjo8iI/g=:"}}}});
    // The scripted body has the same length as the stored one, so only the digest can reveal the
    // difference.
    auto corrupted = client->download_blobs_parallel({"a"});
    ASSERT_FALSE(corrupted);
    EXPECT_EQ(corrupted.error().kind(), ErrorKind::Integrity);
    EXPECT_EQ(corrupted.error().message(), "hosted blob a does not match its digest");
    // The scripted reply served one request; this one reaches the stored bytes, so a mismatch does
    // not spoil later downloads.
    EXPECT_EQ((*client->download_blobs_parallel({"a"}))[0].second, "alpha");
}

TEST_F(HostedBlobs, MultipartUploadFailedMidwayIsAbortedAndSentAgainWhole) {
    // Small parts turn a blob of a few MiB into enough requests for one to fail while others are
    // still open.
    client->multipart_part_size = 1 << 20;
    const std::string blob = pattern(client->multipart_threshold + 4 * (1 << 20), 'm');  // 9 parts
    // The path stops before the part number, so the rule fits any part. Eight part requests are
    // delayed and another gets the 500, whichever part it carries.
    service->script({{"method", "PUT"}, {"path", "/v1/drives/drive-1/blobs/big/multipart/"}, {"delay", 1},
                     {"times", 8}});
    service->script({{"method", "PUT"}, {"path", "/v1/drives/drive-1/blobs/big/multipart/"}, {"status", 500},
                     {"body", "disk full"}});
    auto failed = client->upload_blobs_parallel({{"big", blob}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::Unavailable);
    EXPECT_EQ(failed.error().message(), "hosted edge HTTP 500: disk full");
    auto log = service->log();
    // The upload is aborted exactly once and never completed.
    EXPECT_EQ(count(log, "DELETE", "/blobs/big/multipart/"), 1u);
    EXPECT_EQ(count(log, "POST", "/complete"), 0u);
    // An upper bound, because the failure may arrive before all parts have been sent. More than
    // nine would mean that a part was repeated.
    EXPECT_LE(count(log, "PUT", "/blobs/big/multipart/"), 9u);
    // The abort must leave no unfinished upload behind on the service.
    EXPECT_EQ(service->facts()["uploads"], 0);

    // Sent again, it opens a new upload and completes.
    service->clear_log();
    auto counts = client->upload_blobs_parallel({{"big", blob}});
    ASSERT_TRUE(counts) << counts.error().message();
    EXPECT_EQ(counts->uploaded, 1u);
    EXPECT_EQ(count(service->log(), "POST", "/complete"), 1u);
    EXPECT_EQ((*client->download_blobs_parallel({"big"}))[0].second, blob);
}

TEST_F(HostedBlobs, BoundsOnRequestsInFlightAndExistenceBatches) {
    std::vector<std::pair<std::string, std::string>> blobs;
    for (int i = 0; i < 20; ++i) blobs.emplace_back("blob-" + std::to_string(i), "bytes " + std::to_string(i));
    // The delay keeps requests open long enough to overlap, and 20 blobs are more than the 12
    // allowed, so a missing bound would show.
    service->script({{"method", "PUT"}, {"path", "/v1/drives/drive-1/blobs/blob-"}, {"delay", 0.3}, {"times", 20}});
    service->clear_log();
    ASSERT_TRUE(client->upload_blobs_parallel(blobs));
    EXPECT_LE(service->facts()["max_open_requests"].get<int>(), 12);

    std::vector<std::string> ids;
    // Starting at 100000 keeps all ids equally long, so sorting them as text does not change their
    // order. The last is 100000 + 1000, id-101000.
    for (int i = 0; i < 1001; ++i) ids.push_back("id-" + std::to_string(100000 + i));
    service->clear_log();
    auto exists = client->batch_exists_detailed(ids);
    ASSERT_TRUE(exists);
    const auto log = service->log();
    // 1001 ids go out as 500, 500 and 1, so the third request holds only the last id.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(log[2]["body"].get<std::string>())["content_ids"],
              nlohmann::json::array({"id-101000"}));
    EXPECT_EQ(exists->missing.size(), 1001u);

    // Valid JSON of the wrong shape: an array where an object is expected must be reported as an
    // error, not taken as an empty answer.
    service->script({{"path", "/v1/drives/drive-1/blobs/exists"}, {"status", 200}, {"body", "[1]"}});
    auto malformed = client->upload_blobs_parallel({{"z", "z"}});
    ASSERT_FALSE(malformed);
    EXPECT_TRUE(malformed.error().message().starts_with("invalid blobs/exists JSON: ")) << malformed.error().message();
}

}  // namespace
