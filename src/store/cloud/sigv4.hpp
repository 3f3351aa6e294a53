#pragma once

// AWS Signature Version 4 for S3 requests signed in the Authorization header.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/primitives.hpp"

namespace quenlatch_store::cloud {

struct SigningScope {
    std::string region;
    std::string service;
};

struct SignedRequestParts {
    std::string method;           // in capitals
    std::string canonical_uri;    // already in its final, encoded form
    std::string canonical_query;  // already sorted and encoded
    // Lower-case names and trimmed values; signed in name order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string payload_hash;     // 64 lower-case hexadecimal digits
    std::string request_date;     // "%Y%m%dT%H%M%SZ"
};

quenlatch_crypto::Digest32 hmac(quenlatch_crypto::ByteView key, quenlatch_crypto::ByteView data);
quenlatch_crypto::Digest32 signing_key(std::string_view secret, std::string_view date_stamp, std::string_view region,
                                       std::string_view service, std::string_view terminator);
// Unreserved bytes as they are, every other byte as "%XX" in upper case.
std::string sigv4_encode(std::string_view text);
std::string payload_hash_of(std::string_view body);

std::string canonical_request(const SignedRequestParts& parts);
std::string string_to_sign(const SignedRequestParts& parts, const SigningScope& scope);
// The value of the "authorization" header.
std::string authorization(const SignedRequestParts& parts, const SigningScope& scope, std::string_view access_key_id,
                          std::string_view secret_access_key);

}  // namespace quenlatch_store::cloud
