#pragma once

// Requests to a workspace's daemon: reach it (starting it when none answers,
// except for `shutdown`), hand-shake, then send commands and read their
// replies, one at a time, on the one connection.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/runtime.hpp"
#include "daemon/secret_text.hpp"
#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"

namespace quenlatch_daemon {

struct ClientOptions {
    // The program started as the daemon; the running program's own when absent.
    std::optional<std::filesystem::path> daemon_program;
    // Longest wait for a daemon's answer to the handshake, and to a command
    // that should be quick (`status`, `shutdown` and the like): a daemon
    // stopped or hung fails the request instead of holding it for ever.
    std::chrono::steady_clock::duration handshake_limit = std::chrono::seconds(10);
    std::chrono::steady_clock::duration quick_reply_limit = std::chrono::seconds(30);
};

// Both operations take their arguments by value: a coroutine starts later
// than the call that makes it, after the caller's temporaries are gone.

// A connection on which the handshake has succeeded. `allow_start` lets it
// start a daemon when none answers.
Task<quenlatch_protocol::Result<UnixSocket>> connect(std::filesystem::path workspace,
                                                     std::optional<SecretText> passphrase, bool allow_start,
                                                     ClientOptions options = {});
// The workspace's id as the handshakes name it: read (`identify_workspace`)
// when first needed, then kept, so that a daemon that must be started starts
// while it is read.
using WorkspaceId = std::shared_ptr<std::optional<std::string>>;
// The same, keeping the id it read (or was given) in `workspace_id`.
Task<quenlatch_protocol::Result<UnixSocket>> connect_identified(std::filesystem::path workspace,
                                                                WorkspaceId workspace_id,
                                                                std::optional<SecretText> passphrase,
                                                                bool allow_start, ClientOptions options);

// One command on an admitted connection and its reply. A connection that
// failed under it is closed; one that answered an error frame stays open.
Task<quenlatch_protocol::Result<quenlatch_protocol::Response>> exchange(UnixSocket& socket,
                                                                        const quenlatch_protocol::Command& command);

// `exchange`, the reply's body left unread.
Task<quenlatch_protocol::Result<std::string>> exchange_body(UnixSocket& socket,
                                                           const quenlatch_protocol::Command& command);

// Takes a printed reply's text piece by piece, in order; a failure ends the
// reading (and closes the connection, the rest of the reply unread).
using PrintedPieces = std::function<quenlatch_protocol::Result<void>(std::string_view)>;

// `exchange_body`, except that a reply laid out as printed (`printed_reply`)
// goes to `print` (when given) in pieces as it arrives, none of it kept: the
// answer is then empty. Such a reply comes in frames that an empty one ends;
// an error frame among them (the daemon failed partway) is answered as the
// body. Any other body is answered whole.
Task<quenlatch_protocol::Result<std::optional<std::string>>> exchange_printing(
    UnixSocket& socket, const quenlatch_protocol::Command& command, const PrintedPieces* print);

// `exchange` and `exchange_body`, with the command's time limit when it should
// be quick: one not answered in time fails and closes the connection.
Task<quenlatch_protocol::Result<quenlatch_protocol::Response>> exchange_in_time(
    UnixSocket& socket, const quenlatch_protocol::Command& command, std::chrono::steady_clock::duration quick_limit);
Task<quenlatch_protocol::Result<std::string>> exchange_body_in_time(
    UnixSocket& socket, const quenlatch_protocol::Command& command, std::chrono::steady_clock::duration quick_limit);

// Whether the daemon refused the command because it was stopping: it did
// not read it, and the next daemon may be sent it. Told from the request's
// error, or from the reply's body.
bool refused_while_stopping(const quenlatch_protocol::ProtocolError& error);
bool refused_while_stopping(std::string_view body);

// Whether a reply's body is laid out as the command line prints it (the
// first frame of the answer to a `list` that asked for it): a compact body
// never breaks the line after its opening brace.
bool printed_reply(std::string_view body);

// The two halves of `exchange`, for a caller that sends the next command
// before it reads the reply to the last. A reply that cannot be read closes
// the connection.
Task<quenlatch_protocol::Result<void>> send_command(UnixSocket& socket, const quenlatch_protocol::Command& command);
Task<quenlatch_protocol::Result<quenlatch_protocol::Response>> receive_reply(UnixSocket& socket);

// One command on a connection of its own. `shutdown` succeeds only once no
// daemon holds the workspace's lock: at once when none answers and none holds
// it, or after the daemon it reached (or, when it cannot be asked, signalled)
// has let the lock go.
Task<quenlatch_protocol::Result<quenlatch_protocol::Response>> request(std::filesystem::path workspace,
                                                                       std::optional<SecretText> passphrase,
                                                                       quenlatch_protocol::Command command,
                                                                       ClientOptions options = {});

// The reply frame's body read back: a `Response`, or the error frame as
// Unavailable "<code>: <message>".
quenlatch_protocol::Result<quenlatch_protocol::Response> read_reply(std::string_view body);

}  // namespace quenlatch_daemon
