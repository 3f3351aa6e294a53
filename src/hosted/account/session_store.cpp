/*
 * Keeps the signed-in account on this machine: a secret token in the keyring or an owner-only
 * file, and a readable profile beside it. The store choice is asked on each token operation, while
 * the profile is a file in both cases. A usable session needs both halves: the profile supplies
 * the expiry and the service address, the token store supplies the secret. Absence is reported as
 * an empty optional, apart from real failures, so callers can tell signed out from broken.
 */
#include "hosted/account/session_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "crypto/keys/key_files.hpp"
#include "hosted/file_read.hpp"
#include "platform/file_descriptor.hpp"
#include "protocol/utf8.hpp"
#include "store/gc/timestamps.hpp"

namespace quenlatch_daemon::account {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace secret_status = quenlatch_platform::secret_status;

namespace {

// The mask covers the group and other bits: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and
// fails.
bool owner_only_regular(const struct stat& status) { return S_ISREG(status.st_mode) && (status.st_mode & 077) == 0; }

ProtocolError not_private() { return ProtocolError::permission("account session must be a regular 0600 file"); }

std::string describe(quenlatch_platform::SecretStatus status) { return "error code " + std::to_string(status); }

// A file that is already gone counts as removed, so signing out twice succeeds.
Result<void> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(quenlatch_platform::errno_error(errno));
    return {};
}

}  // namespace

bool still_live(std::string_view expires_at) {
    const auto expiry = quenlatch_store::gc::parse_rfc3339(expires_at);
    return expiry && quenlatch_store::gc::instant_now() < *expiry;
}

Result<fs::path> AccountStore::config_dir() const {
    if (!home_) return fail(ProtocolError::unavailable("no home directory"));
    return *home_ / ".config/olto-drive";
}

// The two stores differ on bytes that are not UTF-8: the keyring branch reports no token, the file
// branch an error.
Result<std::optional<SecretText>> AccountStore::read_token() const {
    if (!use_file_store_()) {
        quenlatch_platform::SecretLookup lookup = keyring_->find(kSessionService, kSessionAccount);
        // The bytes move into SecretText before the status is looked at, so the early returns
        // below leave them in that type too.
        SecretText data(std::move(lookup.data));
        if (lookup.status == secret_status::kItemNotFound) return std::optional<SecretText>();
        if (lookup.status != secret_status::kSuccess)
            return fail(ProtocolError::unavailable(std::string(quenlatch_platform::kSecretStoreName) +
                                                   " refused to read the session (" +
                                                   describe(lookup.status) + ")"));
        if (!quenlatch_protocol::utf8::is_valid(data.view())) return std::optional<SecretText>();
        return std::optional<SecretText>(std::move(data));
    }
    QL_TRY(const fs::path directory, config_dir());
    const fs::path path = directory / kSessionFile;
    struct stat status {};
    // A path that cannot be examined reads as no stored token. lstat looks at a symbolic link
    // itself, which then fails the regular-file test.
    if (::lstat(path.c_str(), &status) != 0) return std::optional<SecretText>();
    if (!owner_only_regular(status)) return fail(not_private());
    // O_NOFOLLOW refuses a link put in place after the lstat, O_NONBLOCK keeps the open from
    // hanging on a FIFO, and O_CLOEXEC keeps the descriptor out of programs this process starts.
    quenlatch_platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return fail(quenlatch_platform::errno_error(errno));
    // The file read must be the file checked.
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !owner_only_regular(opened) || opened.st_ino != status.st_ino)
        return fail(not_private());
    QL_TRY(std::string bytes, quenlatch_platform::read_all(fd.get()));
    SecretText token(std::move(bytes));
    if (!quenlatch_protocol::utf8::is_valid(token.view()))
        return fail(ProtocolError::unavailable("stream did not contain valid UTF-8"));
    return std::optional<SecretText>(std::move(token));
}

// Writes to the one store chosen now; a token held by the other store is left as it is.
Result<void> AccountStore::store_token(std::string_view token) const {
    if (!use_file_store_()) {
        const auto status = keyring_->store(kSessionService, kSessionAccount, token);
        if (status != secret_status::kSuccess)
            return fail(ProtocolError::unavailable(std::string(quenlatch_platform::kSecretStoreName) +
                                                   " refused the session (" + describe(status) + ")"));
        return {};
    }
    QL_TRY(const fs::path directory, config_dir());
    return quenlatch_crypto::keys::write_owner_file(directory / kSessionFile, token);
}

Result<void> AccountStore::remove_token() const {
    QL_TRY(const fs::path directory, config_dir());
    // The file goes whichever store is chosen, so a token written while the file store was in use
    // does not outlive a switch to the keyring.
    QL_CHECK(remove_file(directory / kSessionFile));
    if (!use_file_store_()) keyring_->remove(kSessionService, kSessionAccount);
    return {};
}

Result<std::optional<Profile>> AccountStore::read_profile() const {
    QL_TRY(const fs::path directory, config_dir());
    QL_TRY(const std::optional<std::string> text, remote::read_if_present(directory / kProfileFile));
    if (!text) return std::optional<Profile>();
    auto profile = quenlatch_protocol::json::from_text<Profile>(*text);
    // A profile that does not decode is treated as none, which makes session_token report signed
    // out instead of an error.
    if (!profile) return std::optional<Profile>();
    return std::optional<Profile>(std::move(*profile));
}

Result<void> AccountStore::write_profile(const Profile& profile) const {
    QL_TRY(const fs::path directory, config_dir());
    return quenlatch_crypto::keys::write_owner_file(directory / kProfileFile,
                                                     quenlatch_protocol::json::to_indented(profile));
}

Result<void> AccountStore::remove_profile() const {
    QL_TRY(const fs::path directory, config_dir());
    return remove_file(directory / kProfileFile);
}

// The profile is read first, so an absent or expired one ends the call without touching the token
// store. An expired session is only hidden here: neither the profile nor the token is deleted.
Result<std::optional<Session>> AccountStore::session_token() const {
    QL_TRY(std::optional<Profile> profile, read_profile());
    if (!profile || !still_live(profile->expires_at)) return std::optional<Session>();
    QL_TRY(std::optional<SecretText> token, read_token());
    if (!token) return std::optional<Session>();
    return std::optional<Session>(Session{std::move(profile->api_url), std::move(*token)});
}

}  // namespace quenlatch_daemon::account
