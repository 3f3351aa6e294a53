#pragma once

// The JSON texts the store keeps in its columns, written and read through
// the records' own codecs.

#include <string>
#include <string_view>

#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

// Compact JSON; the writer cannot fail for the records the store keeps.
template <class T>
std::string json(const T& record) {
    return quenlatch_protocol::json::to_compact(record);
}

quenlatch_protocol::ProtocolError stored_json_invalid(const quenlatch_protocol::ProtocolError& reader_error);

// Integrity "stored JSON invalid: {}" with the reader's message.
template <class T>
quenlatch_protocol::Result<T> from_json(std::string_view text) {
    auto record = quenlatch_protocol::json::from_text<T>(text);
    if (!record) return quenlatch_protocol::fail(stored_json_invalid(record.error()));
    return record;
}

template <class T>
quenlatch_protocol::Result<T> from_json_bytes(ByteView bytes) {
    return from_json<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace quenlatch_store::sqlite
