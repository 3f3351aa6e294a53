/*
 * Runs the file, passphrase and keychain key providers against a temporary directory and an
 * in-memory secret store. The fixture gives each test an empty root, and the tests place key
 * files, links or store entries there and check what loading and creating do with them. A
 * recurring rule is that existing key material, even when damaged or unreadable, is reported and
 * not replaced, because new keys can't open what the old ones sealed. Records from the vectors
 * show that files made elsewhere give the expected keys.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "crypto/keys/key_files.hpp"
#include "crypto/keys/key_provider.hpp"
#include "crypto/keys/passphrase_key_file.hpp"
#include "crypto/sealed.hpp"
#include "fixture_data.hpp"
#include "platform/memory_secret_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quenlatch_crypto;
using namespace quenlatch_crypto::keys;
using crypto_test::expect_error;
using crypto_test::fixture_keys;
using crypto_test::vectors;
using quenlatch_platform::MemorySecretStore;
using quenlatch_protocol::ErrorKind;
namespace secret_status = quenlatch_platform::secret_status;

constexpr std::string_view kWorkspace = "0b5e9a4c-3f21-4d6e-9a7b-2c8d1e0f4a63";
// The same message covers wrong permissions and wrong file types, so the tests tell these apart by
// how they set up the path.
constexpr std::string_view kRefused = "key file must be a regular 0600 non-symlink";
const std::string kPassphrase = vectors()["passphrase"]["passphrase"];

// Returns empty text for a file that can't be opened, so a comparison with known content also
// fails when the file is gone.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, std::string_view text, mode_t mode = 0600) {
    // The unnamed stream closes at the end of this statement, so the text is on file before the
    // mode changes. The mode is set explicitly because the one given at creation depends on the
    // umask.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

mode_t mode_of(const fs::path& path) {
    // Starts zeroed and is filled by lstat, so a missing file yields mode 0 and a symlink reports
    // itself instead of its target.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Compares both halves of the key pair, as a record with one right key would still be useless.
void expect_fixture_keys(const Result<WorkspaceKeys>& keys) {
    ASSERT_TRUE(keys.has_value()) << keys.error().message();
    EXPECT_EQ(keys->kek(), fixture_keys().kek());
    EXPECT_EQ(keys->digest_key(), fixture_keys().digest_key());
}

class KeyProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests run in parallel from sharing a directory.
        root_ = fs::temp_directory_path() / ("ql-keys-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        // The path is set but not created, so tests can see the providers make the directory
        // themselves.
        keys_dir_ = root_ / "keys";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Asks the provider for the path, so the tests follow its naming instead of repeating it.
    fs::path key_file() const { return FileKeyProvider::path(keys_dir_, kWorkspace); }
    fs::path passphrase_file() const { return PassphraseProvider::path(keys_dir_, kWorkspace); }
    void put_key_file(std::string_view text, mode_t mode = 0600) {
        fs::create_directories(keys_dir_);
        write_text(key_file(), text, mode);
    }

    fs::path root_;
    fs::path keys_dir_;
};

TEST_F(KeyProviderTest, FileProviderCreatesOnceThenLoads) {
    FileKeyProvider provider(keys_dir_);
    // Plain loading must report a missing key and not create one.
    expect_error(provider.load(kWorkspace), ErrorKind::NotFound, "workspace key file");
    const auto created = provider.load_or_create(kWorkspace);
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_EQ(mode_of(keys_dir_), 0700u);
    const std::string text = read_text(key_file());
    EXPECT_FALSE(text.ends_with("\n"));
    // The record names the provider that wrote it.
    EXPECT_NE(text.find("\"provider\":\"0600-file\""), std::string::npos);

    const auto loaded = provider.load(kWorkspace);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->kek(), created->kek());
    const auto again = provider.load_or_create(kWorkspace);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->digest_key(), created->digest_key());
    // An unchanged text shows that the second load_or_create read the record and didn't write it
    // anew.
    EXPECT_EQ(read_text(key_file()), text);
    // Written beside the key file and linked in place: nothing else is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(keys_dir_), fs::directory_iterator()), 1);
}

TEST_F(KeyProviderTest, StagedFilesReachTheirTargetOnlyWhenCommitted) {
    const fs::path target = root_ / "secret";
    write_text(target, "earlier", 0600);
    {
        // The staged file goes out of scope uncommitted, and its destructor has to remove the
        // temporary file, as the entry count below confirms.
        auto dropped = StagedFile::write(target, temporary_sibling(target), "never committed");
        ASSERT_TRUE(dropped);
    }
    EXPECT_EQ(read_text(target), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

    auto refused = StagedFile::write(target, temporary_sibling(target), "second creator");
    ASSERT_TRUE(refused);
    // commit_new is for first creation: it fails when the target exists, so of two creators the
    // later one can't replace the earlier one's keys. commit, used next, does replace.
    expect_error(refused->commit_new(), ErrorKind::Unavailable, "File exists (os error 17)");
    auto replacing = StagedFile::write(target, temporary_sibling(target), "replaced");
    ASSERT_TRUE(replacing && replacing->commit());
    EXPECT_EQ(read_text(target), "replaced");
    EXPECT_EQ(mode_of(target), 0600u);

    // A temporary name already taken (or a link planted there) fails and is left alone.
    fs::create_symlink(target, root_ / "planted");
    // The temporary name is a link to the real target. Writing through it would change that
    // target, so the name has to be created new or refused.
    expect_error(StagedFile::write(target, root_ / "planted", "x"), ErrorKind::Unavailable, "File exists (os error 17)");
    EXPECT_EQ(read_text(target), "replaced");
}

TEST_F(KeyProviderTest, FileProviderChecksTheFileItOpened) {
    const std::string record = vectors()["key_record_0600_file"];
    struct Case {
        mode_t mode;
        bool accepted;
    };
    // Any permission for group or others is refused, while the owner's bits may vary: 0400 and
    // 0700 pass, 0640 and 0604 don't.
    for (const Case c : {Case{0600, true}, Case{0400, true}, Case{0700, true}, Case{0640, false}, Case{0604, false},
                         Case{0660, false}}) {
        // Prints the mode in decimal, so 0640 appears as 416 in a failure.
        SCOPED_TRACE(std::to_string(c.mode));
        put_key_file(record, c.mode);
        const auto loaded = FileKeyProvider(keys_dir_).load(kWorkspace);
        if (c.accepted) expect_fixture_keys(loaded);
        else expect_error(loaded, ErrorKind::Permission, kRefused);
        // Needed before the next round, since a file left at 0400 can't be reopened for writing by
        // an ordinary user.
        fs::remove(key_file());
    }
}

TEST_F(KeyProviderTest, FileProviderRefusesWhatIsNotARegularFile) {
    const std::string record = vectors()["key_record_0600_file"];
    fs::create_directories(keys_dir_);
    write_text(root_ / "real.keys", record);

    // The target is a valid record with mode 0600, so the link itself is the sole reason to
    // refuse.
    fs::create_symlink(root_ / "real.keys", key_file());
    expect_error(FileKeyProvider(keys_dir_).load(kWorkspace), ErrorKind::Permission, kRefused);
    // load_or_create must not write through the link either.
    expect_error(FileKeyProvider(keys_dir_).load_or_create(kWorkspace), ErrorKind::Permission, kRefused);
    EXPECT_EQ(read_text(root_ / "real.keys"), record);
    fs::remove(key_file());

    // A dangling link has to count as a refusal and not as a missing key, or load_or_create would
    // go on to create one.
    fs::create_symlink(root_ / "missing.keys", key_file());
    expect_error(FileKeyProvider(keys_dir_).load(kWorkspace), ErrorKind::Permission, kRefused);
    fs::remove(key_file());

    fs::create_directory(key_file());
    ::chmod(key_file().c_str(), 0700);
    expect_error(FileKeyProvider(keys_dir_).load(kWorkspace), ErrorKind::Permission, kRefused);
    fs::remove(key_file());

    // Opening a FIFO for reading normally waits for a writer, so a provider that opened it that
    // way would hang here instead of failing.
    ASSERT_EQ(::mkfifo(key_file().c_str(), 0600), 0);
    expect_error(FileKeyProvider(keys_dir_).load(kWorkspace), ErrorKind::Permission, kRefused);
}

TEST_F(KeyProviderTest, FileProviderLeavesADamagedFileAlone) {
    put_key_file("{\"format_version\":1}");
    // Reporting the damage leaves the bytes for recovery; creating new keys over them would lose
    // whatever could still be saved.
    expect_error(FileKeyProvider(keys_dir_).load_or_create(kWorkspace), ErrorKind::Integrity, "invalid key record");
    EXPECT_EQ(read_text(key_file()), "{\"format_version\":1}");
}

TEST_F(KeyProviderTest, FileProviderRefusesInvalidUtf8) {
    // The byte 0xff occurs nowhere in valid UTF-8, so the text fails before it can be parsed as a
    // record.
    put_key_file("\xff\xfe");
    const auto loaded = FileKeyProvider(keys_dir_).load(kWorkspace);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind(), ErrorKind::Unavailable);
}

TEST_F(KeyProviderTest, WorkspaceIdsCannotWalkOutOfTheKeyDirectory) {
    // The id becomes part of a file name, so separators, dot names and the empty id are refused
    // before a path is built. Both the creating and the storing call are tried.
    for (std::string_view id : {"", ".", "..", "../escape", "a/b"}) {
        SCOPED_TRACE(std::string(id));
        expect_error(FileKeyProvider(keys_dir_).load_or_create(id), ErrorKind::Invalid,
                     "workspace id must be a plain file name");
        expect_error(store_workspace_keys(keys_dir_, id, fixture_keys(), "passphrase", kPassphrase, true),
                     ErrorKind::Invalid, "workspace id must be a plain file name");
    }
    // This is where "../escape" would have landed, one level above the key directory.
    EXPECT_FALSE(fs::exists(root_ / "escape.keys"));
}

TEST_F(KeyProviderTest, PassphraseProviderOpensTheIndependentFile) {
    fs::create_directories(keys_dir_);
    write_text(passphrase_file(), vectors()["passphrase"]["key_file"].get<std::string>());
    expect_fixture_keys(PassphraseProvider(keys_dir_, kPassphrase).load(kWorkspace));
    // A wrong passphrase and a damaged file give the same message, as the failed decryption can't
    // tell them apart.
    expect_error(PassphraseProvider(keys_dir_, kPassphrase + "!").load(kWorkspace), ErrorKind::Integrity,
                 "wrong recovery credential or tampered sealed record");
}

// Neither member selects how the key is derived. A file that names another function still opens
// with Argon2id, so these two members can't be used alone to introduce a new format.
TEST_F(KeyProviderTest, PassphraseProviderIgnoresKdfAndVersion) {
    fs::create_directories(keys_dir_);
    auto file = nlohmann::json::parse(vectors()["passphrase"]["key_file"].get<std::string>());
    file["kdf"] = "scrypt";
    file["version"] = 7;
    write_text(passphrase_file(), file.dump());
    expect_fixture_keys(PassphraseProvider(keys_dir_, kPassphrase).load(kWorkspace));
}

TEST_F(KeyProviderTest, PassphraseProviderCreatesAndLoads) {
    PassphraseProvider provider(keys_dir_, kPassphrase);
    const auto created = provider.load_or_create(kWorkspace);
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(mode_of(passphrase_file()), 0600u);
    EXPECT_EQ(mode_of(keys_dir_), 0700u);
    const auto file = nlohmann::json::parse(read_text(passphrase_file()));
    EXPECT_EQ(file["kdf"], "argon2id");
    EXPECT_EQ(file["version"], 1);
    // The salt is kept as base64 and has to decode to 16 bytes.
    EXPECT_EQ(decode(file["salt"].get<std::string>())->size(), 16u);
    // The 13 characters are the opening brace, the quoted member name, the colon and the value's
    // opening quote, which pins envelope as the first member and rules out extra spaces.
    EXPECT_EQ(read_text(passphrase_file()).substr(0, 13), "{\"envelope\":\"");

    const auto loaded = PassphraseProvider(keys_dir_, kPassphrase).load(kWorkspace);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->kek(), created->kek());
    EXPECT_FALSE(fs::exists(passphrase_file().string() + ".tmp"));
}

TEST_F(KeyProviderTest, ShortPassphraseCreatesNothingButStillLoads) {
    // One byte under the minimum of 12.
    const std::string eleven = "eleven byte";
    ASSERT_EQ(eleven.size(), 11u);
    expect_error(PassphraseProvider(keys_dir_, eleven).load_or_create(kWorkspace), ErrorKind::Invalid,
                 "passphrase must contain at least 12 bytes");
    EXPECT_FALSE(fs::exists(passphrase_file()));
    // The length counts bytes: four two-byte letters and four ASCII ones make 12.
    EXPECT_TRUE(PassphraseProvider(keys_dir_, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "abcd").load_or_create(kWorkspace));
    fs::remove(passphrase_file());

    // Loading does not examine the length.
    fs::create_directories(keys_dir_);
    // passphrase_key_file_text accepts the short passphrase, which gives the test a file that
    // load_or_create would refuse to make.
    write_text(passphrase_file(), *passphrase_key_file_text(fixture_keys(), eleven));
    expect_fixture_keys(PassphraseProvider(keys_dir_, eleven).load(kWorkspace));
}

TEST_F(KeyProviderTest, PassphraseFileFaults) {
    fs::create_directories(keys_dir_);
    const auto good = nlohmann::json::parse(vectors()["passphrase"]["key_file"].get<std::string>());
    // Starts from a fresh copy of the good file, so a case differs from it by one member.
    auto with = [&](const char* member, nlohmann::json value) {
        auto file = good;
        file[member] = std::move(value);
        return file.dump();
    };
    auto without = [&](const char* member) {
        auto file = good;
        file.erase(member);
        return file.dump();
    };
    struct Case {
        std::string name;
        std::string text;
        ErrorKind kind;
        std::string_view message;
    };
    // The rows follow the order of reading: JSON, then salt, then envelope. Argon2 needs a salt of
    // at least 8 bytes, so 4 are refused by the derivation itself. An envelope of 28 bytes is too
    // short to be tried, while one of 40 is tried and fails to decrypt.
    const Case cases[] = {
        {"not JSON", "{salt", ErrorKind::Integrity, "invalid passphrase record"},
        {"an array", "[1,2]", ErrorKind::Integrity, "missing salt"},
        {"no salt", without("salt"), ErrorKind::Integrity, "missing salt"},
        {"salt a number", with("salt", 5), ErrorKind::Integrity, "missing salt"},
        {"salt not base64", with("salt", "abc"), ErrorKind::Integrity, "invalid base64 envelope"},
        {"salt too short", with("salt", encode(Bytes(4, 1))), ErrorKind::Unavailable, "Argon2id failed: Salt is too short"},
        {"no envelope", without("envelope"), ErrorKind::Integrity, "missing envelope"},
        {"envelope too short", with("envelope", encode(Bytes(28, 1))), ErrorKind::Integrity, "invalid sealed record"},
        {"envelope tampered", with("envelope", encode(Bytes(40, 1))), ErrorKind::Integrity,
         "wrong recovery credential or tampered sealed record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(passphrase_file(), c.text);
        expect_error(PassphraseProvider(keys_dir_, kPassphrase).load(kWorkspace), c.kind, c.message);
    }
    // With the file gone, the answer changes from damaged to not found, which is the case where
    // creating a record is allowed.
    fs::remove(passphrase_file());
    expect_error(PassphraseProvider(keys_dir_, kPassphrase).load(kWorkspace), ErrorKind::NotFound,
                 "passphrase key record");
}

TEST_F(KeyProviderTest, PassphraseEnvelopeHoldingInvalidUtf8) {
    fs::create_directories(keys_dir_);
    const Bytes salt(16, 5);
    const auto key = crypto_test::key32(vectors()["passphrase"]["argon2id_key"].get<std::string>());
    // The fixture's Argon2id key belongs to the fixture's salt.
    const auto fixture = nlohmann::json::parse(vectors()["passphrase"]["key_file"].get<std::string>());
    nlohmann::json file = fixture;
    // Sealed under the fixture's key and the provider's own label, so decryption succeeds and the
    // contents are what gets refused. Another label would end in the message for a wrong
    // credential.
    file["envelope"] = *wrap_secret(Bytes{0xff, 0xfe}, key, "ql.seal.passphrase.v1");
    write_text(passphrase_file(), file.dump());
    expect_error(PassphraseProvider(keys_dir_, kPassphrase).load(kWorkspace), ErrorKind::Integrity,
                 "invalid passphrase key data");
}

TEST_F(KeyProviderTest, KeychainProviderThroughTheStore) {
    MemorySecretStore store;
    KeychainProvider provider(store);
    expect_error(provider.load(kWorkspace), ErrorKind::NotFound, "workspace keychain entry");
    const auto created = provider.load_or_create(kWorkspace);
    ASSERT_TRUE(created) << created.error().message();
    // The service name and the workspace id together form the entry's address; changing either
    // would hide existing keys.
    const auto item = store.find("com.quenlatch.workspace", kWorkspace);
    EXPECT_EQ(item.status, secret_status::kSuccess);
    EXPECT_NE(item.data.find("\"provider\":\"macos-keychain\""), std::string::npos);
    const auto loaded = provider.load(kWorkspace);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->kek(), created->kek());
    EXPECT_EQ(store.store_calls(), 1);
    ASSERT_TRUE(provider.load_or_create(kWorkspace));
    // The count stays at 1, so finding an existing entry writes nothing back.
    EXPECT_EQ(store.store_calls(), 1);
}

TEST_F(KeyProviderTest, KeychainDataAndStatuses) {
    const std::string record = vectors()["key_record_0600_file"];
    MemorySecretStore store;
    KeychainProvider provider(store);

    // Spaces and line ends around the record are accepted.
    store.store("com.quenlatch.workspace", kWorkspace, " " + record + "\n");
    expect_fixture_keys(provider.load(kWorkspace));

    store.store("com.quenlatch.workspace", kWorkspace, "\xff{}");
    expect_error(provider.load(kWorkspace), ErrorKind::Integrity, "invalid keychain data");

    // Scripts the store's answer to a lookup, so a locked keychain can be tested although the
    // entry is there.
    store.script_find(secret_status::kInteractionNotAllowed);
    expect_error(provider.load(kWorkspace), ErrorKind::Unavailable,
                 "keychain denied access (status -25308); unlock it or explicitly restore using a file/passphrase "
                 "provider");
    // Any failure but "not found" is passed on; nothing is created over it.
    store.script_find(secret_status::kNotAvailable);
    expect_error(provider.load_or_create(kWorkspace), ErrorKind::Unavailable,
                 "keychain denied access (status -25291); unlock it or explicitly restore using a file/passphrase "
                 "provider");

    // Removing the entry makes the lookup answer not found, which load_or_create needs before it
    // tries to store, and that step then fails as scripted.
    store.remove("com.quenlatch.workspace", kWorkspace);
    store.script_store(secret_status::kInteractionNotAllowed);
    expect_error(provider.load_or_create(kWorkspace), ErrorKind::Unavailable, "could not store key in Secret Service keyring");
}

TEST_F(KeyProviderTest, StoreWorkspaceKeysProviderWords) {
    MemorySecretStore store;
    struct Case {
        std::string word;
        std::string name;
    };
    // Every provider goes by a short word and a full name, and the call returns the full name for
    // both.
    const Case cases[] = {{"file", "0600-file"},
                          {"0600-file", "0600-file"},
                          {"keychain", "macos-keychain"},
                          {"macos-keychain", "macos-keychain"},
                          {"passphrase", "passphrase-argon2id"},
                          {"passphrase-argon2id", "passphrase-argon2id"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Overwriting is allowed because two words in turn write to the same place. The store is
        // passed in so that the keychain words reach the in-memory one.
        const auto stored = store_workspace_keys(keys_dir_, kWorkspace, fixture_keys(), c.word, kPassphrase, true, store);
        ASSERT_TRUE(stored) << stored.error().message();
        EXPECT_EQ(*stored, c.name);
    }
    // Loads through each provider, since a returned name alone doesn't prove that the keys arrived
    // there.
    expect_fixture_keys(FileKeyProvider(keys_dir_).load(kWorkspace));
    expect_fixture_keys(KeychainProvider(store).load(kWorkspace));
    expect_fixture_keys(PassphraseProvider(keys_dir_, kPassphrase).load(kWorkspace));

    // Words are matched exactly, including case, and the refused word is quoted in the message.
    for (std::string_view word : {"File", "", "0600", "keyring"})
        expect_error(store_workspace_keys(keys_dir_, kWorkspace, fixture_keys(), word, kPassphrase, true, store),
                     ErrorKind::Invalid,
                     "unsupported key provider '" + std::string(word) + "' (expected file, keychain, or passphrase)");
}

TEST_F(KeyProviderTest, StoreWorkspaceKeysOverwriteRules) {
    // Generated keys differ from the fixture's, so the tests can tell whose keys a file holds.
    const WorkspaceKeys other = WorkspaceKeys::generate();
    put_key_file(other.seal_key_record("0600-file"));
    const std::string before = read_text(key_file());
    // Without the overwrite flag the old file has to survive byte for byte, which the next line
    // checks.
    expect_error(store_workspace_keys(keys_dir_, kWorkspace, fixture_keys(), "file", std::nullopt, false),
                 ErrorKind::Conflict, "workspace key file already exists; pass --overwrite or use a new directory");
    EXPECT_EQ(read_text(key_file()), before);

    // A leftover temporary file of an interrupted attempt is cleared first.
    write_text(key_file().string() + ".tmp", "leftover", 0644);
    ASSERT_TRUE(store_workspace_keys(keys_dir_, kWorkspace, fixture_keys(), "file", std::nullopt, true));
    expect_fixture_keys(FileKeyProvider(keys_dir_).load(kWorkspace));
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_FALSE(fs::exists(key_file().string() + ".tmp"));

    // Succeeds without the flag although a key file exists, because the passphrase record is a
    // file of its own.
    ASSERT_TRUE(store_workspace_keys(keys_dir_, kWorkspace, other, "passphrase", kPassphrase, false));
    expect_error(store_workspace_keys(keys_dir_, kWorkspace, fixture_keys(), "passphrase", kPassphrase, false),
                 ErrorKind::Conflict, "passphrase key record already exists");
    // The refused call must have left the first keys in place.
    EXPECT_EQ(PassphraseProvider(keys_dir_, kPassphrase).load(kWorkspace)->kek(), other.kek());
    ASSERT_TRUE(store_workspace_keys(keys_dir_, kWorkspace, fixture_keys(), "passphrase", kPassphrase, true));
    expect_fixture_keys(PassphraseProvider(keys_dir_, kPassphrase).load(kWorkspace));
}

TEST_F(KeyProviderTest, StoreWorkspaceKeysPassphraseRequirements) {
    // An absent passphrase and a short one are different errors, and both have to be raised before
    // anything is written.
    expect_error(store_workspace_keys(keys_dir_, kWorkspace, fixture_keys(), "passphrase", std::nullopt, false),
                 ErrorKind::Invalid, "passphrase key provider requires --passphrase-stdin");
    expect_error(store_workspace_keys(keys_dir_, kWorkspace, fixture_keys(), "passphrase", "short", false),
                 ErrorKind::Invalid, "passphrase must contain at least 12 bytes");
    EXPECT_FALSE(fs::exists(passphrase_file()));
}

TEST_F(KeyProviderTest, SecureDirectoryTightensAnExistingDirectory) {
    const fs::path dir = root_ / "a" / "b" / "keys";
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    // Creating a missing directory isn't enough: one that exists with mode 0755 has to be narrowed
    // to 0700.
    ASSERT_TRUE(secure_directory(dir));
    EXPECT_EQ(mode_of(dir), 0700u);
    write_text(root_ / "file", "x");
    // The parent is a regular file, so no directory can be made beneath it, and the system's
    // failure has to come back as an error.
    const auto refused = secure_directory(root_ / "file" / "keys");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Unavailable);
}

}  // namespace
