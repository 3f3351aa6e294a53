#pragma once

// SipHash-1-3 with a 64-bit result under the all-zero key: the hash socket
// names are made from. Computed here rather than fetched from OpenSSL, whose
// first fetch builds its table of algorithm names (about a million
// instructions) before a client can start a daemon.

#include <cstdint>
#include <string_view>

namespace quenlatch_daemon::ipc {

std::uint64_t siphash13(std::string_view bytes);

}  // namespace quenlatch_daemon::ipc
