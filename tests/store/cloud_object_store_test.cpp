// The object-store client against a real S3 server (s3rver, which checks
// SigV4 signatures) and, for the answers it does not give, a scripted one.

#include <gtest/gtest.h>

#include <fstream>

#include "http/http_client.hpp"
#include "s3rver_peer.hpp"
#include "scripted_http_server.hpp"
#include "store/cloud/r2_client.hpp"
#include "support/scoped_env.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

using quenlatch_crypto::SecretText;
using quenlatch_store::cloud::kObjectStoreUrlVariable;
using quenlatch_store::cloud::R2Client;
using quenlatch_store::cloud::R2Config;
using quenlatch_store::cloud::R2Object;
using test_support::ScopedEnv;

// The prefix has two segments, so the expected keys and encoded queries below contain slashes from
// it. The last field is the name of an environment variable and not a secret; client_for passes
// the credentials directly.
const R2Config kConfig{"account", "snapshots", "olto-drive/ws", "OLTO_DRIVE_R2_SECRET_ACCESS_KEY"};

// Throws on failure because the ASSERT macros return without a value and cannot be used in a
// function that returns a client.
R2Client client_for(const std::string& base_url, const char* access_key_id = S3rverPeer::kAccessKeyId) {
    // The variable is restored when this function returns. The client has to take over the address
    // while it is being built, since the tests send their requests after that.
    ScopedEnv endpoint(kObjectStoreUrlVariable, base_url);
    auto client = R2Client::with_credentials(
        kConfig, {SecretText(access_key_id), SecretText(S3rverPeer::kSecretAccessKey)});
    if (!client) throw std::runtime_error(client.error().to_string());
    return std::move(*client);
}

// Each test gets its own server and directory, so objects stored by one test cannot appear in
// another's listing.
class CloudObjectStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer_.available()) << "s3rver did not start: " << peer_.startup_output(); }

    // Declared before the peer, which stores its data below it, and therefore removed after the
    // peer has been destroyed.
    TempDir directory_;
    S3rverPeer peer_{directory_.path() / "s3rver", kConfig.bucket};
};

TEST_F(CloudObjectStore, PutGetHeadDeleteRoundTrip) {
    auto client = client_for(peer_.base_url());
    // The explicit length 10 counts the zero byte, two more bytes and the seven of the text after
    // them. Without it the string would end at the leading zero and be empty.
    std::string bytes = std::string("\0\x01\xff binary", 10) + std::string(100000, 'x');
    auto put = client.put(R2Object::blob("b1"), bytes);
    ASSERT_TRUE(put) << put.error().to_string();
    EXPECT_TRUE(put->etag.has_value());

    auto got = client.get(R2Object::blob("b1"));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, bytes);

    auto head = client.head(R2Object::blob("b1"));
    // The result has two layers: the outer one tells whether the request worked, the inner one
    // whether the object exists.
    ASSERT_TRUE(head && head->has_value());
    EXPECT_EQ((*head)->content_length, bytes.size());

    ASSERT_TRUE(client.remove(R2Object::blob("b1")));
    auto gone = client.get(R2Object::blob("b1"));
    ASSERT_FALSE(gone);
    // Reading a removed object is an error, whereas head below reports the same state as a
    // successful answer without a value.
    EXPECT_EQ(gone.error(), quenlatch_protocol::ProtocolError::not_found("cloud storage object"));
    auto absent = client.head(R2Object::blob("b1"));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
    EXPECT_TRUE(client.remove(R2Object::blob("b1")));  // already gone
}

TEST_F(CloudObjectStore, BlobNamedLikeTheManifestStaysUnderBlobs) {
    auto client = client_for(peer_.base_url());
    // The blob's id equals the manifest's file name. Because blob keys get a blobs/ segment, the
    // two objects do not overwrite each other.
    ASSERT_TRUE(client.put(R2Object::manifest(), "the manifest"));
    ASSERT_TRUE(client.put(R2Object::blob("manifest.json"), "a blob"));
    EXPECT_EQ(client.object_key(R2Object::blob("manifest.json")), "olto-drive/ws/blobs/manifest.json");
    EXPECT_EQ(*client.get(R2Object::manifest()), "the manifest");
    EXPECT_EQ(*client.get(R2Object::blob("manifest.json")), "a blob");
}

