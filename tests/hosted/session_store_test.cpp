// The stored account: session token file or keyring item, and the profile.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "hosted/account/session_store.hpp"
#include "hosted_fixture.hpp"
#include "platform/memory_secret_store.hpp"

namespace {

namespace fs = std::filesystem;
using quenlatch_daemon::account::AccountStore;
using quenlatch_daemon::account::Profile;
using quenlatch_protocol::ErrorKind;

// Drives AccountStore in a private home directory, with a callback that picks where the session
// token goes: true means a 0600 file, false the in-memory keyring. The profile is a JSON file in
// the same directory as that token file. session_token() joins the token with the profile's
// api_url while expires_at still lies ahead, so the profile built here varies in nothing but its
// expiry.
Profile profile(std::string expires_at) {
    return Profile{"ada@example.com", "Ada", "Org", "owner", false, "https://api.example", std::move(expires_at)};
}

TEST(AccountStore, TokenFileMustBeOwnerOnlyAndIsNeverFollowedThroughALink) {
    const fs::path home = hosted_test::private_directory("home");
    quenlatch_platform::MemorySecretStore keyring;
    AccountStore store(home, [] { return true; }, keyring);
    // A missing token is a success with nothing inside: the star unwraps the result, and the check
    // is on the optional it holds.
    EXPECT_FALSE(*store.read_token());
    ASSERT_TRUE(store.store_token("tok\n"));
    const fs::path file = home / ".config/olto-drive/account-session";
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ((*store.read_token())->view(), "tok\n");

    ::chmod(file.c_str(), 0640);
    auto refused = store.read_token();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Permission);
    EXPECT_EQ(refused.error().message(), "account session must be a regular 0600 file");
    ::chmod(file.c_str(), 0400);
    // A mode stricter than 0600 is accepted, so the mode is not compared for equality, whatever
    // the message says.
    EXPECT_TRUE(store.read_token());

    fs::remove(file);
    const fs::path elsewhere = home / "elsewhere";
    std::ofstream(elsewhere) << "x";
    ::chmod(elsewhere.c_str(), 0600);
    // The target is itself a regular 0600 file, so the link alone can cause the refusal; a check
    // that followed it would pass.
    fs::create_symlink(elsewhere, file);
    EXPECT_EQ(store.read_token().error().message(), "account session must be a regular 0600 file");
    EXPECT_FALSE(store.store_token("new"));
    // The refused store must not have written through the link either, so the target still holds
    // its x.
    std::ifstream in(elsewhere);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");
    fs::remove_all(home);
}

TEST(AccountStore, ProfilesAndLiveSessions) {
    const fs::path home = hosted_test::private_directory("home");
    quenlatch_platform::MemorySecretStore keyring;
    AccountStore store(home, [] { return false; }, keyring);
    EXPECT_FALSE(*store.read_profile());
    EXPECT_FALSE(*store.session_token());

    ASSERT_TRUE(store.write_profile(profile("2999-01-01T00:00:00Z")));
    ASSERT_TRUE(store.store_token("secret"));
    EXPECT_EQ(keyring.find("com.olto-drive.account", "session").data, "secret");
    auto session = *store.session_token();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->api_url, "https://api.example");
    EXPECT_EQ(session->token.view(), "secret");

    // An expiry that cannot be read as a time counts as expired, although the token is still in
    // the keyring.
    for (const char* expiry : {"2000-01-01T00:00:00Z", "not a time"}) {
        ASSERT_TRUE(store.write_profile(profile(expiry)));
        EXPECT_FALSE(*store.session_token()) << expiry;
    }
    // Without e-mail, or with it null: a profile; without a role: none.
    const fs::path file = home / ".config/olto-drive/account.json";
    for (const auto& [text, readable] : std::vector<std::pair<std::string, bool>>{
             {R"({"display_name":"","organization":"","role":"","verification_required":false,"api_url":"a","expires_at":"e"})", true},
             {R"({"email":null,"display_name":"","organization":"","role":"","verification_required":false,"api_url":"a","expires_at":"e"})", true},
             {R"({"display_name":"","organization":"","verification_required":false,"api_url":"a","expires_at":"e"})", false}}) {
        std::ofstream(file) << text;
        auto read = store.read_profile();
        // Reading succeeds in all three cases: a profile that lacks a required field comes back as
        // absent, not as an error.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->has_value(), readable) << text;
        if (*read) {
            EXPECT_EQ((*read)->email, std::nullopt);
        }
    }
    ::chmod(file.c_str(), 0644);
    // The file was just widened to 0644, so the write has to narrow the mode again, not merely
    // keep what it finds.
    ASSERT_TRUE(store.write_profile(profile("2999-01-01T00:00:00Z")));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    fs::remove_all(home);
}

}  // namespace
