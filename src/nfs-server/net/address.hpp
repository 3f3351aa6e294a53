#pragma once

// The listener's address text, "ip:port".

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/protocol_error.hpp"

namespace quenlatch_nfs::net {

// Splits at the first ":"; the address text is left for the bind to check.
quenlatch_protocol::Result<std::pair<std::string, std::uint16_t>> parse_address(std::string_view text);

}  // namespace quenlatch_nfs::net
