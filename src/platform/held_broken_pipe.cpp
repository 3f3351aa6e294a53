/*
 * Blocks SIGPIPE in the constructor and restores the saved mask in the destructor. Masks belong to
 * a thread, so both must run on the same one.
 */
#include "platform/held_broken_pipe.hpp"

#include <pthread.h>

#include <ctime>

namespace quenlatch_platform {

namespace {

sigset_t broken_pipe_only() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    return pipe_only;
}

}  // namespace

HeldBrokenPipe::HeldBrokenPipe() {
    const sigset_t pipe_only = broken_pipe_only();
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_);
}

HeldBrokenPipe::~HeldBrokenPipe() {
    const sigset_t pipe_only = broken_pipe_only();
    const timespec immediately{0, 0};
    // The zero timeout takes a pending signal without waiting.
    while (sigtimedwait(&pipe_only, nullptr, &immediately) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace quenlatch_platform
