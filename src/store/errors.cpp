/*
 * Wraps the database's message text, copied unchanged, in an internal protocol error.
 */
#include "store/errors.hpp"

#include <string>

namespace quenlatch_store {

quenlatch_protocol::ProtocolError db_error(std::string_view database_message) {
    return quenlatch_protocol::ProtocolError::internal(std::string(database_message));
}

}  // namespace quenlatch_store
