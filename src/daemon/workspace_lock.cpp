#include "daemon/workspace_lock.hpp"

#include <cerrno>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "daemon/errors.hpp"

namespace quenlatch_daemon {

namespace {

template <class Call>
int retry_interrupted(Call call) {
    int result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// Written over the previous holder's number, then cut to length: emptying
// the file first freed its block and took a new one, which made the claim
// and the sync after it several times slower. A reader meanwhile finds the
// new number (or the old one), never an empty file.
Result<void> write_pid(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ipc::errno_error(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    if (retry_interrupted([&] { return ::ftruncate(fd, static_cast<off_t>(text.size())); }) != 0)
        return fail(ipc::errno_error(errno));
    return {};
}

}  // namespace

Result<WorkspaceLock> WorkspaceLock::take(const std::filesystem::path& workspace) {
    const std::filesystem::path file = workspace / kLockFileName;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return fail(ipc::errno_error(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return fail(ProtocolError::unavailable(kExclusivelyOwned));
    }
    return WorkspaceLock(fd);
}

Result<WorkspaceLock> WorkspaceLock::acquire(const std::filesystem::path& workspace) {
    QL_TRY(WorkspaceLock lock, claim(workspace));
    QL_CHECK(lock.sync());
    return lock;
}

Result<WorkspaceLock> WorkspaceLock::claim(const std::filesystem::path& workspace) {
    QL_TRY(WorkspaceLock lock, take(workspace));
    QL_CHECK(write_pid(lock.fd_));
    return lock;
}

Result<void> WorkspaceLock::sync() const {
    // The number and the length that reads it back; the file's times need not
    // wait for a journal commit.
    if (retry_interrupted([&] { return ::fdatasync(fd_); }) != 0) return fail(ipc::errno_error(errno));
    return {};
}

WorkspaceLock& WorkspaceLock::operator=(WorkspaceLock&& other) noexcept {
    if (this != &other) {
        this->~WorkspaceLock();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

WorkspaceLock::~WorkspaceLock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

bool workspace_lock_held(const std::filesystem::path& workspace) {
    const std::filesystem::path file = workspace / kLockFileName;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held) ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

bool workspace_lock_held_by(const std::filesystem::path& workspace, pid_t pid) {
    if (!workspace_lock_held(workspace)) return false;
    std::ifstream file(workspace / kLockFileName);
    pid_t named = 0;
    // A file being rewritten by a new holder names no one yet.
    if (!(file >> named)) return false;
    return named == pid;
}

}  // namespace quenlatch_daemon