TEST_F(CloudObjectStore, ListingNamesOnlyBlobsWithTheirSizes) {
    auto client = client_for(peer_.base_url());
    ASSERT_TRUE(client.put(R2Object::manifest(), "m"));
    // Each body is its two-letter id three times over, which gives the size of 6 checked below.
    for (std::string id : {"aa", "bb", "cc"}) ASSERT_TRUE(client.put(R2Object::blob(id), id + id + id));
    auto listed = client.list_blobs();
    ASSERT_TRUE(listed) << listed.error().to_string();
    // The manifest was stored too but does not count, because the listing asks for keys below
    // blobs/. S3 lists keys in ascending order, which makes the fixed indexes valid.
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0].key, "olto-drive/ws/blobs/aa");
    EXPECT_EQ((*listed)[2].size, 6u);
    EXPECT_TRUE((*listed)[1].last_modified.has_value());
}

// s3rver 3.7 checks the access key id of a V4 signature but not the
// signature itself; the signature is checked by the published vectors.
TEST_F(CloudObjectStore, UnknownAccessKeyIsRefusedByTheServer) {
    // The server is the same as in the other tests and just the key id is unknown, so the refusal
    // comes from the server's answer and not from the client's own checks.
    auto client = client_for(peer_.base_url(), "NOT-A-KEY");
    auto put = client.put(R2Object::blob("b"), "x");
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().kind(), quenlatch_protocol::ErrorKind::Permission);
    EXPECT_TRUE(put.error().message().starts_with("cloud storage rejected credentials or bucket access (403): "))
        << put.error().message();
}

TEST_F(CloudObjectStore, AccessCheckPassesWithOrWithoutSnapshotAndRefusesUnknownKeys) {
    auto client = client_for(peer_.base_url());
    // No manifest exists yet. A missing snapshot must pass, or a new bucket could not be set up;
    // the check is about access and not about content.
    EXPECT_TRUE(client.check());
    ASSERT_TRUE(client.put(R2Object::manifest(), "snapshot"));
    EXPECT_TRUE(client.check());
    auto refused = client_for(peer_.base_url(), "NOT-A-KEY").check();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), quenlatch_protocol::ErrorKind::Permission);
    EXPECT_TRUE(refused.error().message().starts_with("cloud storage rejected credentials or bucket access (403)"));
}

TEST(CloudObjectStoreAnswers, AccessCheckFallsBackToGetOnlyWhereHeadIsNotAllowed) {
    using quenlatch_protocol::ErrorKind;
    struct Case {
        std::vector<std::string> answers;
        std::optional<ErrorKind> error;  // nothing: passes
        // The number of requests the server should have seen, which tells a fallback to GET from
        // an answer accepted at once.
        int requests;
    };
    // 405 and 501 say that HEAD is not supported, so GET decides: 200 and 404 pass and 403 does
    // not. Any other refusal of HEAD is final after one request. A 204 is refused although it is a
    // success status.
    const std::vector<Case> cases = {
        {{raw_answer(405, ""), raw_answer(200, "m")}, std::nullopt, 2},
        {{raw_answer(501, ""), raw_answer(404, "")}, std::nullopt, 2},
        {{raw_answer(405, ""), raw_answer(403, "no")}, ErrorKind::Permission, 2},
        {{raw_answer(403, "")}, ErrorKind::Permission, 1},
        {{raw_answer(503, "")}, ErrorKind::Unavailable, 1},
        {{raw_answer(204, "")}, ErrorKind::Unavailable, 1},
    };
    for (const auto& item : cases) {
        ScriptedHttpServer server(item.answers);
        auto checked = client_for(server.base_url()).check();
        EXPECT_EQ(checked.has_value(), !item.error.has_value());
        if (!checked && item.error) {
            EXPECT_EQ(checked.error().kind(), *item.error);
        }
        auto heads = server.request_heads();
        // Asserted before the heads are indexed, so a missing request fails the test instead of
        // reading past the end.
        ASSERT_EQ(static_cast<int>(heads.size()), item.requests);
        EXPECT_TRUE(heads[0].starts_with("HEAD /snapshots/olto-drive/ws/manifest.json "));
        if (item.requests == 2) {
            EXPECT_TRUE(heads[1].starts_with("GET /snapshots/olto-drive/ws/manifest.json "));
        }
    }
}

