/*
 * Renders a ProtocolError for users, for programs and for debugging, and builds one from an errno
 * value. The prefix, code and name tables are indexed by the kind's numeric value, so their
 * entries must stay in the order of the enumerators.
 */
#include "protocol_error.hpp"

#include <cstring>

#include "protocol/json/errors.hpp"

namespace quenlatch_protocol {

std::string ProtocolError::to_string() const {
    std::string text(kErrorPrefixes[static_cast<std::size_t>(kind_)]);
    text += message_;
    return text;
}

std::string_view ProtocolError::code() const { return kErrorCodes[static_cast<std::size_t>(kind_)]; }

std::string ProtocolError::debug(bool alternate) const {
    std::string out(kErrorKindNames[static_cast<std::size_t>(kind_)]);
    if (alternate) {
        out += "(\n    " + json::quoted(message_) + ",\n)";
    } else {
        out += "(" + json::quoted(message_) + ")";
    }
    return out;
}

ProtocolError from_errno(int error_number, std::string_view context) {
    std::string message(context);
    // An empty context adds no colon; with context open, ENOENT on Linux ends in (os error 2).
    if (!message.empty()) message += ": ";
    message += std::strerror(error_number);
    message += " (os error " + std::to_string(error_number) + ")";
    return ProtocolError::unavailable(std::move(message));
}

}  // namespace quenlatch_protocol
