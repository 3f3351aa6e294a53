#pragma once

// The JSON documents a command prints: two spaces per level, members of a
// record in declaration order, objects the command line assembles itself with
// their keys in ascending byte order.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "protocol/daemon/response.hpp"
#include "protocol/json/codec.hpp"

namespace olto_drive {

// A record (an `UploadReceipt`, a `GcReport`, ...) on its own.
template <class Record>
std::string print(const Record& record) {
    return quenlatch_protocol::json::to_indented(record);
}

// An object the command line assembled; records placed in it are written
// with `quenlatch_protocol::json::to_value`, so their keys are sorted too.
std::string print_object(const nlohmann::json& object);

// A daemon reply whole: {"type": ..., "data": ...}.
std::string print_response(const quenlatch_protocol::Response& response);

// The document and one line feed on standard output. A closed output is not
// an error the command can report, so it is ignored.
void write_document(std::string_view document);

}  // namespace olto_drive