// Wraps the fragments in one result element; the tail takes the truncation flag and the token,
// which follow the entries.
std::string listing_page(const std::string& keys_xml, const std::string& tail) {
    return "<?xml version=\"1.0\"?><ListBucketResult>" + keys_xml + tail + "</ListBucketResult>";
}

TEST(CloudObjectStoreAnswers, ListingFollowsContinuationTokens) {
    // The first page says there is more, with the flag in capitals, and its token contains an
    // escaped ampersand. The second page has no token and says false, which ends the loop.
    ScriptedHttpServer server({
        raw_answer(200, listing_page("<Contents><Key>p/blobs/a</Key><Size>3</Size></Contents>",
                                     "<IsTruncated>TRUE</IsTruncated><NextContinuationToken>t 1&amp;2"
                                     "</NextContinuationToken>")),
        raw_answer(200, listing_page("<Contents><Key>p/blobs/b</Key></Contents>", "<IsTruncated>false</IsTruncated>")),
    });
    auto client = client_for(server.base_url());
    auto listed = client.list_blobs();
    ASSERT_TRUE(listed) << listed.error().to_string();
    ASSERT_EQ(listed->size(), 2u);
    // Keys are returned as the server gave them, even though p/blobs/ is not the prefix that was
    // asked for.
    EXPECT_EQ((*listed)[1].key, "p/blobs/b");
    auto heads = server.request_heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_TRUE(heads[0].starts_with("GET /snapshots?list-type=2&prefix=olto-drive%2Fws%2Fblobs%2F HTTP/1.1"))
        << heads[0];
    // The token is unescaped to "t 1&2" before it is percent-encoded, giving t%201%262; encoding
    // the raw XML text would send a different token. The parameters are in name order, as the
    // canonical query of a SigV4 signature requires.
    EXPECT_TRUE(heads[1].starts_with(
        "GET /snapshots?continuation-token=t%201%262&list-type=2&prefix=olto-drive%2Fws%2Fblobs%2F HTTP/1.1"))
        << heads[1];
}

TEST(CloudObjectStoreAnswers, StatusesAndBrokenAnswersGiveTheirErrors) {
    using quenlatch_protocol::ErrorKind;
    struct Case {
        std::string answer;
        ErrorKind kind;
        std::string message;
    };
    // The redirect is reported and not followed. Where the body is quoted, it is cut, here from
    // 500 letters to 300, and a byte that is not valid UTF-8 becomes the replacement character.
    // The texts for 412 and 503 are fixed and leave the body out.
    const Case cases[] = {
        {raw_answer(412, "precondition"), ErrorKind::Conflict,
         "cloud storage snapshot changed during sync; local work is preserved"},
        {raw_answer(405, "not allowed"), ErrorKind::Unavailable, "cloud storage returned 405: not allowed"},
        {raw_answer(503, "busy"), ErrorKind::Unavailable,
         "cloud storage is temporarily unavailable (503); retry with the same snapshot"},
        {raw_answer(301, "elsewhere", "Location: https://other-region.example/\r\n"), ErrorKind::Unavailable,
         "cloud storage returned 301: elsewhere"},
        {raw_answer(403, std::string(500, 'e') + "\xff"), ErrorKind::Permission,
         "cloud storage rejected credentials or bucket access (403): " + std::string(300, 'e')},
        {raw_answer(400, "bad \xff"), ErrorKind::Unavailable, "cloud storage returned 400: bad \xEF\xBF\xBD"},
    };
    for (const auto& item : cases) {
        ScriptedHttpServer server({item.answer});
        auto got = client_for(server.base_url()).get(R2Object::blob("b"));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind(), item.kind);
        EXPECT_EQ(got.error().message(), item.message);
    }
}

