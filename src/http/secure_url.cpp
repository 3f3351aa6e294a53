/*
 * Decides whether a URL may be used for a request and extracts its origin, leaving the parsing to
 * libcurl's URL API. Both public functions build a ParsedUrl, then copy or compare the parts they
 * read from it. ParsedUrl and UrlPart release what libcurl allocated when they go out of scope, so
 * views into a part end with the function.
 */
#include <array>

#include "http/curl_library.hpp"
#include "http/http_client.hpp"

namespace quenlatch_http {

using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

// Owns one string allocated by curl_url_get, which has to be released with curl_free rather than
// delete.
struct UrlPart {
    const CurlLibrary& curl;
    char* text = nullptr;
    ~UrlPart() { curl.free(text); }
};

// The URL parsed by libcurl, or nothing when it does not parse (or libcurl cannot be loaded).
struct ParsedUrl {
    const CurlLibrary* curl = nullptr;
    CURLU* url = nullptr;
    explicit ParsedUrl(std::string_view text) {
        auto loaded = curl_library();
        if (!loaded) return;
        curl = *loaded;
        url = curl->url();
        // The copy supplies the terminating zero that a string_view may lack. With flags 0 libcurl
        // does not guess a scheme, so "example.com/x" does not parse.
        if (url != nullptr && curl->url_set(url, CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) {
            curl->url_cleanup(url);
            url = nullptr;
        }
    }
    ~ParsedUrl() {
        if (url != nullptr) curl->url_cleanup(url);
    }
    ParsedUrl(const ParsedUrl&) = delete;
    ParsedUrl& operator=(const ParsedUrl&) = delete;
    // Needs a non-null url, so callers test that first. False also covers a part the URL does not
    // have.
    bool get(CURLUPart part, UrlPart& into, unsigned flags = 0) const {
        return curl->url_get(url, part, &into.text, flags) == CURLUE_OK;
    }
};

bool is_loopback(const CurlLibrary& curl, std::string_view host) {
    // libcurl returns an IPv6 host with its brackets, hence "[::1]".
    static constexpr std::array<std::string_view, 3> kLoopback = {"127.0.0.1", "[::1]", "localhost"};
    for (auto name : kLoopback) {
        // The length test comes first because strnequal compares just the given number of
        // characters: "localhost.example" would otherwise match on its first 9.
        if (host.size() == name.size() && curl.strnequal(host.data(), name.data(), name.size())) return true;
    }
    return false;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

}  // namespace

std::optional<UrlOrigin> url_origin(std::string_view url) {
    const ParsedUrl parsed(url);
    if (parsed.url == nullptr) return std::nullopt;
    UrlPart scheme{*parsed.curl}, host{*parsed.curl}, port{*parsed.curl};
    if (!parsed.get(CURLUPART_SCHEME, scheme) || !parsed.get(CURLUPART_HOST, host) ||
        !parsed.get(CURLUPART_PORT, port, CURLU_DEFAULT_PORT)) {
        return std::nullopt;
    }
    return UrlOrigin{lower(scheme.text), lower(host.text), port.text};
}

Result<void> require_secure_url(std::string_view url) {
    const ParsedUrl parsed(url);
    if (parsed.url == nullptr) return quenlatch_protocol::fail(ProtocolError::invalid("invalid URL"));
    UrlPart scheme{*parsed.curl}, host{*parsed.curl};
    if (!parsed.get(CURLUPART_SCHEME, scheme) || !parsed.get(CURLUPART_HOST, host)) {
        return quenlatch_protocol::fail(ProtocolError::invalid("invalid URL"));
    }
    std::string_view scheme_name = scheme.text;
    if (scheme_name == "https") return {};
    // Plain HTTP passes by the host's spelling alone; no name is resolved, so another name that
    // points to this machine is refused.
    if (scheme_name == "http" && is_loopback(*parsed.curl, host.text)) return {};
    return quenlatch_protocol::fail(ProtocolError::permission(std::string("refusing to send credentials to ") +
                                                              host.text + " without HTTPS"));
}

}  // namespace quenlatch_http
