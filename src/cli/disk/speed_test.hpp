#pragma once

// How fast a folder writes, reads and creates small files, measured with
// real files that reach stable storage, and the last measurement kept in
// "speed.json" under the user's configuration folder.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/protocol_error.hpp"

namespace olto_drive {

inline constexpr std::string_view kSpeedFileName = "speed.json";
inline constexpr std::size_t kSpeedSampleMegabytes = 64;
inline constexpr std::size_t kSpeedSmallFiles = 200;

// The speed record without "native"; the scratch folder is gone afterwards,
// also when SIGINT, SIGTERM or SIGHUP ends the measurement (the signal then
// ends the program as it would have).
quenlatch_protocol::Result<nlohmann::json> speed_benchmark(const std::filesystem::path& folder);

// The stored measurement as it was written, `null` when there is none usable.
nlohmann::json read_last_speed();
// Replaces the stored measurement; a failure leaves the record unstored, silently.
void store_last_speed(const nlohmann::json& record);

}  // namespace olto_drive
