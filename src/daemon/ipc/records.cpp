/*
 * Words the daemon's refusal from its own version constants and turns a protocol error into a
 * frame without an operation id.
 */
#include "daemon/ipc/records.hpp"

namespace quenlatch_daemon::ipc {

std::string protocol_mismatch_message() {
    return "daemon supports protocol " + std::to_string(kProtocolVersion) + ", schema " +
           std::to_string(kSchemaVersion);
}

ErrorResponse error_response(const quenlatch_protocol::ProtocolError& error) {
    return ErrorResponse{std::string(error.code()), error.to_string(), std::nullopt};
}

}  // namespace quenlatch_daemon::ipc
