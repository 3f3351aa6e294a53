/*
 * Keeps the local owner's credential in either a private file or the system keyring, and hands it
 * out or compares against it. read_stored picks the reader, and both readers return an empty
 * optional only when nothing is stored; other trouble is an error. authorize_local_app depends on
 * that difference to create a credential only where there is none. A passphrase held by the
 * AuthStore takes precedence in authorize and is what login saves, while authorize_presented
 * compares its argument with the stored credential.
 */
#include "daemon/auth/auth_store.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/keys/key_files.hpp"
#include "crypto/keys/key_provider.hpp"
#include "crypto/secure.hpp"
#include "daemon/errors.hpp"
#include "daemon/home.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_daemon::auth {

namespace fs = std::filesystem;
namespace secret_status = quenlatch_platform::secret_status;
using quenlatch_platform::SecretStatus;

namespace {

// Must stay relative: joining an absolute path to the home directory would replace it.
constexpr std::string_view kCredentialFile = ".config/olto-drive/local-owner";

ProtocolError not_authorized() { return ProtocolError::permission(std::string(kNotAuthorized)); }

// The keyring's status in words, where this layer knows them.
std::string describe_status(SecretStatus status) {
    switch (status) {
        case secret_status::kNotAvailable: return "no Secret Service answered";
        case secret_status::kNoSuchKeychain: return "the keyring has no default collection";
        case secret_status::kInteractionNotAllowed: return "the keyring is locked";
        case secret_status::kUserCanceled: return "the unlock prompt was dismissed";
        case secret_status::kItemNotFound: return "the item could not be found";
        default: return "error code " + std::to_string(status);
    }
}

// The whole file into a buffer sized once, so that no reallocation leaves a
// copy of the secret behind.
Result<SecretText> read_secret_file(int fd, std::size_t expected_size) {
    // The spare byte lets the end of the file show as a read of zero. A 12-byte file gets 13 bytes
    // of room: the first read takes 12 and the second returns 0. Had it grown to 13, the buffer
    // would be full and the read refused.
    std::string text(expected_size + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            // The file grew while being read: refuse rather than copy.
            quenlatch_crypto::wipe(text);
            return fail(ipc::errno_error(EIO));
        }
        const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved first, because the calls that follow may change errno.
            const int error = errno;
            quenlatch_crypto::wipe(text);
            return fail(ipc::errno_error(error));
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    quenlatch_crypto::wipe(text.data() + used, text.size() - used);
    // A file that turned out shorter than expected is accepted; shrinking stays in the same
    // buffer.
    text.resize(used);
    return SecretText(std::move(text));
}

// The mask covers all group and other permissions: 0600 and 0400 pass, 0640 does not.
bool regular_owner_only(const struct stat& status) { return S_ISREG(status.st_mode) && (status.st_mode & 077) == 0; }

// Counts bytes, not characters, so accented letters in UTF-8 count more than once.
Result<void> check_passphrase_length(const SecretText& passphrase) {
    if (passphrase.size() < kMinCredentialBytes)
        return fail(ProtocolError::permission(std::string(kInvalidPassphrase)));
    return {};
}

}  // namespace

CredentialLocation CredentialLocation::in_use() {
    // The keyring pointer is filled in for either store; the methods below use it only when the
    // store is not File.
    return CredentialLocation{credential_store_in_use(), &quenlatch_platform::secret_service_store()};
}

Result<fs::path> credential_file_path() {
    const auto home = home_directory();
    if (!home) return fail(ProtocolError::unavailable("no home directory"));
    return *home / kCredentialFile;
}

Result<std::optional<SecretText>> AuthStore::read_file() const {
    QL_TRY(const fs::path path, credential_file_path());
    struct stat status {};
    // lstat looks at a symbolic link itself, so a link fails the regular-file test instead of
    // being followed. Only a missing file counts as nothing stored.
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::optional<SecretText>();
        return fail(not_authorized());
    }
    const auto not_private = [] {
        return fail(ProtocolError::permission("local owner credential must be a regular 0600 file"));
    };
    if (!regular_owner_only(status)) return not_private();
    // The path may change after the lstat: O_NOFOLLOW refuses a link put there since, and
    // O_NONBLOCK keeps the open from hanging on a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(ipc::errno_error(errno));
    // The file read must be the file checked.
    struct stat opened {};
    // A file swapped in after the lstat normally has another inode number. Type and mode are
    // tested again on the descriptor, which a later rename cannot redirect.
    if (::fstat(fd, &opened) != 0 || !regular_owner_only(opened) || opened.st_ino != status.st_ino) {
        ::close(fd);
        return not_private();
    }
    auto text = read_secret_file(fd, static_cast<std::size_t>(opened.st_size));
    ::close(fd);
    if (!text) return fail(std::move(text).error());
    if (!quenlatch_protocol::utf8::is_valid(text->view()))
        return fail(ProtocolError::unavailable("stream did not contain valid UTF-8"));
    return std::optional<SecretText>(std::move(*text));
}

