/*
 * Reads and writes a workspace's key record as one item in the secret store, filed under the fixed
 * service name and the workspace id. Loading turns the store's status codes into error kinds, and
 * load_or_create depends on that mapping: NotFound is the one kind that leads to new keys. The
 * record text holds both keys in plain Base64, so its buffers here are wiped on exit.
 */
#include "crypto/keys/key_files.hpp"
#include "crypto/keys/key_provider.hpp"
#include "crypto/keys/keychain_item.hpp"
#include "crypto/secure.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_crypto::keys {

using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace secret_status = quenlatch_platform::secret_status;

namespace {

// Cuts whitespace from both ends without copying: for " ab\n" first is 1 and the last kept index
// 2, so the length is 2 - 1 + 1 = 2. All-blank text must return early, since substr at npos would
// throw. The result is a view into the caller's buffer.
std::string_view trim(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

}  // namespace

Result<void> store_in_keychain(quenlatch_platform::SecretStore& store, std::string_view workspace_id,
                               std::string_view record) {
    if (store.store(kKeychainService, workspace_id, record) != secret_status::kSuccess)
        return fail(ProtocolError::unavailable("could not store key in " +
                                               std::string(quenlatch_platform::kSecretStoreName)));
    return {};
}

Result<WorkspaceKeys> KeychainProvider::load(std::string_view workspace_id) {
    quenlatch_platform::SecretLookup lookup = store_.find(kKeychainService, workspace_id);
    // Set up before the status is looked at, so the error returns wipe the data too.
    WipeOnExit wipe_data(lookup.data);
    // A missing item must stay apart from a refusal: were a locked store reported as NotFound,
    // load_or_create would store fresh keys over the existing ones.
    if (lookup.status == secret_status::kItemNotFound)
        return fail(ProtocolError::not_found("workspace keychain entry"));
    if (lookup.status != secret_status::kSuccess)
        return fail(ProtocolError::unavailable(
            "keychain denied access (status " + std::to_string(lookup.status) +
            "); unlock it or explicitly restore using a file/passphrase provider"));
    if (!quenlatch_protocol::utf8::is_valid(lookup.data)) return fail(ProtocolError::integrity("invalid keychain data"));
    return WorkspaceKeys::from_key_record(trim(lookup.data));
}

Result<WorkspaceKeys> KeychainProvider::load_or_create(std::string_view workspace_id) {
    auto loaded = load(workspace_id);
    if (loaded || loaded.error().kind() != ErrorKind::NotFound) return loaded;

    WorkspaceKeys keys = WorkspaceKeys::generate();
    std::string record = keys.seal_key_record(kKeychainProviderName);
    WipeOnExit wipe_record(record);
    // The keys are handed out only after the store has accepted them; otherwise a caller could
    // seal data under keys that vanish with the process.
    QL_CHECK(store_in_keychain(store_, workspace_id, record));
    return keys;
}

}  // namespace quenlatch_crypto::keys
