#include "daemon/client/handshake.hpp"

#include "daemon/auth/auth_store.hpp"
#include "daemon/errors.hpp"
#include "daemon/ipc/frame.hpp"
#include "daemon/ipc/records.hpp"
#include "store/sqlite/connection.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_daemon {

namespace fs = std::filesystem;
namespace json = quenlatch_protocol::json;
using quenlatch_store::sqlite::Workspace;

namespace {

// The compact handshake, in a buffer large enough that writing it never
// reallocates (and so never leaves a copy of the secret behind).
SecretText handshake_body(ipc::Handshake handshake) {
    std::string body;
    body.reserve(128 + handshake.client.size() + 6 * (handshake.workspace_id.size() + handshake.authorization.size()));
    json::append_compact(body, handshake);
    return SecretText(std::move(body));
}

// A refusal the daemon sent in place of its answer: "unauthorized" is the
// caller's to fix and is not retried; other codes may pass once it restarts.
ProtocolError refusal(const ipc::ErrorResponse& refused) {
    std::string message = refused.code + ": " + refused.message;
    if (refused.code == ipc::codes::kUnauthorized) return ProtocolError::permission(std::move(message));
    return ProtocolError::unavailable(std::move(message));
}

Result<void> check_answer(std::string_view body) {
    auto answer = json::from_text<ipc::HandshakeResponse>(body);
    if (!answer) {
        if (auto refused = json::from_text<ipc::ErrorResponse>(body)) return fail(refusal(*refused));
        return fail(ProtocolError::invalid("invalid IPC frame: " + answer.error().message()));
    }
    if (answer->protocol_version != ipc::kProtocolVersion || answer->schema_version != ipc::kSchemaVersion)
        return fail(ProtocolError::unavailable("daemon protocol/schema mismatch; restart the idle daemon"));
    return {};
}

Task<Result<void>> exchange(UnixSocket& socket, const std::string& workspace_id,
                            const std::optional<SecretText>& passphrase) {
    auto authorization = auth::AuthStore(copy_of(passphrase)).authorize();
    if (!authorization) co_return fail(std::move(authorization).error());
    {
        const SecretText body =
            handshake_body(ipc::Handshake{ipc::kProtocolVersion, ipc::kSchemaVersion, std::string(ipc::kClientName),
                                          workspace_id, std::move(*authorization)});
        if (auto sent = co_await ipc::write_frame(socket, body.view()); !sent) co_return sent;
    }
    auto answer = co_await ipc::read_frame(socket);
    if (!answer) co_return fail(std::move(answer).error());
    co_return check_answer(*answer);
}

}  // namespace

Result<void> check_custody_without_passphrase(const fs::path& workspace) {
    QL_TRY(const bool requires_passphrase, Workspace::requires_passphrase(workspace));
    if (requires_passphrase)
        return fail(ProtocolError::invalid("workspace requires passphrase custody; supply --passphrase-stdin and retry"));
    return {};
}

namespace {

bool has_database(const fs::path& workspace) {
    std::error_code error;
    return fs::exists(workspace / quenlatch_store::sqlite::kDatabaseFileName, error);
}

}  // namespace

Result<std::string> served_workspace_id(const fs::path& workspace, const std::optional<SecretText>& passphrase) {
    if (passphrase) return identify_workspace(workspace, passphrase);
    if (!has_database(workspace)) return std::string();
    return Workspace::stored_id(workspace);
}

Result<std::string> identify_to_start(const fs::path& workspace) {
    if (!has_database(workspace)) return std::string();
    auto identity = Workspace::open_identity(workspace, std::nullopt);
    if (identity) return std::move(identity->id);  // the keys are wiped with the identity
    if (identity.error().kind() == quenlatch_protocol::ErrorKind::Invalid)
        QL_CHECK(check_custody_without_passphrase(workspace));
    return fail(std::move(identity).error());
}

Result<std::string> identify_workspace(const fs::path& workspace, const std::optional<SecretText>& passphrase) {
    if (!has_database(workspace)) return std::string();
    std::optional<std::string> copy;
    if (passphrase) copy.emplace(passphrase->view());
    auto identity = Workspace::open_identity(workspace, std::move(copy));
    if (!identity) {
        // Asked only on this path, so that a request opens the database once.
        // Keys under a passphrase that was not given are held only by a
        // running daemon, which serves the owner's credential: the id is
        // read without them.
        if (!passphrase && identity.error().kind() == quenlatch_protocol::ErrorKind::Invalid) {
            QL_TRY(const bool requires_passphrase, Workspace::requires_passphrase(workspace));
            if (requires_passphrase) return Workspace::stored_id(workspace);
        }
        return fail(std::move(identity).error());
    }
    return std::move(identity->id);  // the keys are wiped with the identity
}

Task<Result<void>> handshake(UnixSocket& socket, const std::string& workspace_id,
                             const std::optional<SecretText>& passphrase) {
    auto outcome = co_await exchange(socket, workspace_id, passphrase);
    if (!outcome) {
        boost::system::error_code ignored;
        socket.close(ignored);
    }
    co_return outcome;
}

}  // namespace quenlatch_daemon
