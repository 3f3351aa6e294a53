/*
 * Builds the AWS Signature Version 4 value for the Authorization header. authorization() derives a
 * key for the day and signs string_to_sign(), which holds the hash of canonical_request(). The
 * signed text and the announced header list both come from sorted_headers(), and the scope text is
 * shared too, so they agree. Nothing here encodes, trims or lower-cases the parts, so they must
 * arrive in final form.
 */
#include "store/cloud/sigv4.hpp"

#include <algorithm>

namespace quenlatch_store::cloud {

using quenlatch_crypto::bytes_of;
using quenlatch_crypto::ByteView;
using quenlatch_crypto::Digest32;
namespace primitives = quenlatch_crypto::primitives;

namespace {

std::string credential_scope(std::string_view request_date, const SigningScope& scope) {
    // The first eight characters of the request date are its day, which is all the scope may
    // contain of it.
    return std::string(request_date.substr(0, 8)) + "/" + scope.region + "/" + scope.service + "/aws4_request";
}

std::vector<std::pair<std::string, std::string>> sorted_headers(const SignedRequestParts& parts) {
    auto headers = parts.headers;
    // Names have to be unique, as this sort does not promise to keep the order of equal ones.
    std::ranges::sort(headers, {}, &std::pair<std::string, std::string>::first);
    return headers;
}

std::string signed_header_names(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string names;
    // The separator goes only between names: "host" and "x-amz-date" give "host;x-amz-date".
    for (const auto& [name, value] : headers) names += (names.empty() ? "" : ";") + name;
    return names;
}

}  // namespace

Digest32 hmac(ByteView key, ByteView data) {
    // HMAC itself replaces keys longer than its block by their digest.
    return primitives::hmac_sha256(key, {data});
}

// Each digest is the key of the next step, so the order of day, region, service and terminator is
// fixed.
Digest32 signing_key(std::string_view secret, std::string_view date_stamp, std::string_view region,
                     std::string_view service, std::string_view terminator) {
    std::string first_key = "AWS4";
    first_key += secret;
    Digest32 key = hmac(bytes_of(first_key), bytes_of(date_stamp));
    std::fill(first_key.begin(), first_key.end(), '\0');
    key = hmac(key, bytes_of(region));
    key = hmac(key, bytes_of(service));
    return hmac(key, bytes_of(terminator));
}

std::string sigv4_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char byte : text) {
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                          byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += static_cast<char>(byte);
        } else {
            // The byte's two halves index the digits: "/" is 0x2F and becomes "%2F". A path that
            // is to keep its slashes must therefore be encoded piece by piece.
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::string payload_hash_of(std::string_view body) {
    return quenlatch_crypto::lower_hex(primitives::sha256({bytes_of(body)}));
}

std::string canonical_request(const SignedRequestParts& parts) {
    auto headers = sorted_headers(parts);
    std::string text = parts.method + "\n" + parts.canonical_uri + "\n" + parts.canonical_query + "\n";
    for (const auto& [name, value] : headers) text += name + ":" + value + "\n";
    // The last header line already ends in a newline, so this one makes the blank line the format
    // requires. Nothing follows the payload hash.
    text += "\n" + signed_header_names(headers) + "\n" + parts.payload_hash;
    return text;
}

std::string string_to_sign(const SignedRequestParts& parts, const SigningScope& scope) {
    return "AWS4-HMAC-SHA256\n" + parts.request_date + "\n" + credential_scope(parts.request_date, scope) + "\n" +
           payload_hash_of(canonical_request(parts));
}

std::string authorization(const SignedRequestParts& parts, const SigningScope& scope, std::string_view access_key_id,
                          std::string_view secret_access_key) {
    // Day, region, service and terminator must equal those in credential_scope(), from which the
    // server derives the same key.
    Digest32 key = signing_key(secret_access_key, std::string_view(parts.request_date).substr(0, 8), scope.region,
                               scope.service, "aws4_request");
    std::string signature = quenlatch_crypto::lower_hex(hmac(key, bytes_of(string_to_sign(parts, scope))));
    std::fill(key.begin(), key.end(), 0);
    return "AWS4-HMAC-SHA256 Credential=" + std::string(access_key_id) + "/" +
           credential_scope(parts.request_date, scope) + ",SignedHeaders=" + signed_header_names(sorted_headers(parts)) +
           ",Signature=" + signature;
}

}  // namespace quenlatch_store::cloud
