#pragma once

// How a daemon a client started tells it that it serves: the client made the
// daemon's standard input a socket, and the daemon writes one byte there
// once its socket listens and its workspace is open. The client connects at
// once instead of polling; a socket that ends without the byte means the
// daemon exited.

namespace quenlatch_daemon {

inline constexpr char kServingByte = '+';

// Writes the byte when standard input is a socket, then points standard
// input at /dev/null; does nothing otherwise (a daemon run by hand).
void tell_starter_serving();

}  // namespace quenlatch_daemon
