/*
 * Fetches and parses the bucket's current snapshot. R2Client::snapshot() returns whatever
 * container is there; the free snapshot() builds the client from the workspace's settings and adds
 * the workspace check, which users of the method have to make themselves.
 */
#include "store/cloud/snapshot.hpp"

#include "protocol/json/codec.hpp"
#include "store/cloud/r2_settings.hpp"

namespace quenlatch_store::cloud {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

Result<std::optional<RemoteSnapshot>> R2Client::snapshot() const {
    QL_TRY(auto response, request("GET", R2Object::manifest()));
    // Handled before expect(), which is told to accept only 200: a bucket without a snapshot is a
    // normal, empty result.
    if (response.status == 404) return std::nullopt;
    QL_TRY(auto accepted, expect(std::move(response), {200}));
    auto container = quenlatch_protocol::json::from_text<backup::EncryptedExport>(accepted.body);
    if (!container)
        return fail(ProtocolError::integrity("invalid encrypted cloud snapshot: " + container.error().message()));
    return RemoteSnapshot{std::move(*container), std::move(accepted.etag)};
}

Result<void> require_same_workspace(const backup::ExportManifest& manifest, std::string_view workspace_id) {
    if (manifest.workspace_id != workspace_id)
        return fail(ProtocolError::conflict("encrypted cloud snapshot belongs to another workspace"));
    return {};
}

Result<std::optional<backup::EncryptedExport>> snapshot(const sqlite::Workspace& workspace,
                                                        quenlatch_platform::SecretStore* keyring) {
    QL_TRY(const R2Client client, client_from_workspace(workspace, keyring));
    QL_TRY(auto current, client.snapshot());
    if (!current) return std::nullopt;
    // Comes before the container is handed out, so another workspace's snapshot ends as a conflict
    // error.
    QL_CHECK(require_same_workspace(current->container.manifest, workspace.id()));
    return std::move(current->container);
}

}  // namespace quenlatch_store::cloud
