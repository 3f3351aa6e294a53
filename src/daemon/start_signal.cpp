#include "daemon/start_signal.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlatch_daemon {

void tell_starter_serving() {
    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) != 0 || !S_ISSOCK(input.st_mode)) return;
    // A starter that stopped waiting is no failure of the daemon's.
    (void)::send(STDIN_FILENO, &kServingByte, 1, MSG_NOSIGNAL);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0) return;
    ::dup2(nothing, STDIN_FILENO);
    ::close(nothing);
}

}  // namespace quenlatch_daemon
