#pragma once

// The object-store settings of one workspace ("r2.json").

#include <optional>
#include <string>

#include "protocol/protocol_error.hpp"

namespace quenlatch_store::cloud {

// When set, the whole base URL (scheme, host, port) of the object store.
inline constexpr const char* kObjectStoreUrlVariable = "OLTO_DRIVE_OBJECT_STORE_URL";
inline constexpr const char* kDefaultEndpointHost = "r2.cloudflarestorage.com";

// The variable's value without trailing "/", when set and not empty.
std::optional<std::string> object_store_url_from_environment();

struct R2Config {
    std::string account_id;
    std::string bucket;
    std::string prefix = "olto-drive";
    std::string secret_env = "OLTO_DRIVE_R2_SECRET_ACCESS_KEY";
    // The variable's value `cloud connect` was given, kept so that every
    // process (a daemon started earlier among them) reaches the same store.
    std::optional<std::string> endpoint = std::nullopt;

    quenlatch_protocol::Result<void> validate() const;
    // The variable's value when set, else `endpoint`, else
    // "https://{account_id}.{endpoint host}".
    std::string base_url() const;

    bool operator==(const R2Config&) const = default;
};

}  // namespace quenlatch_store::cloud
