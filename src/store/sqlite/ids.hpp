#pragma once

#include <string>

#include "protocol/protocol_error.hpp"

namespace quenlatch_store::sqlite {

// A random version-4 UUID: 36 lower-case characters with hyphens.
// Unavailable "randomness unavailable: ..." when the system has no randomness.
quenlatch_protocol::Result<std::string> random_uuid();

}  // namespace quenlatch_store::sqlite
