// Object-store settings and credentials of a real workspace.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/memory_secret_store.hpp"
#include "store/cloud/r2_settings.hpp"
#include "support/scoped_env.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

using namespace quenlatch_store::cloud;
using quenlatch_protocol::ErrorKind;
using test_support::ScopedEnv;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CloudSettingsFile, ConfigureWritesTheIndentedFormAndReadsBack) {
    TempDir directory;
    R2Config config{"acct", "bucket", "team/ws", "MY_SECRET"};
    ASSERT_TRUE(configure(directory.path(), config));
    EXPECT_EQ(file_text(directory.path() / "r2.json"),
              "{\n  \"account_id\": \"acct\",\n  \"bucket\": \"bucket\",\n  \"prefix\": \"team/ws\",\n"
              "  \"secret_env\": \"MY_SECRET\"\n}");
    struct stat info {};
    ASSERT_EQ(stat((directory.path() / "r2.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(configured(directory.path()));
    EXPECT_EQ(*read_config(directory.path()), config);

    std::ofstream(directory.path() / "r2.json") << R"({"account_id":"a","bucket":"b","extra":1})";
    EXPECT_EQ(*read_config(directory.path()), (R2Config{"a", "b"}));
    std::ofstream(directory.path() / "r2.json") << R"(["a","b","p"])";
    EXPECT_EQ(read_config(directory.path())->prefix, "p");
    std::ofstream(directory.path() / "r2.json") << R"({"account_id":"a"})";
    auto broken = read_config(directory.path());
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message().starts_with("invalid cloud storage configuration: ")) << broken.error().message();

    EXPECT_FALSE(configure(directory.path(), R2Config{"a", "b", "/p"}));
    EXPECT_EQ(read_config(directory.path()).has_value(), false);  // the former file stays
}

// The address `cloud connect` was given is kept with the settings, so that a
// process started without the variable (a daemon) reaches the same store.
TEST(CloudSettingsFile, TheObjectStoreAddressIsKeptAndTheVariableStillWins) {
    TempDir directory;
    R2Config config{"acct", "bucket"};
    config.endpoint = "http://127.0.0.1:4569";
    ASSERT_TRUE(configure(directory.path(), config));
    EXPECT_NE(file_text(directory.path() / "r2.json").find("\"endpoint\": \"http://127.0.0.1:4569\""),
              std::string::npos);
    EXPECT_EQ(*read_config(directory.path()), config);

    struct Case {
        std::optional<std::string> endpoint;
        std::optional<std::string> variable;
        std::string base_url;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "https://acct.r2.cloudflarestorage.com"},
        {"http://127.0.0.1:4569", std::nullopt, "http://127.0.0.1:4569"},
        {"http://127.0.0.1:4569", "https://store.example/", "https://store.example"},
        {std::nullopt, "", "https://acct.r2.cloudflarestorage.com"},
    };
    for (const auto& c : cases) {
        const ScopedEnv variable(kObjectStoreUrlVariable, c.variable);
        R2Config each{"acct", "bucket"};
        each.endpoint = c.endpoint;
        EXPECT_EQ(each.base_url(), c.base_url) << c.endpoint.value_or("(none)") << " " << c.variable.value_or("(unset)");
    }
    for (const char* bad : {"", "ftp://host", "http://host/a b", "127.0.0.1:4569"}) {
        config.endpoint = bad;
        EXPECT_FALSE(configure(directory.path(), config)) << bad;
    }
}

TEST(CloudSettingsFile, BothFilesAreReplacedThroughTheirCredentialsTemporaries) {
    TempDir directory;
    auto workspace = create_workspace(directory.path() / "ws");
    const fs::path root = workspace.root();
    // Leftovers of interrupted writes; one is a link that must not be written through.
    std::ofstream(root / "r2.credentials.tmp") << "half";
    std::ofstream(directory.path() / "victim") << "mine";
    fs::create_symlink(directory.path() / "victim", root / "r2-credentials.credentials.tmp");
    ASSERT_TRUE(configure(root, R2Config{"acct", "bucket"}));
    ASSERT_TRUE(R2CredentialStore(workspace, nullptr).store("AKID", "secret"));
    for (const char* name :
         {"r2.credentials.tmp", "r2-credentials.credentials.tmp", "r2.json.tmp", "r2-credentials.json.tmp"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / name))) << name;
    EXPECT_EQ(file_text(directory.path() / "victim"), "mine");
    EXPECT_EQ(*read_config(root), (R2Config{"acct", "bucket"}));
    EXPECT_TRUE(R2CredentialStore(workspace, nullptr).stored()->has_value());
}

