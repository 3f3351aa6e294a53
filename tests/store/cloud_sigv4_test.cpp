// Signing checked against the example requests AWS publishes for S3 header
// signing (bucket "examplebucket", 24 May 2013) and for key derivation.

#include <gtest/gtest.h>

#include "store/cloud/sigv4.hpp"

namespace {

using namespace quenlatch_store::cloud;

constexpr std::string_view kAccessKeyId = "AKIAIOSFODNN7EXAMPLE";
constexpr std::string_view kSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr std::string_view kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const SigningScope kScope{"us-east-1", "s3"};

SignedRequestParts example(std::string method, std::string uri, std::string query, std::string payload_hash,
                           std::vector<std::pair<std::string, std::string>> extra_headers) {
    SignedRequestParts parts{std::move(method), std::move(uri), std::move(query), std::move(extra_headers),
                             std::move(payload_hash), "20130524T000000Z"};
    parts.headers.emplace_back("host", "examplebucket.s3.amazonaws.com");
    parts.headers.emplace_back("x-amz-date", "20130524T000000Z");
    parts.headers.emplace_back("x-amz-content-sha256", parts.payload_hash);
    return parts;
}

struct PublishedExample {
    const char* name;
    SignedRequestParts parts;
    const char* signed_headers;
    const char* signature;
};

TEST(CloudSigv4, PublishedExamplesGiveTheirAuthorizationValues) {
    const PublishedExample examples[] = {
        {"GET object with a range",
         example("GET", "/test.txt", "", std::string(kEmptyHash), {{"range", "bytes=0-9"}}),
         "host;range;x-amz-content-sha256;x-amz-date",
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"PUT object",
         example("PUT", "/test%24file.text", "", payload_hash_of("Welcome to Amazon S3."),
                 {{"date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}}),
         "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
         "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {"GET bucket lifecycle", example("GET", "/", "lifecycle=", std::string(kEmptyHash), {}),
         "host;x-amz-content-sha256;x-amz-date", "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {"GET bucket listing", example("GET", "/", "max-keys=2&prefix=J", std::string(kEmptyHash), {}),
         "host;x-amz-content-sha256;x-amz-date", "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const auto& item : examples) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(authorization(item.parts, kScope, kAccessKeyId, kSecret),
                  std::string("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
                              "SignedHeaders=") +
                      item.signed_headers + ",Signature=" + item.signature);
    }
    EXPECT_EQ(payload_hash_of("Welcome to Amazon S3."),
              "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
}

TEST(CloudSigv4, SigningKeyMatchesThePublishedDerivation) {
    auto key = signing_key("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215", "us-east-1", "iam", "aws4_request");
    EXPECT_EQ(quenlatch_crypto::lower_hex(key), "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

TEST(CloudSigv4, CanonicalRequestWithoutQueryHasEmptyLines) {
    auto parts = example("GET", "/bucket/olto-drive/manifest.json", "", std::string(kEmptyHash), {});
    EXPECT_EQ(canonical_request(parts),
              "GET\n/bucket/olto-drive/manifest.json\n\nhost:examplebucket.s3.amazonaws.com\nx-amz-content-sha256:" +
                  std::string(kEmptyHash) + "\nx-amz-date:20130524T000000Z\n\nhost;x-amz-content-sha256;x-amz-date\n" +
                  std::string(kEmptyHash));
}

TEST(CloudSigv4, EncodingEscapesAllButUnreservedBytes) {
    EXPECT_EQ(sigv4_encode("a/b c~d-e.f_g"), "a%2Fb%20c~d-e.f_g");
    EXPECT_EQ(sigv4_encode("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(sigv4_encode(""), "");
}

}  // namespace
