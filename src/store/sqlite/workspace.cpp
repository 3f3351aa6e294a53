/*
 * Creates a workspace directory and opens existing ones, turning a directory and an optional
 * passphrase into a handle that owns the connection and the keys. Opening reads the identity row,
 * lets the provider named there load the keys, and then either verifies the revision chain or, for
 * the read-only and identity variants, stops short of that. Both verifying paths end in one shared
 * function, which checks chain and head row in a single read snapshot before it builds the handle.
 * Each entry point that takes a passphrase wipes it on return.
 */
#include "store/sqlite/workspace.hpp"

#include <array>
#include <memory>

#include "crypto/keys/key_provider.hpp"
#include "crypto/secure.hpp"
#include "store/errors.hpp"
#include "store/search/search_tables.hpp"
#include "store/sqlite/connection.hpp"
#include "store/sqlite/history/history.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/status.hpp"
#include "store/sqlite/history/verify.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_crypto::keys::KeyProvider;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

namespace keys = quenlatch_crypto::keys;

// The word a user gives at creation and the provider name the workspace row keeps.
struct ProviderNames {
    std::string_view word;
    std::string_view name;
};
// A new provider needs its row here, a branch in make_provider and its word in the error message
// of provider_name_for_word, which spells the words out by hand.
constexpr std::array<ProviderNames, 3> kProviders = {{
    {"file", keys::kFileProviderName},
    {"keychain", keys::kKeychainProviderName},
    {"passphrase", keys::kPassphraseProviderName},
}};

std::filesystem::path database_path(const std::filesystem::path& directory) { return directory / kDatabaseFileName; }

// The provider a stored name stands for. A passphrase provider takes a copy
// of the passphrase, which it wipes when dropped.
Result<std::unique_ptr<KeyProvider>> make_provider(std::string_view name, const std::filesystem::path& directory,
                                                   const Passphrase& passphrase,
                                                   quenlatch_platform::SecretStore& secrets,
                                                   std::string_view missing_passphrase) {
    const auto keys_dir = directory / "keys";
    if (name == keys::kPassphraseProviderName) {
        if (!passphrase) return fail(ProtocolError::invalid(std::string(missing_passphrase)));
        return std::make_unique<keys::PassphraseProvider>(keys_dir, *passphrase);
    }
    if (name == keys::kKeychainProviderName) return std::make_unique<keys::KeychainProvider>(secrets);
    if (name == keys::kFileProviderName) return std::make_unique<keys::FileKeyProvider>(keys_dir);
    // An integrity error, not an invalid argument: a word given by a user is refused earlier by
    // provider_name_for_word, so an unknown name here was read from the workspace row.
    return fail(ProtocolError::integrity("unknown key provider"));
}

Result<std::string_view> provider_name_for_word(std::string_view word) {
    for (const auto& provider : kProviders)
        if (provider.word == word) return provider.name;
    return fail(ProtocolError::invalid("key provider must be file, keychain, or passphrase"));
}

Result<void> make_directories(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    // Tests the error code and not the returned bool, which is also false when the directory
    // already exists.
    if (error) return fail(io_error(error));
    return {};
}

struct StoredIdentity {
    std::string id;
    std::string key_provider;
};

Result<StoredIdentity> read_identity(Connection& connection) {
    QL_TRY(Statement statement, connection.prepare("SELECT id, key_provider FROM workspace WHERE singleton = 1"));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::string_view id, statement.text(0));
    QL_TRY(const std::string_view key_provider, statement.text(1));
    // Copied into strings because the views belong to the statement, which ends with this
    // function.
    return StoredIdentity{std::string(id), std::string(key_provider)};
}

struct Opened {
    Connection connection;
    StoredIdentity identity;
    WorkspaceKeys keys;
};

// The steps `open` and `open_identity` share: the connection, the stored
// identity, and the keys loaded before anything else is read.
Result<Opened> open_keys(const std::filesystem::path& directory, const Passphrase& passphrase,
                         quenlatch_platform::SecretStore& secrets, std::string_view missing_passphrase) {
    // Opening never creates a database file where there is none.
    QL_TRY(Connection connection, open_connection(database_path(directory), OpenMode::ExistingOnly));
    // The identity has to come first: its provider name picks the provider, and its id is what the
    // keys are loaded under.
    QL_TRY(StoredIdentity identity, read_identity(connection));
    QL_TRY(const auto provider, make_provider(identity.key_provider, directory, passphrase, secrets,
                                              missing_passphrase));
    QL_TRY(WorkspaceKeys keys, provider->load(identity.id));
    return Opened{std::move(connection), std::move(identity), std::move(keys)};
}

