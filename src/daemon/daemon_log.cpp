#include "daemon/daemon_log.hpp"

#include <fstream>
#include <iterator>
#include <mutex>

#include <unistd.h>

#include "protocol/clock.hpp"

namespace quenlatch_daemon {

namespace {

// Only the tail matters: the reason is the last line.
constexpr std::uintmax_t kTailBytes = 4096;
// Reports a full disk kept out of the log wait for room, up to this much.
constexpr std::size_t kMostUnwritten = 64 * 1024;

std::mutex unwritten_mutex;
std::string unwritten;

// Writes what waits, in order; what the file has no room for waits on.
void write_unwritten() {
    while (!unwritten.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, unwritten.data(), unwritten.size());
        if (written <= 0) return;
        unwritten.erase(0, static_cast<std::size_t>(written));
    }
}

}  // namespace

std::string log_line(std::string_view text) { return quenlatch_protocol::now() + " " + std::string(text); }

void log_report(std::string_view text) {
    const std::string line = log_line(text) + "\n";
    // Under one lock, so that lines of several threads never interleave.
    const std::lock_guard lock(unwritten_mutex);
    // What waits goes first, so that this line finds any room come back
    // since; only lines that find none wait, up to the bound.
    write_unwritten();
    if (unwritten.empty() || unwritten.size() + line.size() <= kMostUnwritten) unwritten += line;
    write_unwritten();
}

void write_unwritten_reports() {
    const std::lock_guard lock(unwritten_mutex);
    write_unwritten();
}

std::optional<std::string> last_logged_text(const std::filesystem::path& log, std::uintmax_t offset) {
    std::ifstream in(log, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uintmax_t>(in.tellg());
    if (size <= offset) return std::nullopt;
    const std::uintmax_t start = size - offset > kTailBytes ? size - kTailBytes : offset;
    in.seekg(static_cast<std::streamoff>(start));
    std::string tail((std::istreambuf_iterator<char>(in)), {});
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
    if (tail.empty()) return std::nullopt;
    std::string line = tail.substr(tail.rfind('\n') + 1);  // npos + 1 is 0
    // A stamped line starts with its date; an unstamped one is kept whole.
    const auto space = line.find(' ');
    if (space != std::string::npos && line.size() > 20 && line[4] == '-' && line[10] == 'T') line.erase(0, space + 1);
    return line;
}

}  // namespace quenlatch_daemon
