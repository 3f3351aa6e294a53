/*
 * Picks the file or the keyring for the local-owner credential by a pure rule, then feeds that
 * rule from this process. The environment variable is read first, the credential file is looked
 * for only when the variable is unset, and the keyring goes in as a callback so that it is asked
 * last or not at all. Its answer is kept for the life of the process, while the variable and the
 * file are looked at again on each call, so the choice can change once a file appears.
 */
#include "daemon/auth/store_choice.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "crypto/secure.hpp"
#include "daemon/auth/auth_store.hpp"

namespace quenlatch_daemon::auth {

namespace status = quenlatch_platform::secret_status;

std::string_view credential_store_name(CredentialStore store) {
    return store == CredentialStore::File ? kFileStoreName : kKeyringStoreName;
}

CredentialStore choose_credential_store(std::optional<std::string_view> auth_file, bool credential_file_present,
                                        const std::function<bool()>& keyring_usable) {
    // A set variable outranks the file's presence: " FALSE " becomes "false" and goes on to the
    // keyring question, while a blank value or "1" picks the file.
    if (auth_file) {
        std::string value(*auth_file);
        const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
        value.erase(value.begin(), std::find_if_not(value.begin(), value.end(), is_space));
        value.erase(std::find_if_not(value.rbegin(), value.rend(), is_space).base(), value.end());
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
        if (value != "0" && value != "false") return CredentialStore::File;
    } else if (credential_file_present) {
        return CredentialStore::File;
    }
    return keyring_usable() ? CredentialStore::Keyring : CredentialStore::File;
}

bool keyring_usable(quenlatch_platform::SecretStore& keyring) {
    quenlatch_platform::SecretLookup lookup = keyring.find(kCredentialService, kCredentialAccount);
    // The lookup can carry the secret itself; only its status is needed, so the data is wiped
    // before any return.
    quenlatch_crypto::wipe(lookup.data);
    switch (lookup.status) {
        case status::kSuccess: return true;
        // A service is there, locked or behind a dismissed prompt; it is
        // usable only where it can store, which needs a default collection.
        case status::kItemNotFound:
        case status::kInteractionNotAllowed:
        case status::kUserCanceled: return keyring.default_collection() == status::kSuccess;
        default: return false;
    }
}

bool keychain_available() {
    static const bool available = keyring_usable(quenlatch_platform::secret_service_store());
    return available;
}

namespace {

// Anything at the credential file's place counts: the file store then says
// what is wrong with it, instead of the keyring being asked.
bool credential_file_present() {
    const auto path = credential_file_path();
    struct stat status {};
    // lstat does not follow links, so even a dangling symlink counts as present.
    return path && ::lstat(path->c_str(), &status) == 0;
}

}  // namespace

CredentialStore credential_store_in_use() {
    const char* auth_file = std::getenv("OLTO_DRIVE_AUTH_FILE");
    return choose_credential_store(auth_file != nullptr ? std::optional<std::string_view>(auth_file) : std::nullopt,
                                   auth_file == nullptr && credential_file_present(), keychain_available);
}

bool use_file_credential_store() { return credential_store_in_use() == CredentialStore::File; }

std::string_view credential_store_name_in_use() { return credential_store_name(credential_store_in_use()); }

}  // namespace quenlatch_daemon::auth
