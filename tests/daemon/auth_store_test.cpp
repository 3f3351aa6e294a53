// The local-owner credential in its two stores: the owner-only file and the
// keyring (here the in-memory SecretStore), and the rule that picks one.

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "daemon/auth/auth_store.hpp"
#include "daemon_fixture.hpp"
#include "platform/memory_secret_store.hpp"

namespace daemon_test {
namespace {

using namespace quenlatch_daemon::auth;
using quenlatch_daemon::SecretText;
namespace secret_status = quenlatch_platform::secret_status;

TEST(CredentialStoreChoice, FollowsTheEnvironmentAndTheKeyring) {
    struct Case {
        std::optional<std::string_view> auth_file;
        bool file_present;
        bool keyring_usable;
        CredentialStore expected;
    };
    // The rows give an order of precedence. A credential file already present wins over a usable
    // keyring. "1" and "no" both force the file, because just "0" and "false" count as off, with
    // spaces and letter case ignored. Off does not force the keyring: with "false" and no usable
    // keyring the choice still falls to the file.
    const Case cases[] = {
        {std::nullopt, false, true, CredentialStore::Keyring},
        {std::nullopt, false, false, CredentialStore::File},
        {std::nullopt, true, true, CredentialStore::File},
        {"1", false, true, CredentialStore::File},
        {"", false, true, CredentialStore::File},
        {"no", false, true, CredentialStore::File},
        {" FALSE ", false, true, CredentialStore::Keyring},
        {"false", false, false, CredentialStore::File},
        {"0", false, true, CredentialStore::Keyring},
    };
    for (const auto& c : cases) {
        int asked = 0;
        // Passed as a callback so that the keyring is asked only if the choice depends on it. The
        // counter makes a needless question visible.
        const auto answers = [&] {
            ++asked;
            return c.keyring_usable;
        };
        EXPECT_EQ(choose_credential_store(c.auth_file, c.file_present, answers), c.expected)
            << (c.auth_file ? *c.auth_file : "unset");
        // The file store chosen without the keyring's answer never asks it.
        if (c.expected == CredentialStore::File && c.keyring_usable) {
            EXPECT_EQ(asked, 0);
        }
    }
    // These names are compared as exact text; the first is also the provider name that the key
    // record fixture is sealed with.
    EXPECT_EQ(credential_store_name(CredentialStore::File), "0600-file");
    EXPECT_EQ(credential_store_name(CredentialStore::Keyring), "secret-service-keyring");
}

TEST(CredentialStoreChoice, AKeyringIsUsableWhenItHoldsTheCredentialOrCanStoreIt) {
    struct Case {
        quenlatch_platform::SecretStatus lookup;
        quenlatch_platform::SecretStatus collection;
        bool usable;
    };
    // A lookup that succeeds settles it, even with no default collection. Item not found,
    // interaction not allowed and user canceled leave the answer to the collection status. The
    // remaining lookup statuses mean unusable, even where the collection would answer with
    // success.
    const Case cases[] = {
        {secret_status::kSuccess, secret_status::kNoSuchKeychain, true},
        {secret_status::kItemNotFound, secret_status::kSuccess, true},
        {secret_status::kInteractionNotAllowed, secret_status::kSuccess, true},
        {secret_status::kUserCanceled, secret_status::kSuccess, true},
        // A service without a default collection cannot store.
        {secret_status::kItemNotFound, secret_status::kNoSuchKeychain, false},
        {secret_status::kUserCanceled, secret_status::kNoSuchKeychain, false},
        {secret_status::kItemNotFound, secret_status::kNotAvailable, false},
        {secret_status::kNotAvailable, secret_status::kSuccess, false},
        {secret_status::kNoSuchKeychain, secret_status::kSuccess, false},
        {secret_status::kInternalComponent, secret_status::kSuccess, false},
    };
    for (const auto& c : cases) {
        quenlatch_platform::MemorySecretStore keyring;
        keyring.script_find(c.lookup);
        keyring.script_default_collection(c.collection);
        EXPECT_EQ(keyring_usable(keyring), c.usable) << c.lookup << " " << c.collection;
    }
}

// Points HOME at a directory of its own, so that the file store works there and not on the real
// user's credential. The stores are built anew for each call; what carries over between calls is
// the file on disk or the item in keyring_.
class AuthStoreTest : public ::testing::Test {
protected:
    // The process id keeps test programs running side by side apart. Clearing the directory first
    // drops whatever an earlier run with the same id left behind.
    AuthStoreTest()
        : root_(std::filesystem::path("/tmp") / ("qla-" + std::to_string(::getpid()))), home_("HOME", root_.string()) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~AuthStoreTest() override { std::filesystem::remove_all(root_); }

    // Spelled out by hand under HOME, so the tests also fix where the file store keeps its
    // credential.
    std::filesystem::path file() const { return root_ / ".config/olto-drive/local-owner"; }
    // Removing the old file first matters: a 0400 file could not be reopened for writing by an
    // ordinary user, and a symlink would be written through. The stream is closed before chmod,
    // which then sets the exact mode whatever the umask.
    void write_file(const std::string& content, mode_t mode) {
        std::filesystem::create_directories(file().parent_path());
        std::filesystem::remove(file());
        { std::ofstream(file(), std::ios::binary) << content; }
        ::chmod(file().c_str(), mode);
    }

