#pragma once

// The workspace's current cloud snapshot: only its clear header is looked at.

#include <optional>
#include <string_view>

#include "platform/secret_store.hpp"
#include "store/cloud/r2_client.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::cloud {

// Conflict "encrypted cloud snapshot belongs to another workspace" unless the ids match.
quenlatch_protocol::Result<void> require_same_workspace(const backup::ExportManifest& manifest,
                                                        std::string_view workspace_id);

// The snapshot of this workspace's bucket, or nothing; one of another workspace is refused.
quenlatch_protocol::Result<std::optional<backup::EncryptedExport>> snapshot(const sqlite::Workspace& workspace,
                                                                            quenlatch_platform::SecretStore* keyring);

}  // namespace quenlatch_store::cloud
