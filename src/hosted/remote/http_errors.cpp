/*
 * Supplies the shared HTTP client of the hosted requests and turns replies their callers did not
 * accept into protocol errors that quote a bounded piece of the body.
 */
#include "hosted/remote/http_errors.hpp"

#include <cstdlib>
#include <string>

#include "hosted/endpoints.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_daemon::remote {

namespace {

// The first `limit` characters of the body, ill-formed bytes shown as U+FFFD.
std::string shown_body(std::string_view body, std::size_t limit) {
    // Replacing ill-formed bytes first lets the loop decode one whole character at a time, so the
    // cut never splits one: with a limit of 1, a text starting with a two-byte letter yields both
    // of its bytes.
    const std::string text = quenlatch_protocol::utf8::lossy(body);
    std::size_t at = 0;
    for (std::size_t count = 0; count < limit && at < text.size(); ++count) {
        char32_t code_point = 0;
        at += quenlatch_protocol::utf8::decode(text, at, code_point);
    }
    return text.substr(0, at);
}

}  // namespace

Result<std::shared_ptr<quenlatch_http::HttpClient>> shared_http_client() {
    // The language runs a static's initializer once even when threads race to it, so the
    // certificate variable is read on the first call and later changes to it have no effect.
    static const std::expected<std::shared_ptr<quenlatch_http::HttpClient>, std::string> client = [] {
        quenlatch_http::HttpClientSettings settings;
        settings.user_agent = std::string(kHostedUserAgent);
        settings.connect_timeout = std::chrono::seconds(15);
        settings.request_timeout = std::chrono::seconds(60);
        settings.max_idle_connections = 16;
        // getenv needs a terminated string, which a string_view doesn't promise, hence the
        // temporary copy.
        if (const char* ca_file = std::getenv(std::string(kCaFileVariable).c_str())) settings.extra_ca_file = ca_file;
        return quenlatch_http::HttpClient::create(std::move(settings));
    }();
    if (!client) return quenlatch_protocol::fail(
        ProtocolError::unavailable("failed to initialize hosted HTTP client: " + client.error()));
    return *client;
}

// Callers must deal with the statuses they accept beforehand, as put_blob does with 412; even a
// 200 passed here would become Unavailable.
ProtocolError map_http_error(std::uint16_t status, std::string_view body) {
    const std::string text = shown_body(body, 240);
    const std::string code = std::to_string(status);
    switch (status) {
        case 400: return ProtocolError::invalid("hosted edge rejected request (" + code + "): " + text);
        case 401:
        case 403: return ProtocolError::permission("hosted edge auth error (" + code + "): " + text);
        case 404: return ProtocolError::not_found("hosted resource: " + text);
        case 409:
        case 412: return ProtocolError::conflict("hosted conflict (" + code + "): " + text);
        default: return ProtocolError::unavailable("hosted edge HTTP " + code + ": " + text);
    }
}

}  // namespace quenlatch_daemon::remote
