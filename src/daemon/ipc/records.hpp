#pragma once

// The three records that exist only on the daemon socket: the client's
// handshake, the daemon's answer to it, and the error frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "daemon/secret_text.hpp"
#include "protocol/json/codec.hpp"

namespace quenlatch_daemon::ipc {

inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::uint32_t kSchemaVersion = 1;
inline constexpr std::string_view kServerVersion = "0.2.0";
inline constexpr std::string_view kClientName = "olto-drive";

struct Handshake {
    std::uint32_t protocol_version = kProtocolVersion;
    std::uint32_t schema_version = kSchemaVersion;
    std::string client;
    std::string workspace_id;
    SecretText authorization;  // missing counts as empty; wiped when released
};

struct HandshakeResponse {
    std::uint32_t protocol_version = kProtocolVersion;
    std::uint32_t schema_version = kSchemaVersion;
    std::string server{kServerVersion};
};

struct ErrorResponse {
    std::string code;
    std::string message;
    std::optional<std::string> operation_id;
};

// The codes the daemon sends beyond the seven wire codes of the error kinds.
namespace codes {
inline constexpr std::string_view kUnauthorized = "unauthorized";
inline constexpr std::string_view kProtocolMismatch = "protocol_mismatch";
inline constexpr std::string_view kWorkspaceIdentityMismatch = "workspace_identity_mismatch";
// Sent in place of a reply by a daemon that is stopping: the command, if one
// was sent, was not read, and may be sent again to the next daemon.
inline constexpr std::string_view kDaemonStopping = "daemon_stopping";
}  // namespace codes

inline constexpr std::string_view kUnauthorizedMessage =
    "local owner authorization required; run olto-drive auth login --passphrase-stdin";
inline constexpr std::string_view kIdentityMismatchMessage =
    "daemon workspace identity does not match requested workspace; stop stale daemon before replacing its directory";
inline constexpr std::string_view kDaemonStoppingMessage = "the drive is stopping; send the command again";
std::string protocol_mismatch_message();

// The error frame of a failed command: its kind's wire code and its display text.
ErrorResponse error_response(const quenlatch_protocol::ProtocolError& error);

}  // namespace quenlatch_daemon::ipc

namespace quenlatch_protocol::json {

template <>
struct Codec<quenlatch_daemon::SecretText> {
    template <class W>
    static void write(W& w, const quenlatch_daemon::SecretText& value) {
        w.string(value.view());
    }
    static Result<quenlatch_daemon::SecretText> read(const Value& v) {
        if (!v.is_string()) return fail(v.invalid_type("a string"));
        return quenlatch_daemon::SecretText(std::string(v.string()));
    }
};

template <>
struct Schema<quenlatch_daemon::ipc::Handshake> {
    using T = quenlatch_daemon::ipc::Handshake;
    static constexpr std::string_view name = "Handshake";
    static constexpr auto fields = Fields{
        field("protocol_version", &T::protocol_version),
        field("schema_version", &T::schema_version),
        field("client", &T::client),
        field("workspace_id", &T::workspace_id),
        field("authorization", &T::authorization).with_default(),
    };
};

template <>
struct Schema<quenlatch_daemon::ipc::HandshakeResponse> {
    using T = quenlatch_daemon::ipc::HandshakeResponse;
    static constexpr std::string_view name = "HandshakeResponse";
    static constexpr auto fields = Fields{
        field("protocol_version", &T::protocol_version),
        field("schema_version", &T::schema_version),
        field("server", &T::server),
    };
};

template <>
struct Schema<quenlatch_daemon::ipc::ErrorResponse> {
    using T = quenlatch_daemon::ipc::ErrorResponse;
    static constexpr std::string_view name = "ErrorResponse";
    static constexpr auto fields = Fields{
        field("code", &T::code),
        field("message", &T::message),
        field("operation_id", &T::operation_id),
    };
};

}  // namespace quenlatch_protocol::json
