#pragma once

// Lines of a workspace's "daemon.log": an RFC 3339 UTC timestamp, one space,
// then the text. The daemon's own reports are written this way; a client
// whose started daemon exited reads the reason back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenlatch_daemon {

inline constexpr const char* kLogFileName = "daemon.log";

// `text` stamped with the current time (no line feed).
std::string log_line(std::string_view text);

// Writes `text` stamped, as one line, to the daemon's standard error, which
// is its "daemon.log". A line the disk has no room for is kept and written
// before the next one, or by write_unwritten_reports once there is room.
void log_report(std::string_view text);
void write_unwritten_reports();

// The text of the last non-empty line written to `log` at or after byte
// `offset`, without its timestamp; none when nothing was written there.
std::optional<std::string> last_logged_text(const std::filesystem::path& log, std::uintmax_t offset);

}  // namespace quenlatch_daemon
