#pragma once

// Key providers keep a workspace's keys between runs: a 0600 key file, the
// user's keyring (the platform's SecretStore), or a file sealed under a key
// derived with Argon2id from a passphrase.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "crypto/keys/workspace_keys.hpp"
#include "platform/secret_store.hpp"

namespace quenlatch_crypto::keys {

// The keychain item's service.
inline constexpr std::string_view kKeychainService = "com.quenlatch.workspace";
inline constexpr std::size_t kMinPassphraseBytes = 12;

class KeyProvider {
public:
    virtual ~KeyProvider() = default;
    virtual std::string_view name() const = 0;
    // The keys of a workspace; new ones are made and stored only when `load` answers NotFound.
    virtual Result<WorkspaceKeys> load_or_create(std::string_view workspace_id) = 0;
    virtual Result<WorkspaceKeys> load(std::string_view workspace_id) = 0;
};

class FileKeyProvider final : public KeyProvider {
public:
    explicit FileKeyProvider(std::filesystem::path keys_dir) : keys_dir_(std::move(keys_dir)) {}
    std::string_view name() const override { return kFileProviderName; }
    Result<WorkspaceKeys> load_or_create(std::string_view workspace_id) override;
    Result<WorkspaceKeys> load(std::string_view workspace_id) override;
    static std::filesystem::path path(const std::filesystem::path& keys_dir, std::string_view workspace_id);

private:
    std::filesystem::path keys_dir_;
};

class KeychainProvider final : public KeyProvider {
public:
    explicit KeychainProvider(quenlatch_platform::SecretStore& store = quenlatch_platform::secret_service_store())
        : store_(store) {}
    std::string_view name() const override { return kKeychainProviderName; }
    Result<WorkspaceKeys> load_or_create(std::string_view workspace_id) override;
    Result<WorkspaceKeys> load(std::string_view workspace_id) override;

private:
    quenlatch_platform::SecretStore& store_;
};

class PassphraseProvider final : public KeyProvider {
public:
    PassphraseProvider(std::filesystem::path keys_dir, std::string passphrase)
        : keys_dir_(std::move(keys_dir)), passphrase_(std::move(passphrase)) {}
    ~PassphraseProvider() override;
    PassphraseProvider(const PassphraseProvider&) = delete;
    PassphraseProvider& operator=(const PassphraseProvider&) = delete;

    std::string_view name() const override { return kPassphraseProviderName; }
    Result<WorkspaceKeys> load_or_create(std::string_view workspace_id) override;
    Result<WorkspaceKeys> load(std::string_view workspace_id) override;
    static std::filesystem::path path(const std::filesystem::path& keys_dir, std::string_view workspace_id);

private:
    std::filesystem::path keys_dir_;
    std::string passphrase_;
};

// The provider a user's word names: "file"/"0600-file", "keychain"/"macos-keychain",
// "passphrase"/"passphrase-argon2id"; answers the canonical name.
Result<std::string_view> provider_name_for(std::string_view word);

// Writes `keys` into the provider `word` names; answers the canonical name.
Result<std::string> store_workspace_keys(const std::filesystem::path& keys_dir, std::string_view workspace_id,
                                         const WorkspaceKeys& keys, std::string_view word,
                                         const std::optional<std::string>& passphrase, bool overwrite,
                                         quenlatch_platform::SecretStore& secret_store =
                                             quenlatch_platform::secret_service_store());

// Creates the directory and its missing parents, then sets its own mode to 0700.
Result<void> secure_directory(const std::filesystem::path& directory);

// Unavailable, with the error's display text ("... (os error N)").
quenlatch_protocol::ProtocolError io_error(const std::error_code& error);

}  // namespace quenlatch_crypto::keys
