// Creating and opening workspaces with each key provider, on real directories.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/hash.hpp"
#include "protocol/json/codec.hpp"
#include "store/sqlite/history/history.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace sqlite = quenlatch_store::sqlite;
using quenlatch_protocol::Actor;
using quenlatch_protocol::Grant;

// The same text has to be given to create and to the later opens; a different one is answered with
// an Integrity error.
constexpr const char* kPassphrase = "correct horse battery staple";

// Gives the permission bits alone: the mask cuts off the file type, so a directory reads as 0700
// and not 040700, while setuid, setgid and sticky bits stay in and would show as a difference. If
// stat fails, the test is marked failed and the zeroed struct gives 0.
unsigned mode_of(const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(CreateWorkspace, MakesTheDirectoryDatabaseGenesisAndBuiltInGrants) {
    TempDir dir;
    // Two levels below the temporary directory, so the parent has to be made as well as the root.
    const auto root = dir.path() / "nested" / "ws";
    auto workspace = create_workspace(root);
    EXPECT_EQ(mode_of(root), 0700u);
    EXPECT_TRUE(fs::is_directory(root / "blobs"));
    EXPECT_TRUE(fs::is_empty(root / "blobs"));
    EXPECT_TRUE(fs::exists(root / "keys" / (workspace.id() + ".keys")));
    // The reported name is not the word given at creation: "file" goes in and "0600-file" comes
    // out.
    EXPECT_EQ(workspace.key_provider(), "0600-file");
    EXPECT_EQ(workspace.root(), root);

    const auto status = value_of(workspace.status());
    EXPECT_EQ(status.workspace_id, workspace.id());
    // Sequences start at 0, so a workspace holding just its genesis revision has head 0 and a
    // count of 1.
    EXPECT_EQ(status.head_revision, 0u);
    EXPECT_EQ(status.revision_count, 1u);
    EXPECT_EQ(status.catalog_watermark, 3u);  // initialization, then one per built-in grant
    EXPECT_EQ(status.authority_epoch, 1u);
    EXPECT_EQ(status.authority, quenlatch_protocol::Authority::Local);
    EXPECT_EQ(status.open_conflicts, 0u);
    EXPECT_EQ(status.schema_version, 1u);
    EXPECT_EQ(status.key_provider, "0600-file");
    EXPECT_EQ(status.root, root.string());

    // The comparison covers order too: default-agent has to come before local-owner.
    EXPECT_EQ(value_of(workspace.grants()),
              (std::vector<Grant>{Grant::agent("default-agent"), Grant::owner("local-owner")}));
}

TEST(CreateWorkspace, GenesisRevisionHashesVerify) {
    TempDir dir;
    auto workspace = create_workspace(dir.path());
    const auto revisions = value_of(sqlite::all_revisions(workspace.connection()));
    // ASSERT ends the test here when the count is wrong, since revisions[0] below would be out of
    // range on an empty list.
    ASSERT_EQ(revisions.size(), 1u);
    const auto& genesis = revisions[0];
    EXPECT_EQ(genesis.sequence, 0u);
    EXPECT_EQ(genesis.operation_id, "init");
    EXPECT_EQ(genesis.parent_hash, "");
    EXPECT_TRUE(genesis.changes.empty());
    EXPECT_EQ(genesis.actor, (Actor{"local-owner", "init", "initialize", "create workspace"}));
    // Both hashes are worked out again from the genesis inputs: the tree hash of no entries, then
    // a revision hash over an empty parent, that tree hash, sequence 0, "init", the actor and no
    // changes. The timestamp differs from run to run, so it is taken from the stored revision.
    EXPECT_EQ(genesis.tree_hash, quenlatch_core::hash::canonical_tree_hash({}));
    EXPECT_EQ(genesis.hash, quenlatch_core::hash::revision_hash("", genesis.tree_hash, 0, genesis.timestamp, "init",
                                                                genesis.actor, {}));
    // The stored texts, as other tools read them.
    EXPECT_EQ(sqlite_query(database_of(dir.path()), "SELECT actor || '|' || changes FROM revisions"),
              R"({"actor":"local-owner","session":"init","task":"initialize","summary":"create workspace"}|[])");
    // The inner SELECT names no row, which is enough while genesis is the only revision. SQLite
    // answers 1 when the two hashes are equal.
    EXPECT_EQ(sqlite_query(database_of(dir.path()), "SELECT head_hash = (SELECT hash FROM revisions) FROM workspace"),
              "1");
}

TEST(CreateWorkspace, RefusesUnknownWordsAndAMissingPassphrase) {
    TempDir dir;
    // "0600-file" is a reported name, not an accepted word. The others show that words match
    // exactly: a capital letter, an empty word and a trailing space are each refused.
    for (const char* word : {"0600-file", "File", "", "keychain "})
        EXPECT_ERROR(Workspace::create(dir.path() / "a", word, std::nullopt), ErrorKind::Invalid,
                     "key provider must be file, keychain, or passphrase");
    // The word is valid here, so the error is about the passphrase and not the provider.
    EXPECT_ERROR(Workspace::create(dir.path() / "b", "passphrase", std::nullopt), ErrorKind::Invalid,
                 "passphrase required");
}

TEST(CreateWorkspace, OverAnExistingWorkspaceFailsAndLeavesItUnchanged) {
    TempDir dir;
    // Only the id is kept. The workspace itself is a temporary that ends with this statement, so
    // the second create does not meet an open one.
    const std::string id = create_workspace(dir.path()).id();
    // A default-constructed iterator is the end, so this counts each entry below the root,
    // directories included. A stray file at any depth would change the number.
    const auto files_before = std::distance(std::filesystem::recursive_directory_iterator(dir.path()), {});
    EXPECT_ERROR(Workspace::create(dir.path(), "file", std::nullopt), ErrorKind::Conflict,
                 "workspace already exists at " + dir.path().string());
    // No second key file left behind.
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(dir.path()), {}), files_before);
    auto reopened = value_of(Workspace::open(dir.path(), std::nullopt));
    EXPECT_EQ(reopened.id(), id);
    // Still the 3 of a new workspace, so the refused create added nothing to the catalog.
    EXPECT_EQ(value_of(reopened.status()).catalog_watermark, 3u);
}

