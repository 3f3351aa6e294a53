/*
 * Runs the handshake between a client and the daemon it starts, over the one socket that is the
 * daemon's standard input. The client's side sends a byte with the log's descriptor attached; the
 * daemon's side blocks for it, moves its output to that log, and later answers with a byte on the
 * same socket. The wait has to come before the answer, because answering replaces standard input
 * with /dev/null.
 */
#include "daemon/start_signal.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quenlatch_daemon {

namespace {

bool started_by_client() {
    struct stat input {};
    return ::fstat(STDIN_FILENO, &input) == 0 && S_ISSOCK(input.st_mode);
}

// One byte with room for one passed descriptor: the kernel closes any more
// that were sent.
struct OneByteMessage {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
    msghdr message{};

    OneByteMessage() {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    // The message header points at this object's own members, so a copy would still refer to the
    // original's buffers.
    OneByteMessage(const OneByteMessage&) = delete;
    OneByteMessage& operator=(const OneByteMessage&) = delete;
};

}  // namespace

// Only the write side is shut down at the end, so the daemon's own byte can still come back on
// this socket.
void send_proceed(int socket, int log) {
    OneByteMessage word;
    word.byte = kProceedByte;
    cmsghdr* header = CMSG_FIRSTHDR(&word.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &log, sizeof(int));
    while (::sendmsg(socket, &word.message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    ::shutdown(socket, SHUT_WR);
}

bool starter_lets_start() {
    if (!started_by_client()) return true;
    OneByteMessage word;
    ssize_t count = 0;
    do {
        count = ::recvmsg(STDIN_FILENO, &word.message, MSG_CMSG_CLOEXEC);
    } while (count < 0 && errno == EINTR);
    // A count of 0 is the end of the input: the start was withdrawn.
    if (count != 1 || word.byte != kProceedByte) return false;
    // Null when the byte came without a descriptor; the start still goes ahead, with output left
    // where it was.
    const cmsghdr* header = CMSG_FIRSTHDR(&word.message);
    if (header != nullptr && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
        int log = -1;
        std::memcpy(&log, CMSG_DATA(header), sizeof log);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::close(log);
    }
    return true;
}

void tell_starter_serving() {
    // Also ends a repeated call, once standard input has become /dev/null.
    if (!started_by_client()) return;
    // A starter that stopped waiting is no failure of the daemon's.
    (void)::send(STDIN_FILENO, &kServingByte, 1, MSG_NOSIGNAL);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0) return;
    ::dup2(nothing, STDIN_FILENO);
    ::close(nothing);
}

}  // namespace quenlatch_daemon
