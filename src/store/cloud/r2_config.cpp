/*
 * Checks one workspace's object-store settings and works out the base URL. The helpers in the
 * unnamed namespace test bytes against fixed sets, and validate() combines them, returning at the
 * first group that fails. Nothing is normalised: a value is accepted or refused as written.
 * base_url() does not call validate(), so a config has to be validated before its URL is used, and
 * it reads the environment anew on each call.
 */
#include "store/cloud/r2_config.hpp"

#include <algorithm>
#include <cstdlib>

namespace quenlatch_store::cloud {

using quenlatch_protocol::ProtocolError;

namespace {

bool is_ascii_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool valid_name(const std::string& text) {
    return !text.empty() &&
           std::ranges::all_of(text, [](unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
}

// Slashes may stand inside, so "a/b" passes while "/a" fails. The ".." search covers the whole
// text rather than single path segments, so "a..b" fails as well.
bool valid_prefix(const std::string& text) {
    return !text.empty() && text.front() != '/' && text.find("..") == std::string::npos &&
           std::ranges::all_of(text, [](unsigned char c) {
               return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '/';
           });
}

bool valid_variable_name(const std::string& text) {
    return !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool valid_endpoint(const std::string& text) {
    const bool web = text.starts_with("https://") || text.starts_with("http://");
    // Blanks, control characters and DEL are refused, so an accepted URL holds no line break or
    // space.
    return web && std::ranges::none_of(text, [](unsigned char c) { return c <= ' ' || c == 0x7F; });
}

}  // namespace

quenlatch_protocol::Result<void> R2Config::validate() const {
    if (!valid_name(account_id) || !valid_name(bucket) || !valid_prefix(prefix)) {
        return quenlatch_protocol::fail(ProtocolError::invalid("invalid cloud storage account, bucket, or prefix"));
    }
    if (endpoint && !valid_endpoint(*endpoint)) {
        return quenlatch_protocol::fail(ProtocolError::invalid("invalid cloud storage endpoint URL"));
    }
    if (!valid_variable_name(secret_env)) {
        return quenlatch_protocol::fail(
            ProtocolError::invalid("cloud storage secret environment variable must be uppercase snake case"));
    }
    return {};
}

std::optional<std::string> object_store_url_from_environment() {
    const char* url = std::getenv(kObjectStoreUrlVariable);
    if (url == nullptr || *url == '\0') return std::nullopt;
    std::string base = url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string R2Config::base_url() const {
    if (auto url = object_store_url_from_environment()) return *std::move(url);
    if (endpoint) return *endpoint;
    return "https://" + account_id + "." + kDefaultEndpointHost;
}

}  // namespace quenlatch_store::cloud