Result<void> check_head(Connection& connection, const VerifiedRevisionChain& chain) {
    QL_TRY(Statement statement, connection.prepare("SELECT head, head_hash FROM workspace WHERE singleton = 1"));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t head, statement.integer(0));
    QL_TRY(const std::string_view head_hash, statement.text(1));
    // The sign is tested before the cast: a stored -1 would otherwise turn into
    // 18446744073709551615 and be compared as a sequence.
    if (head < 0 || static_cast<std::uint64_t>(head) != chain.head || head_hash != chain.head_hash)
        return fail(ProtocolError::integrity("workspace head metadata does not match the verified revision chain tip " +
                                             std::to_string(chain.head)));
    return {};
}

constexpr std::string_view kPassphraseRequired = "passphrase required";

// Wipes the caller's passphrase whatever the path out; providers wipe their own copies.
class WipePassphrase {
public:
    // Keeps a reference, so the passphrase must outlive this object. Callers pass their own
    // by-value parameter, which does, and declare the guard first so that early error returns wipe
    // it too.
    explicit WipePassphrase(Passphrase& passphrase) : passphrase_(passphrase) {}
    ~WipePassphrase() {
        if (passphrase_) quenlatch_crypto::wipe(*passphrase_);
    }
    // A copy would refer to the same passphrase and wipe it when dropped, perhaps while it is
    // still needed.
    WipePassphrase(const WipePassphrase&) = delete;
    WipePassphrase& operator=(const WipePassphrase&) = delete;

private:
    Passphrase& passphrase_;
};

}  // namespace

Result<Workspace> Workspace::create(const std::filesystem::path& directory, std::string_view provider_word,
                                    Passphrase passphrase, quenlatch_platform::SecretStore& secrets) {
    WipePassphrase wipe_passphrase(passphrase);
    // Refused before anything is made: a second set of keys would be an orphan.
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link at the database path counts as
    // an existing workspace.
    if (std::filesystem::exists(std::filesystem::symlink_status(database_path(directory), error)))
        return fail(ProtocolError::conflict("workspace already exists at " + directory.string()));
    QL_CHECK(make_directories(directory));
    QL_CHECK(keys::secure_directory(directory));
    QL_CHECK(make_directories(directory / "blobs"));
    QL_TRY(std::string id, random_uuid());

    QL_TRY(const std::string_view provider_name, provider_name_for_word(provider_word));
    QL_TRY(const auto provider, make_provider(provider_name, directory, passphrase, secrets, kPassphraseRequired));
    // Keys come before the database: if this step fails, no database file has been made yet, and
    // another create is not refused by the check above.
    QL_TRY(WorkspaceKeys keys, provider->load_or_create(id));

    // Opened without ExistingOnly, unlike the other calls here, because the file is still to be
    // made.
    QL_TRY(Connection connection, open_connection(database_path(directory)));
    QL_CHECK(initialize(connection, id, provider_name));
    // Built only after initialize has used the id, which is moved away here.
    Workspace workspace(directory, std::move(connection), std::move(keys), std::move(id),
                        std::string(provider_name));
    // Grants are stored through the handle, so they follow its construction and the schema that
    // initialize writes.
    QL_CHECK(workspace.grant(Grant::local_owner()));
    QL_CHECK(workspace.grant(Grant::agent("default-agent")));
    return workspace;
}

Result<Workspace> Workspace::open(const std::filesystem::path& directory, Passphrase passphrase,
                                  quenlatch_platform::SecretStore& secrets) {
    WipePassphrase wipe_passphrase(passphrase);
    QL_TRY(Opened opened, open_keys(directory, passphrase, secrets, kPassphraseRequired));
    return verified(directory, std::move(opened.connection), std::move(opened.keys), std::move(opened.identity.id),
                    std::move(opened.identity.key_provider));
}

