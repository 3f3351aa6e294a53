/*
 * Wraps a JSON reader's error as an Integrity error that keeps the reader's message.
 */
#include "store/sqlite/json.hpp"

namespace quenlatch_store::sqlite {

quenlatch_protocol::ProtocolError stored_json_invalid(const quenlatch_protocol::ProtocolError& reader_error) {
    return quenlatch_protocol::ProtocolError::integrity("stored JSON invalid: " + reader_error.message());
}

}  // namespace quenlatch_store::sqlite
