#pragma once

// The object-store settings ("r2.json") and access credentials of one
// workspace. Secrets never go into the settings file: they are kept in the
// user's keyring when one answers, else sealed under the workspace's keys in
// the owner-only file "r2-credentials.json"; without either, they come from
// the environment.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/secret_store.hpp"
#include "protocol/protocol_error.hpp"
#include "store/cloud/r2_client.hpp"
#include "store/cloud/r2_config.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::cloud {

inline constexpr std::string_view kConfigFileName = "r2.json";
inline constexpr std::string_view kCredentialFileName = "r2-credentials.json";
inline constexpr std::string_view kCredentialService = "com.olto-drive.r2";
inline constexpr const char* kAccessKeyIdVariable = "OLTO_DRIVE_R2_ACCESS_KEY_ID";

// Validates, then replaces "r2.json" (mode 0600).
quenlatch_protocol::Result<void> configure(const std::filesystem::path& workspace_directory, const R2Config& config);
quenlatch_protocol::Result<R2Config> read_config(const std::filesystem::path& workspace_directory);
// "r2.json" exists as a regular file (a link to one counts).
bool configured(const std::filesystem::path& workspace_directory);

// Non-empty, single-line, at most 512 and 1024 bytes; used unchanged.
quenlatch_protocol::Result<R2Credentials> validate_credentials(std::string_view access_key_id,
                                                               std::string_view secret_access_key);

// Where one workspace's credentials are kept: `keyring` when the caller found
// one that answers, else the sealed file.
class R2CredentialStore {
public:
    R2CredentialStore(const quenlatch_store::sqlite::Workspace& workspace, quenlatch_platform::SecretStore* keyring)
        : workspace_(workspace), keyring_(keyring) {}

    quenlatch_protocol::Result<void> store(std::string_view access_key_id, std::string_view secret_access_key) const;
    // Nothing when none are stored; a damaged record is an error, never skipped.
    quenlatch_protocol::Result<std::optional<R2Credentials>> stored() const;

private:
    const quenlatch_store::sqlite::Workspace& workspace_;
    quenlatch_platform::SecretStore* keyring_;
};

// The client of the workspace's settings: stored credentials first, else the environment.
quenlatch_protocol::Result<R2Client> client_from_workspace(const quenlatch_store::sqlite::Workspace& workspace,
                                                           quenlatch_platform::SecretStore* keyring);

}  // namespace quenlatch_store::cloud
