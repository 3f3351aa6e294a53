#pragma once

// Registers this host as a new device of a hosted drive for the signed-in account.

#include <string_view>

#include <nlohmann/json.hpp>

#include "hosted/account/session_store.hpp"

namespace quenlatch_daemon::account {

// The service's reply (null when a 2xx reply carries no JSON).
Result<nlohmann::json> register_drive_device(const AccountStore& store, std::string_view drive_id,
                                             std::string_view kind, std::string_view name, std::string_view grant);

// The new device's id in a registration reply: "id", else "device" then "id";
// empty when the member found is not a string.
std::string registered_device_id(const nlohmann::json& reply);

}  // namespace quenlatch_daemon::account
