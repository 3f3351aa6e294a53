/*
 * Builds a watcher's timing from two environment variables, keeping the built-in default wherever
 * a value is unset, not valid UTF-8, not a whole number or out of range.
 */
#include "daemon/mount_lifecycle/watch_config.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "protocol/json/codec.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_daemon::mount_lifecycle {

namespace {

std::optional<std::uint64_t> milliseconds_from(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || !quenlatch_protocol::utf8::is_valid(text)) return std::nullopt;
    const auto parsed = quenlatch_protocol::json::parse_u64(text);
    if (!parsed) return std::nullopt;
    return *parsed;
}

}  // namespace

WatchConfig WatchConfig::from_environment() {
    WatchConfig config;
    if (const auto debounce = milliseconds_from("OLTO_DRIVE_WATCH_DEBOUNCE_MS"); debounce && *debounce >= 20 && *debounce <= 60'000)
        config.debounce = std::chrono::milliseconds(*debounce);
    // The debounce has to be settled first, since it is the lower bound here: with a debounce of
    // 5,000, a maximum of 3,000 is ignored and 10,000 stays.
    const auto floor = static_cast<std::uint64_t>(config.debounce.count());
    if (const auto max_wait = milliseconds_from("OLTO_DRIVE_WATCH_MAX_MS"); max_wait && *max_wait >= floor && *max_wait <= 300'000)
        config.max_wait = std::chrono::milliseconds(*max_wait);
    return config;
}

}  // namespace quenlatch_daemon::mount_lifecycle