TEST(OpenWorkspace, ReopensWithEachKeyProvider) {
    TempDir dir;
    // One in-memory store is passed to create and to both kinds of open, so a secret kept there at
    // creation can be found again and the keychain case needs no real keychain.
    quenlatch_platform::MemorySecretStore keychain;
    const struct {
        const char* word;
        const char* name;
        sqlite::Passphrase passphrase;
    } cases[] = {
        {"file", "0600-file", std::nullopt},
        {"keychain", "macos-keychain", std::nullopt},
        {"passphrase", "passphrase-argon2id", kPassphrase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Each provider gets its own root, because creating over an existing workspace is a
        // Conflict.
        const auto root = dir.path() / c.word;
        auto created = value_of(Workspace::create(root, c.word, c.passphrase, keychain));
        EXPECT_EQ(created.key_provider(), c.name);
        // Asked without giving a passphrase, so a caller can learn whether to prompt before it
        // opens. Only the third case expects true.
        EXPECT_EQ(value_of(Workspace::requires_passphrase(root)), c.passphrase.has_value());
        // The created workspace is still open, so this also shows that a second one can be opened
        // beside it. Equal keys prove that they were recovered and not made anew.
        auto opened = value_of(Workspace::open(root, c.passphrase, keychain));
        EXPECT_EQ(opened.id(), created.id());
        EXPECT_EQ(opened.key_provider(), c.name);
        EXPECT_EQ(opened.keys().kek(), created.keys().kek());
        EXPECT_EQ(opened.keys().digest_key(), created.keys().digest_key());
        const auto identity = value_of(Workspace::open_identity(root, c.passphrase, keychain));
        EXPECT_EQ(identity.id, created.id());
        EXPECT_EQ(identity.key_provider, c.name);
        EXPECT_EQ(identity.keys.kek(), created.keys().kek());
    }
}

TEST(OpenWorkspace, PassphraseProblemsStopBeforeTheHistoryIsRead) {
    TempDir dir;
    value_of(Workspace::create(dir.path(), "passphrase", kPassphrase));
    // Damage that opening would report if it ever read the history.
    sqlite_shell(database_of(dir.path()), "DELETE FROM revisions;");
    // A passphrase that is absent is Invalid, while one that is present but wrong is Integrity, as
    // the third check shows.
    EXPECT_ERROR(Workspace::open(dir.path(), std::nullopt), ErrorKind::Invalid, "passphrase required");
    EXPECT_ERROR(Workspace::open_identity(dir.path(), std::nullopt), ErrorKind::Invalid,
                 "passphrase required; supply it on standard input, never as an argument");
    EXPECT_ERROR(Workspace::open(dir.path(), "wrong passphrase!!"), ErrorKind::Integrity,
                 "wrong recovery credential or tampered sealed record");
    // The right passphrase gets past the keys and meets the deleted genesis. This proves the
    // damage was there all along and that the three errors above came before the history was read.
    EXPECT_ERROR(Workspace::open(dir.path(), kPassphrase), ErrorKind::Integrity,
                 "revision history is empty; genesis revision is missing");
}

TEST(OpenWorkspace, RefusesAnUnknownStoredProvider) {
    TempDir dir;
    create_workspace(dir.path());
    // "file" is a word for create, but the column holds reported names such as "0600-file", so it
    // counts as unknown here.
    sqlite_shell(database_of(dir.path()), "UPDATE workspace SET key_provider = 'file';");
    EXPECT_ERROR(Workspace::open(dir.path(), std::nullopt), ErrorKind::Integrity, "unknown key provider");
    EXPECT_ERROR(Workspace::open_identity(dir.path(), std::nullopt), ErrorKind::Integrity, "unknown key provider");
}

TEST(OpenWorkspace, AMissingKeyFileIsTheProvidersError) {
    TempDir dir;
    const std::string id = create_workspace(dir.path()).id();
    // The key file is named after the workspace id. Removing it leaves the database whole, so the
    // error can only come from looking up the keys.
    fs::remove(dir.path() / "keys" / (id + ".keys"));
    EXPECT_ERROR(Workspace::open(dir.path(), std::nullopt), ErrorKind::NotFound, "workspace key file");
}

TEST(OpenWorkspace, ADirectoryWithoutADatabaseStaysWithoutOne) {
    TempDir dir;
    // No database gives a plain false and not an error; the missing database is reported by the
    // opens that follow.
    EXPECT_EQ(value_of(Workspace::requires_passphrase(dir.path())), false);
    EXPECT_ERROR(Workspace::open(dir.path(), std::nullopt), ErrorKind::Internal, "unable to open database file");
    EXPECT_ERROR(Workspace::open_identity(dir.path(), std::nullopt), ErrorKind::Internal,
                 "unable to open database file");
    // SQLite can create a missing database file when it opens one. An empty directory shows that
    // none of the three calls did.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OpenWorkspace, IdentityNeedsNoSoundHistory) {
    TempDir dir;
    const std::string id = create_workspace(dir.path()).id();
    // The stored hash no longer matches the one computed from the revision's fields. Opening
    // checks that and fails, while open_identity still returns the id.
    sqlite_shell(database_of(dir.path()), "UPDATE revisions SET hash = 'bad';");
    EXPECT_EQ(value_of(Workspace::open_identity(dir.path(), std::nullopt)).id, id);
    EXPECT_ERROR(Workspace::open(dir.path(), std::nullopt), ErrorKind::Integrity,
                 "revision 0 hash mismatch; actor, operation ID, changes, timestamp, or parent metadata was modified");
}

TEST(OpenWorkspace, ToReadShowsStatusAndUsageWithTheKeysButWritesNothing) {
    TempDir dir;
    auto created = value_of(Workspace::create(dir.path(), "passphrase", kPassphrase));
    const auto status = value_of(created.status());
    // Taken after creation is finished, so a later change of this time would come from the
    // read-only open, status or usage. It watches the main database file only.
    const auto before = fs::last_write_time(database_of(dir.path()));
    auto opened = value_of(Workspace::open_to_read(dir.path(), kPassphrase));
    EXPECT_EQ(opened.keys().kek(), created.keys().kek());
    EXPECT_EQ(value_of(opened.status()), status);
    EXPECT_EQ(value_of(opened.usage()), (sqlite::Usage{0, 0}));
    EXPECT_EQ(fs::last_write_time(database_of(dir.path())), before);
    EXPECT_ERROR(Workspace::open_to_read(dir.path(), std::nullopt), ErrorKind::Invalid, "passphrase required");
}

TEST(OpenWorkspace, RestoresMissingMemoryIndexTables) {
    TempDir dir;
    create_workspace(dir.path());
    // Three tables are dropped but four names are counted below: memory_vec_project_type has to be
    // there after opening too, hence 4 and not 3.
    sqlite_shell(database_of(dir.path()), "DROP TABLE memory_fts; DROP TABLE memory_vec; DROP TABLE embedding_extents;");
    auto workspace = value_of(Workspace::open(dir.path(), std::nullopt));
    EXPECT_EQ(query_integer(workspace.connection(),
                            "SELECT count(*) FROM sqlite_schema WHERE name IN ('memory_fts', 'memory_vec', "
                            "'embedding_extents', 'memory_vec_project_type')"),
              4);
}

}  // namespace
}  // namespace store_test
