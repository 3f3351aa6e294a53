// The daemon's reports on a standard error that has no room for a while (a
// full pipe here, as a full disk would be): what waits goes out first, in
// order, once there is room.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "daemon/daemon_log.hpp"

namespace {

// Standard error on a pipe of 1 MiB that nothing reads, for the life of the value.
class ErrorOnAPipe {
public:
    ErrorOnAPipe() {
        EXPECT_EQ(::pipe2(ends_, O_CLOEXEC | O_NONBLOCK), 0);
        EXPECT_GT(::fcntl(ends_[1], F_SETPIPE_SZ, 1 << 20), 0);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(ends_[1], STDERR_FILENO);
    }
    ~ErrorOnAPipe() {
        ::dup2(saved_, STDERR_FILENO);
        for (const int end : {saved_, ends_[0], ends_[1]}) ::close(end);
    }
    void fill() const {
        const std::string page(4096, 'f');
        while (::write(ends_[1], page.data(), page.size()) > 0) {
        }
        EXPECT_EQ(errno, EAGAIN);
    }
    std::string drain() const {
        std::string read;
        char buffer[65536];
        for (ssize_t got; (got = ::read(ends_[0], buffer, sizeof buffer)) > 0;) read.append(buffer, got);
        return read;
    }

private:
    int ends_[2] = {-1, -1};
    int saved_ = -1;
};

TEST(DaemonLog, ReportsThatFoundNoRoomGoOutFirstAndTheNextOneAfterThem) {
    const ErrorOnAPipe error;
    error.fill();
    quenlatch_daemon::log_report("kept while there is no room");
    (void)error.drain();

    // Together with what waits, more than is ever kept waiting: there is room now.
    const std::string long_report(64 * 1024, 'x');
    quenlatch_daemon::log_report(long_report);
    const std::string written = error.drain();
    const auto kept = written.find(" kept while there is no room\n");
    ASSERT_NE(kept, std::string::npos) << written.size();
    const auto after = written.find(" " + long_report + "\n");
    ASSERT_NE(after, std::string::npos) << written.size();
    EXPECT_LT(kept, after);
}

}  // namespace
