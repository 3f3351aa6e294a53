#pragma once

// Which store keeps the local-owner credential. On macOS the choice rests on
// the program's code signature; Linux has none, so the keyring (the Secret
// Service) is chosen whenever a usable one answers, and the owner-only file
// when none does (no service, or one without a default collection, which
// cannot store), when `OLTO_DRIVE_AUTH_FILE` asks for the file, or when the
// file already holds the credential (then the keyring is not even asked: a
// command loads no keyring library).

#include <functional>
#include <optional>
#include <string_view>

#include "platform/secret_store.hpp"

namespace quenlatch_daemon::auth {

enum class CredentialStore { File, Keyring };

// The names `auth login` and `auth status` report as "provider".
inline constexpr std::string_view kFileStoreName = "0600-file";
inline constexpr std::string_view kKeyringStoreName = "secret-service-keyring";

std::string_view credential_store_name(CredentialStore store);

// The rule itself: `auth_file` is the value of `OLTO_DRIVE_AUTH_FILE` when it
// is set; `credential_file_present` whether the credential file exists;
// `keyring_usable` is asked only when the rule needs it.
CredentialStore choose_credential_store(std::optional<std::string_view> auth_file, bool credential_file_present,
                                        const std::function<bool()>& keyring_usable);

// Whether the keyring holds the credential, or answers and can store it.
bool keyring_usable(quenlatch_platform::SecretStore& keyring);

// `keyring_usable` for the user's Secret Service, asked once per process.
bool keychain_available();

// The rule applied to this process's environment and keyring.
CredentialStore credential_store_in_use();
bool use_file_credential_store();

// What `auth login` and `auth status` print as "provider": the store in use now.
std::string_view credential_store_name_in_use();

}  // namespace quenlatch_daemon::auth
