#pragma once

// The local-owner credential: one secret per user that proves a client acts
// for the person who owns the machine's workspaces. It lives in the user's
// keyring or in the owner-only file "~/.config/olto-drive/local-owner".

#include <filesystem>
#include <optional>
#include <string_view>

#include "daemon/auth/store_choice.hpp"
#include "daemon/secret_text.hpp"
#include "platform/secret_store.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::auth {

using quenlatch_protocol::Result;

inline constexpr std::string_view kCredentialService = "com.olto-drive.local-owner";
inline constexpr std::string_view kCredentialAccount = "local-owner";
inline constexpr std::size_t kMinCredentialBytes = 12;

inline constexpr std::string_view kNotAuthorized =
    "local owner is not authorized; run olto-drive auth login --passphrase-stdin";
inline constexpr std::string_view kInvalidPassphrase = "invalid local authorization passphrase";

// Where the credential is kept: the store and, for the keyring, which one.
struct CredentialLocation {
    CredentialStore store = CredentialStore::File;
    quenlatch_platform::SecretStore* keyring = nullptr;

    // The store this process uses now, over the user's Secret Service.
    static CredentialLocation in_use();
    // The keyring when the rule picks it; none means the owner-only files.
    quenlatch_platform::SecretStore* chosen_keyring() const {
        return store == CredentialStore::Keyring ? keyring : nullptr;
    }
};

// ".config/olto-drive/local-owner" under the home directory.
Result<std::filesystem::path> credential_file_path();

class AuthStore {
public:
    explicit AuthStore(std::optional<SecretText> passphrase = std::nullopt,
                       CredentialLocation location = CredentialLocation::in_use())
        : passphrase_(std::move(passphrase)), location_(location) {}

    // The presented passphrase (at least 12 bytes) or, without one, the stored credential.
    Result<SecretText> authorize() const;
    // Succeeds only when `presented` equals the stored credential (compared in
    // constant time); both are wiped either way.
    Result<void> authorize_presented(SecretText presented) const;
    bool is_authenticated() const;
    // Stores the passphrase as the credential.
    Result<void> login() const;
    Result<void> logout() const;
    // Makes sure a credential is stored: creates a random one only when none
    // is stored; a stored one that cannot be read is reported, never replaced.
    Result<void> authorize_local_app() const;
    Result<void> authorize_private_app() const;

    CredentialStore store() const { return location_.store; }

private:
    // The stored credential; none only when nothing is stored at all.
    Result<std::optional<SecretText>> read_stored() const;
    Result<std::optional<SecretText>> read_file() const;
    Result<std::optional<SecretText>> read_keyring() const;
    Result<void> store_credential(std::string_view credential) const;

    std::optional<SecretText> passphrase_;
    CredentialLocation location_;
};

}  // namespace quenlatch_daemon::auth
