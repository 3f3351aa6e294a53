#pragma once

// The command line's view of the local disk: the file system that holds a
// folder and how much the folder itself takes.

#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "protocol/protocol_error.hpp"

namespace olto_drive {

using quenlatch_protocol::Result;

// a × b, or 18446744073709551615 where the product does not fit.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b);
// The share of `total` not free, in percent with one decimal; 0.0 for an empty file system.
double used_percent(std::uint64_t total, std::uint64_t free);

// The report of the file system holding `path` (or its nearest existing
// ancestor), byte counts as decimal strings, with what the folder takes.
Result<nlohmann::json> disk_information(const std::filesystem::path& path);
// Only "available_bytes" and "total_bytes", as numbers: one statvfs, no walk.
Result<nlohmann::json> disk_information_fast(const std::filesystem::path& path);
// The lengths of the regular files under `directory`; links are not followed.
Result<std::uint64_t> directory_size(const std::filesystem::path& directory);
// `path` without the last components whose metadata cannot be read; "/" at the end.
std::filesystem::path nearest_existing(const std::filesystem::path& path);

}  // namespace olto_drive
