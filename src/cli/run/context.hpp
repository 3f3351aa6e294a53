#pragma once

// What one run of the program holds while a command arm runs: the resolved
// workspace directory, the passphrase read from standard input, and the
// daemon client built from copies of both.

#include <filesystem>
#include <optional>
#include <string>

#include "daemon/client/client.hpp"
#include "daemon/secret_text.hpp"
#include "protocol/protocol_error.hpp"

namespace olto_drive {

struct RunContext {
    std::filesystem::path workspace;  // absolute
    std::optional<quenlatch_daemon::SecretText> passphrase;
    quenlatch_daemon::Client client;
};

// An arm's answer: the JSON document it prints, two-space indented, without
// the final line feed. An arm that prints nothing of its own (`daemon`)
// answers the empty text.
using ArmResult = quenlatch_protocol::Result<std::string>;

// A failed command prints its error's message as it is. The command line's
// own errors carry their final text ("HOME is not set"); an error of the
// daemon or the store passes through here once, so that the user reads its
// display text ("invalid request: ...").
inline quenlatch_protocol::ProtocolError shown(const quenlatch_protocol::ProtocolError& error) {
    return {error.kind(), error.to_string()};
}

}  // namespace olto_drive
