#include "protocol_error.hpp"

#include <cstdio>
#include <cstring>

namespace quenlatch_protocol {

std::string ProtocolError::to_string() const {
    std::string text(kErrorPrefixes[static_cast<std::size_t>(kind_)]);
    text += message_;
    return text;
}

std::string_view ProtocolError::code() const { return kErrorCodes[static_cast<std::size_t>(kind_)]; }

namespace {

// Escapes like a string literal in a debug dump: quotes, backslashes and control characters.
std::string quoted_literal(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buffer[12];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string ProtocolError::debug(bool alternate) const {
    std::string out(kErrorKindNames[static_cast<std::size_t>(kind_)]);
    if (alternate) {
        out += "(\n    " + quoted_literal(message_) + ",\n)";
    } else {
        out += "(" + quoted_literal(message_) + ")";
    }
    return out;
}

ProtocolError from_errno(int error_number, std::string_view context) {
    std::string message(context);
    if (!message.empty()) message += ": ";
    message += std::strerror(error_number);
    message += " (os error " + std::to_string(error_number) + ")";
    return ProtocolError::unavailable(std::move(message));
}

}  // namespace quenlatch_protocol
