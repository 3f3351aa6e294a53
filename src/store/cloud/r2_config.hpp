#pragma once

// The object-store settings of one workspace ("r2.json").

#include <string>

#include "protocol/protocol_error.hpp"

namespace quenlatch_store::cloud {

// When set, the whole base URL (scheme, host, port) of the object store.
inline constexpr const char* kObjectStoreUrlVariable = "OLTO_DRIVE_OBJECT_STORE_URL";
inline constexpr const char* kDefaultEndpointHost = "r2.cloudflarestorage.com";

struct R2Config {
    std::string account_id;
    std::string bucket;
    std::string prefix = "olto-drive";
    std::string secret_env = "OLTO_DRIVE_R2_SECRET_ACCESS_KEY";

    quenlatch_protocol::Result<void> validate() const;
    // "https://{account_id}.{endpoint host}", or the variable's value when set.
    std::string base_url() const;

    bool operator==(const R2Config&) const = default;
};

}  // namespace quenlatch_store::cloud
