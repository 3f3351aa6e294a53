#pragma once

// The client's side of the first exchange on a connection: names the
// workspace, presents the local owner's credential, checks the versions.

#include <filesystem>
#include <optional>
#include <string>

#include "daemon/runtime.hpp"
#include "daemon/secret_text.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon {

// The id the handshake names: the workspace's, or empty when the directory
// holds no database. Opening it loads the keys, so a passphrase that does
// not open them fails here. A passphrase workspace without one is read
// without its keys: only a daemon already running can serve it
// (`identify_to_start` before a start).
quenlatch_protocol::Result<std::string> identify_workspace(const std::filesystem::path& workspace,
                                                           const std::optional<SecretText>& passphrase);

// Without a passphrase, while a daemon just started waits for the word to go
// on: the id, read with the keys opened, so that keys that do not open are
// reported here rather than by a daemon that exits, and a workspace whose
// keys are under a passphrase fails with the custody message. Empty when the
// directory holds no database (the daemon then says why it cannot start).
quenlatch_protocol::Result<std::string> identify_to_start(const std::filesystem::path& workspace);

// The id named to a daemon that already serves the workspace. It holds the
// keys, so without a passphrase they are not opened here (no key file read,
// no keyring asked): only the stored id is read.
quenlatch_protocol::Result<std::string> served_workspace_id(const std::filesystem::path& workspace,
                                                            const std::optional<SecretText>& passphrase);

// Without a passphrase, a workspace whose keys are under one fails with the
// custody message.
quenlatch_protocol::Result<void> check_custody_without_passphrase(const std::filesystem::path& workspace);

// Success leaves the connection ready for a command; on failure it is closed.
Task<quenlatch_protocol::Result<void>> handshake(UnixSocket& socket, const std::string& workspace_id,
                                                 const std::optional<SecretText>& passphrase);

}  // namespace quenlatch_daemon
