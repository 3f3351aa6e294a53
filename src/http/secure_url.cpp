#include <curl/curl.h>

#include <array>
#include <memory>

#include "http/http_client.hpp"

namespace quenlatch_http {

using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

struct UrlPart {
    char* text = nullptr;
    ~UrlPart() { curl_free(text); }
};

bool is_loopback(std::string_view host) {
    static constexpr std::array<std::string_view, 3> kLoopback = {"127.0.0.1", "[::1]", "localhost"};
    for (auto name : kLoopback) {
        if (host.size() == name.size() && curl_strnequal(host.data(), name.data(), name.size())) return true;
    }
    return false;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

}  // namespace

std::optional<UrlOrigin> url_origin(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlPart scheme, host, port;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_PORT, &port.text, CURLU_DEFAULT_PORT) != CURLUE_OK) {
        return std::nullopt;
    }
    return UrlOrigin{lower(scheme.text), lower(host.text), port.text};
}

Result<void> require_secure_url(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return quenlatch_protocol::fail(ProtocolError::invalid("invalid URL"));
    }
    UrlPart scheme, host;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK) {
        return quenlatch_protocol::fail(ProtocolError::invalid("invalid URL"));
    }
    std::string_view scheme_name = scheme.text;
    if (scheme_name == "https") return {};
    if (scheme_name == "http" && is_loopback(host.text)) return {};
    return quenlatch_protocol::fail(ProtocolError::permission(std::string("refusing to send credentials to ") +
                                                              host.text + " without HTTPS"));
}

}  // namespace quenlatch_http
