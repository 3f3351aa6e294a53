#pragma once

// The store's conversions of underlying failures into the protocol error.

#include <string_view>

#include "crypto/keys/key_provider.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store {

// Internal, carrying the database's own text of the failure.
quenlatch_protocol::ProtocolError db_error(std::string_view database_message);

}  // namespace quenlatch_store

namespace quenlatch_store::sqlite {

// Unavailable, carrying the system's text of a file-system failure.
using quenlatch_crypto::keys::io_error;

}  // namespace quenlatch_store::sqlite
