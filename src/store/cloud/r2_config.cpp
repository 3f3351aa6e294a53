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

}  // namespace

quenlatch_protocol::Result<void> R2Config::validate() const {
    if (!valid_name(account_id) || !valid_name(bucket) || !valid_prefix(prefix)) {
        return quenlatch_protocol::fail(ProtocolError::invalid("invalid cloud storage account, bucket, or prefix"));
    }
    if (!valid_variable_name(secret_env)) {
        return quenlatch_protocol::fail(
            ProtocolError::invalid("cloud storage secret environment variable must be uppercase snake case"));
    }
    return {};
}

std::string R2Config::base_url() const {
    if (const char* url = std::getenv(kObjectStoreUrlVariable); url != nullptr && *url != '\0') {
        std::string base = url;
        while (!base.empty() && base.back() == '/') base.pop_back();
        return base;
    }
    return "https://" + account_id + "." + kDefaultEndpointHost;
}

}  // namespace quenlatch_store::cloud