    // The passphrase stands for what the caller supplied at login; without one, the store has just
    // the file to go by.
    AuthStore file_store(std::optional<std::string> passphrase = std::nullopt) const {
        return AuthStore(passphrase ? std::optional<SecretText>(SecretText(*passphrase)) : std::nullopt,
                         {CredentialStore::File, nullptr});
    }
    // Every store made here points at the same keyring_, so an item stored through one is seen by
    // the next. The pointer is not owned by the test's caller, so such a store must not outlive
    // the fixture.
    AuthStore keyring_store(std::optional<std::string> passphrase = std::nullopt) {
        return AuthStore(passphrase ? std::optional<SecretText>(SecretText(*passphrase)) : std::nullopt,
                         {CredentialStore::Keyring, &keyring_});
    }

    // Must stay declared before home_, whose initializer reads it: members are built in order of
    // declaration.
    std::filesystem::path root_;
    ScopedEnv home_;
    quenlatch_platform::MemorySecretStore keyring_;
};

TEST_F(AuthStoreTest, FileStoreLogsInAuthorizesAndLogsOut) {
    const auto nothing = file_store().authorize();
    ASSERT_FALSE(nothing);
    // to_string puts the kind of error in front, here "permission denied: "; message gives the
    // text alone.
    EXPECT_EQ(nothing.error().to_string(),
              "permission denied: local owner is not authorized; run olto-drive auth login --passphrase-stdin");

    EXPECT_EQ(file_store().login().error().message(),
              "auth login requires --passphrase-stdin; the passphrase is never an argv argument");
    // 11 bytes, one short of the minimum. The passphrase used next has exactly 12, counting its
    // space.
    EXPECT_EQ(file_store("elevenbytes").login().error().message(),
              "local authorization passphrase must contain at least 12 bytes");

    ASSERT_TRUE(file_store("twelve bytes").login());
    // The file holds the passphrase alone, with no line end added; a later comparison counts every
    // byte.
    EXPECT_EQ(read_text(file()), "twelve bytes");
    EXPECT_EQ(file_mode(file()), 0600u);
    EXPECT_EQ(file_mode(file().parent_path()), 0700u);
    EXPECT_EQ(file_store().authorize()->view(), "twelve bytes");
    EXPECT_TRUE(file_store().authorize_presented(SecretText("twelve bytes")));
    // Same length with one letter changed, so the contents must be compared and not just the size.
    EXPECT_EQ(file_store().authorize_presented(SecretText("twelve bytez")).error().message(),
              "invalid local authorization passphrase");
    EXPECT_TRUE(file_store().is_authenticated());

    ASSERT_TRUE(file_store().logout());
    EXPECT_FALSE(std::filesystem::exists(file()));
    // The keyring store differs here: its second logout reports that the item could not be found.
    EXPECT_TRUE(file_store().logout()) << "nothing stored counts as removed";
    EXPECT_FALSE(file_store().is_authenticated());
}

TEST_F(AuthStoreTest, FileMustBeARegularOwnerOnlyFile) {
    // What decides is access for group and others, not the exact mode: 0400 and 0700 pass, while
    // 0640 and 0604 each add one read bit outside the owner and are refused.
    const std::pair<mode_t, bool> modes[] = {{0600, true}, {0400, true}, {0700, true}, {0640, false}, {0604, false}};
    for (const auto& [mode, accepted] : modes) {
        write_file("a stored credential", mode);
        const auto read = file_store().authorize();
        EXPECT_EQ(read.has_value(), accepted) << std::oct << mode;
        if (!accepted) {
            EXPECT_EQ(read.error().message(), "local owner credential must be a regular 0600 file");
        }
    }
    std::filesystem::remove(file());
    // The target is given good content and mode 0600, which leaves the link itself as the sole
    // reason to refuse.
    std::filesystem::create_symlink(root_ / "elsewhere", file());
    { std::ofstream(root_ / "elsewhere") << "a stored credential"; }
    ::chmod((root_ / "elsewhere").c_str(), 0600);
    EXPECT_EQ(file_store().authorize().error().message(), "local owner credential must be a regular 0600 file");
    // Login must not write through the link either, so the target has to keep its old text.
    EXPECT_FALSE(file_store("a new credential").login());
    EXPECT_EQ(read_text(root_ / "elsewhere"), "a stored credential");
}

TEST_F(AuthStoreTest, PresentedValuesAreComparedByteForByte) {
    write_file("a stored credential\n", 0600);
    // The trailing newline is part of a credential kept in a file. The keyring store drops line
    // ends instead.
    EXPECT_TRUE(file_store().authorize_presented(SecretText("a stored credential\n")));
    EXPECT_FALSE(file_store().authorize_presented(SecretText("a stored credential")));
    // Too short is refused before anything stored is read.
    write_file("elevenbytes", 0600);
    // Stored and presented values are equal here, so a plain comparison would have accepted them;
    // the minimum length has to come first.
    EXPECT_EQ(file_store().authorize_presented(SecretText("elevenbytes")).error().message(),
              "invalid local authorization passphrase");
    // Nothing stored: a long value is not authorized, though `authorize` hands a passphrase back.
    std::filesystem::remove(file());
    EXPECT_EQ(file_store().authorize_presented(SecretText("twelve bytes")).error().message(),
              "local owner is not authorized; run olto-drive auth login --passphrase-stdin");
    EXPECT_EQ(file_store("twelve bytes").authorize()->view(), "twelve bytes");
    // A supplied passphrase of 11 bytes is refused by authorize too, though with a different
    // message than login gives.
    EXPECT_EQ(file_store("eleven byte").authorize().error().message(), "invalid local authorization passphrase");
}

TEST_F(AuthStoreTest, LocalAppCredentialIsCreatedOnlyWhenNoneIsStored) {
    ASSERT_TRUE(file_store().authorize_local_app());
    const std::string created = read_text(file());
    // 64 lowercase hex digits, which is 32 bytes written as text and well over the 12-byte
    // minimum.
    EXPECT_EQ(created.size(), 64u);
    EXPECT_EQ(created.find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_TRUE(file_store().authorize_local_app());
    EXPECT_EQ(read_text(file()), created);
    // The private app path takes the credential already in the file and leaves it unchanged.
    ASSERT_TRUE(file_store().authorize_private_app());
    EXPECT_EQ(read_text(file()), created);

    // A stored credential that cannot be read is reported, never replaced.
    ::chmod(file().c_str(), 0640);
    const auto refused = file_store().authorize_local_app();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "local owner credential must be a regular 0600 file");
    // The owner can still read a 0640 file, so the test can compare its content although the store
    // refuses it.
    EXPECT_EQ(read_text(file()), created);
}

TEST_F(AuthStoreTest, KeyringStoreKeepsTheCredentialInAnItem) {
    EXPECT_EQ(keyring_store().authorize().error().message(),
              "local owner is not authorized; run olto-drive auth login --passphrase-stdin");
    ASSERT_TRUE(keyring_store("twelve bytes").login());
    // Read straight from the keyring, so the test sees the stored bytes and not what the store
    // makes of them.
    EXPECT_EQ(keyring_.find(kCredentialService, kCredentialAccount).data, "twelve bytes");
    EXPECT_FALSE(std::filesystem::exists(file()));

    // Line ends at the end of the item do not count.
    keyring_.store(kCredentialService, kCredentialAccount, "twelve bytes\r\n");
    // Without the trailing "\r\n" the item is the same 12 bytes as the value presented.
    EXPECT_TRUE(keyring_store().authorize_presented(SecretText("twelve bytes")));

    ASSERT_TRUE(keyring_store().logout());
    // Nothing left to remove is an error for this store, unlike the file store, so callers cannot
    // treat the two logouts alike.
    EXPECT_EQ(keyring_store().logout().error().message(),
              "could not remove local-owner keychain credential (status the item could not be found)");
    keyring_.script_store(secret_status::kInteractionNotAllowed);
    EXPECT_EQ(keyring_store("twelve bytes").login().error().message(),
              "Secret Service keyring refused local-owner authorization (status the keyring is locked)");
    // Refused because of the kind of store, before the question of what the keyring holds can
    // matter.
    EXPECT_EQ(keyring_store().authorize_private_app().error().message(),
              "private app authorization requires the app file credential provider");
}

TEST_F(AuthStoreTest, KeyringCredentialThatCannotBeReadIsNotReplaced) {
    // 0xff and 0xfe cannot occur in UTF-8, which makes the item unreadable as text. The explicit
    // length, 11, counts both of them and the nine characters after.
    keyring_.store(kCredentialService, kCredentialAccount, std::string("\xff\xfe not text", 11));
    EXPECT_EQ(keyring_store().authorize().error().to_string(),
              "integrity check failed: invalid local authorization credential");
    // Counting store calls catches any write, even one that would put the same bytes back.
    const int stores = keyring_.store_calls();
    EXPECT_FALSE(keyring_store().authorize_local_app());
    EXPECT_EQ(keyring_.store_calls(), stores);

    // A keyring that does not answer is reported too.
    keyring_.script_find(secret_status::kNotAvailable);
    // No answer must not be taken for no credential, or a new one would be created over an item
    // that may still be there.
    EXPECT_FALSE(keyring_store().authorize_local_app());
    EXPECT_EQ(keyring_.store_calls(), stores);

    // Nothing stored at all: one is created.
    ASSERT_TRUE(keyring_store().logout());
    // Logout has removed the item and the scripted lookup failure no longer applies, so the lookup
    // finds nothing, the one outcome here that allows a credential to be created.
    ASSERT_TRUE(keyring_store().authorize_local_app());
    EXPECT_EQ(keyring_.find(kCredentialService, kCredentialAccount).data.size(), 64u);
}

}  // namespace
}  // namespace daemon_test
