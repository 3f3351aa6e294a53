#pragma once

// How a client starts a daemon: it makes the daemon's standard input a
// socket. The daemon loads, then waits there for the client's word before it
// claims the workspace, so that the client checks the workspace while the
// program starts. The word carries the log the daemon writes to from then
// on; input that ends without it means the client withdrew the start, and
// nothing was claimed or logged. Once its socket listens and its workspace
// is open, the daemon writes one byte back there. The client connects at
// once instead of polling; a socket that ends without the byte means the
// daemon exited.

namespace quenlatch_daemon {

inline constexpr char kProceedByte = '+';
inline constexpr char kServingByte = '+';

// The starter's word on `socket`, with the descriptor of the daemon's log;
// the daemon's input ends after it. A daemon already gone says so by its
// exit, so a failed send is left to the wait for its start.
void send_proceed(int socket, int log);

// Waits for the starter's word when standard input is a socket, and points
// standard output and error at the log it carries: false when the input
// ended without it. True at once otherwise (a daemon run by hand).
bool starter_lets_start();

// Writes the byte when standard input is a socket, then points standard
// input at /dev/null; does nothing otherwise (a daemon run by hand).
void tell_starter_serving();

}  // namespace quenlatch_daemon
