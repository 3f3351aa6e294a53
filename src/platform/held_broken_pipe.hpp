#pragma once

// SIGPIPE held back on the calling thread while it writes to a pipe whose
// reader may be gone, so that the write fails with EPIPE instead of ending
// the process; a signal raised meanwhile is taken before the mask is restored.

#include <signal.h>

namespace quenlatch_platform {

class HeldBrokenPipe {
public:
    HeldBrokenPipe();
    ~HeldBrokenPipe();
    HeldBrokenPipe(const HeldBrokenPipe&) = delete;
    HeldBrokenPipe& operator=(const HeldBrokenPipe&) = delete;

private:
    sigset_t previous_;
};

}  // namespace quenlatch_platform