Result<std::optional<SecretText>> AuthStore::read_keyring() const {
    quenlatch_platform::SecretLookup lookup = location_.keyring->find(kCredentialService, kCredentialAccount);
    // Taken over before the status is looked at, so that every return below wipes the data.
    SecretText data(std::move(lookup.data));
    if (lookup.status == secret_status::kItemNotFound) return std::optional<SecretText>();
    // A locked or absent keyring is refused here, not reported as empty; otherwise
    // authorize_local_app would try to store a new credential.
    if (lookup.status != secret_status::kSuccess) return fail(not_authorized());
    if (!quenlatch_protocol::utf8::is_valid(data.view()))
        return fail(ProtocolError::integrity("invalid local authorization credential"));
    // Trailing line ends are dropped from keyring text only, so "secret\r\n" gives "secret"; the
    // file's text is returned byte for byte.
    std::string_view text = data.view();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // Untrimmed text is moved on without a new copy. Otherwise the shorter text gets its own
    // buffer and `data` is wiped on return.
    if (text.size() == data.size()) return std::optional<SecretText>(std::move(data));
    return std::optional<SecretText>(SecretText(std::string(text)));
}

Result<std::optional<SecretText>> AuthStore::read_stored() const {
    return location_.store == CredentialStore::File ? read_file() : read_keyring();
}

// A passphrase held here is checked for length only and returned as a copy, without reading the
// store. Comparing with the stored credential is the work of authorize_presented.
Result<SecretText> AuthStore::authorize() const {
    if (passphrase_) {
        QL_CHECK(check_passphrase_length(*passphrase_));
        return passphrase_->copy();
    }
    QL_TRY(std::optional<SecretText> stored, read_stored());
    if (!stored) return fail(not_authorized());
    return std::move(*stored);
}

// Takes the secret by value, so the caller's text is handed over and wiped when this returns.
Result<void> AuthStore::authorize_presented(SecretText presented) const {
    QL_CHECK(check_passphrase_length(presented));
    QL_TRY(std::optional<SecretText> stored, read_stored());
    if (!stored) return fail(not_authorized());
    // The size test keeps CRYPTO_memcmp within both buffers; it then compares without stopping at
    // the first difference. A mismatch gives the same message as a passphrase that is too short.
    const bool equal = stored->size() == presented.size() &&
                       CRYPTO_memcmp(stored->view().data(), presented.view().data(), presented.size()) == 0;
    if (!equal) return fail(ProtocolError::permission(std::string(kInvalidPassphrase)));
    return {};
}

bool AuthStore::is_authenticated() const { return authorize().has_value(); }

// Does not check the credential's length; login does so before calling.
Result<void> AuthStore::store_credential(std::string_view credential) const {
    if (location_.store == CredentialStore::File) {
        QL_TRY(const fs::path path, credential_file_path());
        return quenlatch_crypto::keys::write_owner_file(path, credential);
    }
    const SecretStatus status = location_.keyring->store(kCredentialService, kCredentialAccount, credential);
    if (status != secret_status::kSuccess)
        return fail(ProtocolError::unavailable(std::string(quenlatch_platform::kSecretStoreName) +
                                               " refused local-owner authorization (status " +
                                               describe_status(status) + ")"));
    return {};
}

Result<void> AuthStore::login() const {
    if (!passphrase_)
        return fail(
            ProtocolError::invalid("auth login requires --passphrase-stdin; the passphrase is never an argv argument"));
    // The same minimum as check_passphrase_length, but reported as invalid input, since here the
    // user is choosing a passphrase and not being refused access.
    if (passphrase_->size() < kMinCredentialBytes)
        return fail(ProtocolError::invalid("local authorization passphrase must contain at least 12 bytes"));
    return store_credential(passphrase_->view());
}

Result<void> AuthStore::logout() const {
    if (location_.store == CredentialStore::File) {
        QL_TRY(const fs::path path, credential_file_path());
        // A file already gone counts as logged out, so a second logout succeeds too.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(ipc::errno_error(errno));
        return {};
    }
    const SecretStatus status = location_.keyring->remove(kCredentialService, kCredentialAccount);
    if (status != secret_status::kSuccess)
        return fail(ProtocolError::unavailable("could not remove local-owner keychain credential (status " +
                                               describe_status(status) + ")"));
    return {};
}

// Can be repeated: an existing credential is left alone, and a failed read returns before anything
// is written, so a store that cannot be read does not get a new secret.
Result<void> AuthStore::authorize_local_app() const {
    QL_TRY(const std::optional<SecretText> stored, read_stored());
    if (stored) return {};
    std::array<std::uint8_t, 32> random{};
    if (auto filled = quenlatch_crypto::fill_random(random); !filled)
        return fail(ProtocolError::unavailable(filled.error()));
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(64, '\0');
    // Two digits per byte, high half first: 0x3a becomes "3a". The 64 characters are well above
    // the minimum length that login checks.
    for (std::size_t i = 0; i < random.size(); ++i) {
        hex[2 * i] = kDigits[random[i] >> 4];
        hex[2 * i + 1] = kDigits[random[i] & 0xf];
    }
    quenlatch_crypto::wipe(random.data(), random.size());
    // A second AuthStore at the same location carries the new secret as its passphrase, so it is
    // saved through the same checks as one the user typed.
    const AuthStore fresh(SecretText(std::move(hex)), location_);
    return fresh.login();
}

Result<void> AuthStore::authorize_private_app() const {
    // Refused before any read, so the keyring is not touched on this path.
    if (location_.store != CredentialStore::File)
        return fail(ProtocolError::invalid("private app authorization requires the app file credential provider"));
    return authorize_local_app();
}

}  // namespace quenlatch_daemon::auth
