#pragma once

// A small HTTP client over libcurl for the services this program talks to.
// Requests and answers are whole in memory. Idle connections are kept per
// handle and handles are pooled, so repeated requests to one host reuse
// their connection. Plain HTTP is refused except to a loopback host.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/protocol_error.hpp"

namespace quenlatch_http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;  // "GET", "PUT", "HEAD", "DELETE", ...
    std::string url;
    Headers headers;     // sent in this order
    std::optional<std::string> body;
};

struct HttpResponse {
    std::uint16_t status = 0;
    Headers headers;  // names in lower case, values as received
    std::string body;

    // The first header of that lower-case name.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpClientSettings {
    std::string user_agent;
    std::chrono::seconds connect_timeout{15};
    std::chrono::seconds request_timeout{60};
    std::size_t max_idle_connections = 16;
    // A certificate file to trust (a private deployment, the tests' own
    // service) in place of the built-in bundle; verification stays on.
    std::string extra_ca_file = {};
};

// Where a request failed: before a status line arrived, or while its body was read.
enum class FailureStage { Connect, ReadBody };

struct HttpFailure {
    FailureStage stage;
    std::string cause;
};

// Refuses URLs that would send secrets in the clear: only "https", or "http"
// to 127.0.0.1, ::1 or localhost. The error names the host.
quenlatch_protocol::Result<void> require_secure_url(std::string_view url);

// The scheme, host and port of an absolute URL, in lower case, the port
// filled in from the scheme when it is not written; none when it does not parse.
struct UrlOrigin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const UrlOrigin&) const = default;
};
std::optional<UrlOrigin> url_origin(std::string_view url);

// One path segment taken from a value, percent-encoded so that it stays one
// segment: everything but the unreserved characters of RFC 3986 is escaped.
std::string path_segment(std::string_view value);

// An HTTP token: what a header name may be.
bool valid_header_name(std::string_view name);

class HttpClient {
public:
    // Fails with the cause when libcurl cannot be initialised.
    static std::expected<std::shared_ptr<HttpClient>, std::string> create(HttpClientSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Redirects are never followed: a 3xx comes back as it is. Safe to call
    // from many threads at once.
    std::expected<HttpResponse, HttpFailure> perform(const HttpRequest& request);

private:
    struct Pool;
    explicit HttpClient(HttpClientSettings settings);
    HttpClientSettings settings_;
    std::unique_ptr<Pool> pool_;
};

}  // namespace quenlatch_http
