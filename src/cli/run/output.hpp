#pragma once

// The JSON documents a command prints: two spaces per level, members of a
// record in declaration order, objects the command line assembles itself with
// their keys in ascending byte order.

#include <optional>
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

// Puts /dev/null on whichever of the descriptors 0 to 2 the program was
// started without, so that no file the command opens takes their place; a
// missing standard output is remembered and every write to it fails.
void hold_standard_streams();

// Bytes on standard output, every one of them, or the reason they are not
// there: "write standard output: " and the system's text.
quenlatch_protocol::Result<void> write_standard_output(std::string_view bytes);

// The document and one line feed on standard output; taken whole, so that a
// large one is not copied to gain its line feed.
quenlatch_protocol::Result<void> write_document(std::string document);

// A document printed although the command fails with `failure` (when there
// is one): the document says what failed. Gives back the document otherwise.
quenlatch_protocol::Result<std::string> printed_unless(std::string document,
                                                      const std::optional<quenlatch_protocol::ProtocolError>& failure);

// Closes standard output, the last place a failed write can show (a file
// on a network file system reports it only here).
quenlatch_protocol::Result<void> close_standard_output();

}  // namespace olto_drive