// The stored provider is not asked for keys; its name is read only so that the handle can report
// it.
Result<Workspace> Workspace::open_with_keys(const std::filesystem::path& directory, WorkspaceKeys keys) {
    QL_TRY(Connection connection, open_connection(database_path(directory), OpenMode::ExistingOnly));
    QL_TRY(StoredIdentity identity, read_identity(connection));
    return verified(directory, std::move(connection), std::move(keys), std::move(identity.id),
                    std::move(identity.key_provider));
}

Result<Workspace> Workspace::verified(const std::filesystem::path& directory, Connection connection,
                                      WorkspaceKeys keys, std::string id, std::string key_provider) {
    // Taken before the snapshot begins, so the stamp is never newer than the tree it is kept with:
    // a commit arriving in between leaves it too old, not too new.
    QL_TRY(const HeadTreeCache::Stamp before_verification, HeadTreeCache::stamp_now(connection));
    // The chain and the head of one snapshot: another process may commit
    // between the two reads.
    QL_TRY(Transaction snapshot, Transaction::begin_read(connection));
    QL_TRY(VerifiedRevisionChain chain, verify_revision_chain(connection));
    QL_CHECK(check_head(connection, chain));
    // Ends the read before the table statements below. Both checks come first, so a database that
    // fails verification returns before those statements run.
    QL_CHECK(snapshot.commit());
    QL_CHECK(connection.execute(upload::kUploadProgressTablesStatement));
    QL_CHECK(search::ensure_search_tables(connection));
    Workspace workspace(directory, std::move(connection), std::move(keys), std::move(id), std::move(key_provider));
    // The replay's tree is the stored head tree (their hashes were compared):
    // the first status need not read every stored entry again.
    workspace.head_tree_.keep(chain.head, std::move(chain.tree), std::move(chain.tree_hash), before_verification);
    return workspace;
}

Result<Workspace> Workspace::open_to_read(const std::filesystem::path& directory, Passphrase passphrase,
                                          quenlatch_platform::SecretStore& secrets) {
    WipePassphrase wipe_passphrase(passphrase);
    QL_TRY(Opened opened, open_keys(directory, passphrase, secrets, kPassphraseRequired));
    // Built directly and not through verified, so the head tree cache starts out empty and the
    // table statements are not run.
    return Workspace(directory, std::move(opened.connection), std::move(opened.keys), std::move(opened.identity.id),
                     std::move(opened.identity.key_provider));
}

Result<WorkspaceIdentity> Workspace::open_identity(const std::filesystem::path& directory, Passphrase passphrase,
                                                   quenlatch_platform::SecretStore& secrets) {
    WipePassphrase wipe_passphrase(passphrase);
    QL_TRY(Opened opened, open_keys(directory, passphrase, secrets,
                                    "passphrase required; supply it on standard input, never as an argument"));
    // Only the identity and the keys are moved out; the connection is dropped with opened on
    // return.
    return WorkspaceIdentity{std::move(opened.identity.id), std::move(opened.identity.key_provider),
                             std::move(opened.keys)};
}

Result<bool> Workspace::requires_passphrase(const std::filesystem::path& directory) {
    const auto file = database_path(directory);
    std::error_code error;
    const auto file_status = std::filesystem::status(file, error);
    // A database that is absent or cannot be examined counts as a no, while one that is there but
    // cannot be opened or read gives an error. status follows links, so a dangling one is a no as
    // well.
    if (error || !std::filesystem::exists(file_status)) return false;
    QL_TRY(Connection connection, open_connection(file, OpenMode::ExistingOnly));
    QL_TRY(const StoredIdentity identity, read_identity(connection));
    return identity.key_provider == keys::kPassphraseProviderName;
}

Result<std::string> Workspace::stored_id(const std::filesystem::path& directory) {
    QL_TRY(Connection connection, open_connection(database_path(directory), OpenMode::ExistingOnly));
    QL_TRY(StoredIdentity identity, read_identity(connection));
    // The explicit move matters: a member of a local object is not moved from on return by itself
    // and would be copied.
    return std::move(identity.id);
}

Result<quenlatch_protocol::WorkspaceStatus> Workspace::status() {
    // The cache belongs to the handle, so what it keeps can serve later status calls on the same
    // handle.
    return sqlite::status(connection_, root_, key_provider_, head_tree_.source());
}

Result<std::vector<quenlatch_protocol::Revision>> Workspace::revisions(std::uint64_t limit) {
    return newest_revisions(connection_, limit);
}

}  // namespace quenlatch_store::sqlite