TEST(CloudObjectStoreAnswers, CutBodyAndRefusedConnectionAreUnavailable) {
    {
        // The answer announces 1000 bytes and ends after 5, so the client must report a failed
        // read and not hand out the short body as the object.
        ScriptedHttpServer server({raw_answer(200, "short", "", 1000)});
        auto got = client_for(server.base_url()).get(R2Object::blob("b"));
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().message().starts_with("cloud storage response read failed: "))
            << got.error().message();
    }
    std::string closed_url;
    {
        // Started just to obtain an address that was in use a moment ago. The server is gone at
        // the end of the block, so the request below finds nobody listening.
        ScriptedHttpServer server({});
        closed_url = server.base_url();
    }
    auto got = client_for(closed_url).get(R2Object::blob("b"));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message().starts_with("cloud storage connection failed: ")) << got.error().message();
}

TEST(CloudObjectStoreAnswers, HeadersOfTheAnswerAreRead) {
    // The tag has doubled quotes in front, and the value read from it has none left.
    ScriptedHttpServer server({raw_answer(200, "abc", "ETag: \"\"etag-1\"\r\n")});
    auto client = client_for(server.base_url());
    auto response = client.request("GET", R2Object::blob("b"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->etag, "etag-1");
    EXPECT_EQ(response->content_length, 3u);
    auto head = server.request_heads().at(0);
    // This is the SHA-256 of empty input: a GET has no body, but the signed request still has to
    // state its hash.
    EXPECT_NE(head.find("x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
              std::string::npos);
    // Without a body no content type is sent, and no Accept header is added by the HTTP library
    // either.
    EXPECT_EQ(head.find("content-type"), std::string::npos);
    EXPECT_EQ(head.find("Accept"), std::string::npos);
    EXPECT_NE(head.find("User-Agent: olto-drive/0.2.0"), std::string::npos);
}

TEST(CloudObjectStoreAnswers, BadExtraHeaderNameIsInternal) {
    // No server is started here. The error kind and message show that the header name, which
    // contains a space, is rejected before a connection could fail.
    auto client = client_for("http://127.0.0.1:9");
    auto got = client.request("PUT", R2Object::manifest(), "x", std::pair<std::string, std::string>{"bad name", "1"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), quenlatch_protocol::ErrorKind::Internal);
    EXPECT_TRUE(got.error().message().starts_with("invalid header name: "));
}

TEST(CloudObjectStoreEndpoint, CredentialsTravelOnlyOverHttpsOrLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://account.r2.example.com", true}, {"http://127.0.0.1:4568", true}, {"http://[::1]:4568", true},
        {"http://localhost:4568", true},          {"http://LOCALHOST", true},      {"http://example.com", false},
        {"http://127.0.0.2", false},              {"http://10.0.0.1:80", false},   {"ftp://127.0.0.1", false},
        {"http://127.0.0.1.example.com", false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.url);
        // The rule is tested by itself and then through the client, which applies it while being
        // built, before any credentials could be sent.
        EXPECT_EQ(quenlatch_http::require_secure_url(item.url).has_value(), item.allowed);
        ScopedEnv endpoint(kObjectStoreUrlVariable, item.url);
        auto client = R2Client::with_credentials(kConfig, {SecretText("id"), SecretText("secret")});
        EXPECT_EQ(client.has_value(), item.allowed);
        if (!client) {
            EXPECT_EQ(client.error().kind(), quenlatch_protocol::ErrorKind::Permission);
        }
    }
}

TEST(CloudObjectStoreEndpoint, DefaultBaseUrlIsTheAccountsHost) {
    // Unsets the variable for this test, so a value from the surrounding environment cannot
    // replace the default.
    ScopedEnv endpoint(kObjectStoreUrlVariable, std::nullopt);
    EXPECT_EQ(kConfig.base_url(), "https://account.r2.cloudflarestorage.com");
}

}  // namespace
}  // namespace store_test