TEST(CloudSettingsFile, CredentialRuleBoundaries) {
    EXPECT_TRUE(validate_credentials(std::string(512, 'i'), std::string(1024, 's')));
    EXPECT_FALSE(validate_credentials(std::string(513, 'i'), "s"));
    EXPECT_FALSE(validate_credentials("i", std::string(1025, 's')));
    EXPECT_FALSE(validate_credentials("i\t", "s"));
    EXPECT_FALSE(validate_credentials("i", "s\n"));
    EXPECT_FALSE(validate_credentials("", "s"));
    auto kept = validate_credentials(" id ", "s\xC3\xA9");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->access_key_id.view(), " id ");
}

TEST(CloudCredentials, SealedFileOpensOnlyWithItsWorkspace) {
    TempDir directory;
    auto workspace = create_workspace(directory.path() / "one");
    auto other = create_workspace(directory.path() / "two");
    R2CredentialStore store(workspace, nullptr);
    EXPECT_FALSE(store.stored()->has_value());
    ASSERT_TRUE(store.store("AKID", "top-secret-value"));
    auto text = file_text(workspace.root() / "r2-credentials.json");
    EXPECT_EQ(text.find("top-secret-value"), std::string::npos);
    EXPECT_TRUE(text.starts_with("{\"version\":1,\"sealed\":\""));
    auto stored = store.stored();
    ASSERT_TRUE(stored && stored->has_value());
    EXPECT_EQ((*stored)->secret_access_key.view(), "top-secret-value");

    fs::copy_file(workspace.root() / "r2-credentials.json", other.root() / "r2-credentials.json");
    auto foreign = R2CredentialStore(other, nullptr).stored();
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().kind(), ErrorKind::Integrity);

    std::ofstream(other.root() / "r2-credentials.json") << R"({"version":2,"sealed":"x"})";
    EXPECT_EQ(R2CredentialStore(other, nullptr).stored().error(),
              quenlatch_protocol::ProtocolError::integrity("unsupported cloud storage credential record version"));
}

TEST(CloudCredentials, KeyringKeepsThemOutOfTheWorkspaceDirectory) {
    TempDir directory;
    auto workspace = create_workspace(directory.path() / "ws");
    quenlatch_platform::MemorySecretStore keyring;
    R2CredentialStore store(workspace, &keyring);
    ASSERT_TRUE(store.store("AKID", "secret"));
    EXPECT_FALSE(fs::exists(workspace.root() / "r2-credentials.json"));
    auto stored = store.stored();
    ASSERT_TRUE(stored && stored->has_value());
    EXPECT_EQ((*stored)->access_key_id.view(), "AKID");
}

TEST(CloudCredentials, ClientTakesStoredCredentialsBeforeTheEnvironment) {
    TempDir directory;
    auto workspace = create_workspace(directory.path() / "ws");
    ASSERT_TRUE(configure(workspace.root(), R2Config{"acct", "bucket"}));
    ScopedEnv endpoint(kObjectStoreUrlVariable, "http://127.0.0.1:9");
    {
        ScopedEnv id(kAccessKeyIdVariable, "ENVID");
        ScopedEnv secret("OLTO_DRIVE_R2_SECRET_ACCESS_KEY", std::nullopt);
        auto client = client_from_workspace(workspace, nullptr);
        ASSERT_FALSE(client);
        EXPECT_EQ(client.error(), quenlatch_protocol::ProtocolError::permission(
                                      "Encrypted Cloud Storage needs an access key. Connect it once in the app."));
    }
    {
        ScopedEnv id(kAccessKeyIdVariable, "ENVID");
        ScopedEnv secret("OLTO_DRIVE_R2_SECRET_ACCESS_KEY", "");
        EXPECT_EQ(client_from_workspace(workspace, nullptr).error().kind(), ErrorKind::Invalid);
    }
    ASSERT_TRUE(R2CredentialStore(workspace, nullptr).store("STORED", "s"));
    ScopedEnv id(kAccessKeyIdVariable, "ENVID");
    ScopedEnv secret("OLTO_DRIVE_R2_SECRET_ACCESS_KEY", "");
    EXPECT_TRUE(client_from_workspace(workspace, nullptr));
}

}  // namespace
}  // namespace store_test
