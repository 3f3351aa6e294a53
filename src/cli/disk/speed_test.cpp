/*
 * Measures how fast a folder takes one large file, gives it back and takes many small ones, and
 * keeps the latest record on disk. A benchmark installs the signal handlers, claims a scratch
 * folder, then runs the write, read and small-file phases in that order, as the read phase needs
 * the file that the write phase left. The first phase to fail ends the run. The phases poll one
 * shared flag set by the handler, so an interrupted run unwinds through the normal error path.
 */
#include "cli/disk/speed_test.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "cli/run/helpers.hpp"
#include "platform/file_descriptor.hpp"
#include "protocol/utf8.hpp"
#include "store/mount/speed_scratch.hpp"

namespace olto_drive {

namespace fs = std::filesystem;
using quenlatch_platform::errno_error;
using quenlatch_platform::FileDescriptor;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

constexpr std::size_t kMebibyte = 1024 * 1024;
constexpr std::string_view kSmallFileText = "olto drive";

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A rate to the nearest whole number (halves away from zero); `null` when not finite.
nlohmann::json whole_rate(double count, double seconds) {
    // 64 units in 0.5 seconds give 128; a span of zero gives infinity, which JSON has no number
    // for.
    const double rate = std::round(count / seconds);
    if (!std::isfinite(rate)) return nullptr;
    return rate;
}

// The signal that asked the measurement to end, 0 while none did.
volatile sig_atomic_t ending_signal = 0;

bool ending() { return ending_signal != 0; }

// While it lives, SIGINT, SIGTERM and SIGHUP only ask the measurement to
// end, which it does between two writes; once it is gone (after the scratch
// folder), the signal does what it would have done. A signal the program
// ignores (nohup) stays ignored.
class EndingSignals {
public:
    EndingSignals() {
        struct sigaction asked {};
        asked.sa_handler = [](int number) { ending_signal = number; };
        sigemptyset(&asked.sa_mask);
        // SA_RESTART lets restartable calls go on after the handler; the request is then seen at
        // the next check of ending().
        asked.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], nullptr, &kept_[i]);
            if (kept_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &asked, nullptr);
        }
    }
    ~EndingSignals() {
        // The old actions must be back before the raise, or the signal would only set the flag
        // again.
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &kept_[i], nullptr);
        if (ending()) ::raise(ending_signal);
    }
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

private:
    static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, kSignals.size()> kept_{};
};

// The page cache's copy of the file is dropped (the written pages are on
// stable storage by then), so that what follows meets the storage itself.
void drop_cached_pages(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

// The clock covers open, writes, fsync and close, so the rate includes the time to reach storage
// and not just memory. The flag is checked before each of the 64 one-mebibyte writes.
Result<nlohmann::json> write_phase(const fs::path& file, const std::vector<char>& buffer) {
    const auto start = Clock::now();
    FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.valid()) return fail(errno_error(errno));
    for (std::size_t i = 0; i < kSpeedSampleMegabytes; ++i) {
        if (ending()) return fail(errno_error(EINTR));
        QL_CHECK(quenlatch_platform::write_all(out.get(), std::string_view(buffer.data(), buffer.size())));
    }
    while (::fsync(out.get()) != 0) {
        if (errno != EINTR) return fail(errno_error(errno));
    }
    // This must follow the fsync: POSIX_FADV_DONTNEED leaves dirty pages in the cache, and the
    // read phase could then be served from memory.
    drop_cached_pages(out.get());
    if (!out.close()) return fail(errno_error(errno));
    return whole_rate(static_cast<double>(kSpeedSampleMegabytes), seconds_since(start));
}

// Mebibytes read, whole, and the seconds it took.
Result<nlohmann::json> read_phase(const fs::path& file) {
    std::vector<std::uint8_t> buffer(kMebibyte, 0);
    const auto start = Clock::now();
    FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return fail(errno_error(errno));
    drop_cached_pages(in.get());
    std::uint64_t total = 0;
    for (;;) {
        if (ending()) return fail(errno_error(EINTR));
        const auto got = read_fill(in.get(), buffer);
        if (!got) return fail(errno_error(got.error()));
        total += *got;
        // A fill shorter than the buffer is taken as the end of the file: the 64 MiB sample gives
        // 64 full buffers and then 0 bytes.
        if (*got < buffer.size()) break;
    }
    const double seconds = seconds_since(start);
    // Integer division drops a last partial mebibyte from the count.
    return whole_rate(static_cast<double>(total / kMebibyte), seconds);
}

// Times 200 files of 10 bytes each, `small-0` to `small-199`, so the cost per file outweighs that
// of the data.
Result<nlohmann::json> small_file_phase(const fs::path& scratch) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kSpeedSmallFiles; ++i) {
        if (ending()) return fail(errno_error(EINTR));
        QL_CHECK(write_file(scratch / ("small-" + std::to_string(i)), kSmallFileText));
    }
    return whole_rate(static_cast<double>(kSpeedSmallFiles), seconds_since(start));
}

}  // namespace

Result<nlohmann::json> speed_benchmark(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return fail(ProtocolError::invalid(quenlatch_protocol::utf8::lossy(folder.native()) + " is not a directory"));
    // Declared before the scratch folder and so destroyed after it: on an early return the folder
    // goes first, and only then is a pending signal raised.
    const EndingSignals signals;
    QL_TRY(const auto scratch, quenlatch_store::mount::SpeedScratch::claim(folder));

    const std::vector<char> buffer(kMebibyte, 0x53);
    const fs::path large = scratch.path() / "large.bin";
    nlohmann::json record;
    QL_TRY(record["write_mb_per_second"], write_phase(large, buffer));
    QL_TRY(record["read_mb_per_second"], read_phase(large));
    QL_TRY(record["small_files_per_second"], small_file_phase(scratch.path()));
    record["sample_megabytes"] = kSpeedSampleMegabytes;
    record["measured_at"] = chrono_now();
    record["destination"] = quenlatch_protocol::utf8::lossy(folder.native());
    return record;
}

nlohmann::json read_last_speed() {
    const auto directory = dirs_config();
    if (!directory) return nullptr;
    FileDescriptor file(::open((*directory / kSpeedFileName).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return nullptr;
    const auto text = quenlatch_platform::read_all(file.get());
    if (!text) return nullptr;
    // With exceptions turned off, malformed text gives a discarded value, which is reported as
    // null like a missing file.
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) return nullptr;
    return value;
}

void store_last_speed(const nlohmann::json& record) {
    const auto directory = dirs_config();
    if (!directory) return;
    std::error_code ignored;
    fs::create_directories(*directory, ignored);
    (void)write_file(*directory / kSpeedFileName, record.dump());
}

}  // namespace olto_drive
