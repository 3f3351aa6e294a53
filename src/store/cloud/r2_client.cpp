/*
 * Signs object-store requests with SigV4 and turns the answers into values or typed errors. Calls
 * on one object go through request, which builds the path from object_key, while listings hand
 * send a bucket path and a query. send hashes, signs and performs the request and returns any HTTP
 * status as a response. expect then decides which statuses count as success, so a caller that
 * gives 404 or 412 its own meaning must look at the status before calling it.
 */
#include "store/cloud/r2_client.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>

#include "protocol/utf8.hpp"
#include "store/cloud/sigv4.hpp"

namespace quenlatch_store::cloud {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

const SigningScope kScope{"auto", "s3"};

// UTC time in the basic ISO form SigV4 uses, such as 20240102T030405Z: 16 characters, and the 17th
// byte of the buffer holds the terminator.
std::string request_date_now() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[17];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string authority_of(const std::string& base_url) {
    auto start = base_url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    return base_url.substr(start, base_url.find('/', start) - start);
}

bool printable_header(std::string_view value) {
    return std::ranges::all_of(value, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::string_view trim_space(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Returns the tag without its surrounding quotes, so "abc" in quotes becomes abc. A missing
// header, or one with bytes outside tab and printable ASCII, gives nothing.
std::optional<std::string> etag_of(const quenlatch_http::HttpResponse& response) {
    auto value = response.header("etag");
    if (!value || !printable_header(*value)) return std::nullopt;
    std::string_view text = trim_space(*value);
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::uint64_t> content_length_of(const quenlatch_http::HttpResponse& response) {
    auto value = response.header("content-length");
    if (!value || !printable_header(*value)) return std::nullopt;
    std::string_view text = trim_space(*value);
    // from_chars takes neither a plus sign nor leading blanks, so both are removed first.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return length;
}

// The body as text for a message: invalid UTF-8 replaced, at most 300 characters.
std::string excerpt_of(std::string_view body) {
    std::string text = quenlatch_protocol::utf8::lossy(body);
    std::size_t at = 0;
    // Steps by code point rather than by byte, so the cut never falls inside a multi-byte
    // character.
    for (int count = 0; count < 300 && at < text.size(); ++count) {
        char32_t code_point;
        at += quenlatch_protocol::utf8::decode(text, at, code_point);
    }
    text.resize(at);
    return text;
}

}  // namespace

// Built once, on the first call, and shared by every R2Client that with_credentials makes. A
// failure is kept as well: later calls return the same error without trying again.
std::expected<std::shared_ptr<quenlatch_http::HttpClient>, std::string> shared_http_client() {
    static const auto client = [] {
        auto created = quenlatch_http::HttpClient::create({.user_agent = "olto-drive/0.2.0"});
        if (!created) created = std::unexpected("failed to initialize R2 HTTP client: " + created.error());
        return created;
    }();
    return client;
}

// base_url_ reads config_, not the moved-from parameter, so config_ must stay declared before
// base_url_ in the class.
R2Client::R2Client(R2Config config, std::shared_ptr<const R2Credentials> credentials,
                   std::shared_ptr<quenlatch_http::HttpClient> client)
    : config_(std::move(config)),
      base_url_(config_.base_url()),
      credentials_(std::move(credentials)),
      client_(std::move(client)) {}

// Validates the settings and the URL before a client exists. The credentials sit behind a shared
// pointer, so copies of the client share one set of secrets.
Result<R2Client> R2Client::with_credentials(R2Config config, R2Credentials credentials) {
    QL_CHECK(config.validate());
    QL_CHECK(quenlatch_http::require_secure_url(config.base_url()));
    auto client = shared_http_client();
    if (!client) return fail(ProtocolError::unavailable(client.error()));
    return R2Client(std::move(config), std::make_shared<const R2Credentials>(std::move(credentials)), *client);
}

std::string R2Client::object_key(const R2Object& target) const {
    return target.kind == R2Object::Kind::Manifest ? config_.prefix + "/manifest.json"
                                                   : config_.prefix + "/blobs/" + target.id;
}

Result<R2Response> R2Client::request(std::string_view method, const R2Object& target, std::optional<std::string> body,
                                     std::optional<ExtraHeader> extra_header) const {
    return send(method, "/" + config_.bucket + "/" + object_key(target), "", std::move(body), std::move(extra_header));
}

// The path and query given here go unchanged into both the signature and the URL; if the two
// differed, the server would compute another signature and refuse the request.
Result<R2Response> R2Client::send(std::string_view method, const std::string& path, const std::string& query,
                                  std::optional<std::string> body, std::optional<ExtraHeader> extra_header) const {
    if (extra_header && !quenlatch_http::valid_header_name(extra_header->first)) {
        return fail(ProtocolError::internal("invalid header name: " + extra_header->first));
    }
    // The hash must be taken before the body is moved into the request below; a request without a
    // body signs the hash of empty text. The date is read once, since the signed and the sent
    // value must match even across a second boundary.
    SignedRequestParts parts{std::string(method), path, query, {}, payload_hash_of(body ? *body : ""),
                             request_date_now()};
    // The signed headers, in the name order that SigV4's canonical form requires.
    parts.headers = {{"host", authority_of(base_url_)},
                     {"x-amz-content-sha256", parts.payload_hash},
                     {"x-amz-date", parts.request_date}};
    quenlatch_http::HttpRequest request{std::string(method), base_url_ + path + (query.empty() ? "" : "?" + query),
                                        {}, std::move(body)};
    request.headers = {{"x-amz-date", parts.request_date},
                       {"x-amz-content-sha256", parts.payload_hash},
                       {"authorization", authorization(parts, kScope, credentials_->access_key_id.view(),
                                                       credentials_->secret_access_key.view())}};
    // This header and content-type are sent but not signed, as they are missing from
    // parts.headers.
    if (extra_header) request.headers.push_back(std::move(*extra_header));
    if (request.body) request.headers.emplace_back("content-type", "application/octet-stream");

    auto answer = client_->perform(request);
    if (!answer) {
        return fail(ProtocolError::unavailable(
            (answer.error().stage == quenlatch_http::FailureStage::Connect ? "cloud storage connection failed: "
                                                                           : "cloud storage response read failed: ") +
            answer.error().cause));
    }
    R2Response response{answer->status, etag_of(*answer), content_length_of(*answer), std::move(answer->body)};
    return response;
}

// The accepted list is checked before the error mapping, so a status such as 404 is a success for
// a caller that lists it, as remove does.
Result<R2Response> R2Client::expect(R2Response response, std::initializer_list<std::uint16_t> accepted) {
    if (std::ranges::find(accepted, response.status) != accepted.end()) return response;
    std::string status = std::to_string(response.status);
    switch (response.status) {
        case 401:
        case 403:
            return fail(ProtocolError::permission("cloud storage rejected credentials or bucket access (" + status +
                                                  "): " + excerpt_of(response.body)));
        case 404:
            return fail(ProtocolError::not_found("cloud storage object"));
        case 409:
        case 412:
            return fail(ProtocolError::conflict("cloud storage snapshot changed during sync; local work is preserved"));
        default:
            if (response.status >= 500) {
                return fail(ProtocolError::unavailable("cloud storage is temporarily unavailable (" + status +
                                                       "); retry with the same snapshot"));
            }
            return fail(
                ProtocolError::unavailable("cloud storage returned " + status + ": " + excerpt_of(response.body)));
    }
}

Result<std::string> R2Client::get(const R2Object& target) const {
    QL_TRY(auto response, request("GET", target));
    QL_TRY(auto accepted, expect(std::move(response), {200}));
    return std::move(accepted.body);
}

// A condition passed in extra_header that does not hold comes back as 412, which expect reports as
// a conflict.
Result<R2Response> R2Client::put(const R2Object& target, std::string body,
                                 std::optional<ExtraHeader> extra_header) const {
    QL_TRY(auto response, request("PUT", target, std::move(body), std::move(extra_header)));
    return expect(std::move(response), {200});
}

Result<std::optional<R2Response>> R2Client::head(const R2Object& target) const {
    QL_TRY(auto response, request("HEAD", target));
    // Must come before expect, which would turn the 404 into a not-found error.
    if (response.status == 404) return std::nullopt;
    QL_TRY(auto accepted, expect(std::move(response), {200}));
    return accepted;
}

Result<void> R2Client::remove(const R2Object& target) const {
    QL_TRY(auto response, request("DELETE", target));
    QL_CHECK(expect(std::move(response), {200, 204, 404}));
    return {};
}

Result<ListObjectsPage> R2Client::list_objects_v2_page(std::string_view prefix,
                                                       const std::optional<std::string>& continuation_token) const {
    // Parameters in name order: the same text is the URL's query and the signed one.
    std::string query;
    // Token and prefix are percent-encoded here because send adds the query to the URL as it
    // stands. The first page has no token.
    if (continuation_token) query += "continuation-token=" + sigv4_encode(*continuation_token) + "&";
    query += "list-type=2&prefix=" + sigv4_encode(prefix);
    QL_TRY(auto response, send("GET", "/" + config_.bucket, query, std::nullopt, std::nullopt));
    QL_TRY(auto accepted, expect(std::move(response), {200}));
    if (!quenlatch_protocol::utf8::is_valid(accepted.body)) {
        return fail(ProtocolError::integrity("cloud storage list response is not valid UTF-8"));
    }
    return parse_list_objects_v2(accepted.body);
}

// The limit is the largest size_t, so in practice paging ends only with the bucket's last page or
// an error.
Result<std::vector<ListedObject>> R2Client::list_blobs() const {
    QL_TRY(auto listing, list_blobs_within(std::numeric_limits<std::size_t>::max()));
    return std::move(listing.objects);
}

// An error on any page drops the objects gathered so far and fails the whole call. With a limit of
// 3 and a fourth page waiting, the objects of three pages return with `complete` false, and
// publishing then asks HEAD for blobs not listed. A limit of 0 sends no request.
Result<BlobListing> R2Client::list_blobs_within(std::size_t page_limit) const {
    // Must match what object_key builds for a blob, because publish.cpp strips that prefix from
    // the listed keys to recover the ids.
    std::string prefix = config_.prefix + "/blobs/";
    BlobListing listing;
    std::optional<std::string> token;
    for (std::size_t pages = 0; pages < page_limit; ++pages) {
        QL_TRY(auto page, list_objects_v2_page(prefix, token));
        std::ranges::move(page.objects, std::back_inserter(listing.objects));
        if (!page.is_truncated || !page.next_continuation_token) {
            listing.complete = true;
            break;
        }
        token = std::move(page.next_continuation_token);
    }
    return listing;
}

}  // namespace quenlatch_store::cloud
