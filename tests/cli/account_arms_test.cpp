// The init, auth and grants arms called directly, against real workspaces in
// a private HOME with the file credential store; grants go through the real
// program started as the workspace's daemon.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/arms/account_arms.hpp"
#include "protocol/daemon/command.hpp"
#include "store/sqlite/workspace.hpp"
#include "support/scoped_env.hpp"

namespace {

namespace fs = std::filesystem;
using olto_drive::ArmResult;
using olto_drive::RunContext;
using quenlatch_protocol::ErrorKind;
namespace cli = olto_drive::cli;

// The two secrets differ and both exceed the 12-byte minimum, so the tests can tell a wrong
// passphrase from one that is merely too short.
constexpr const char* kCredential = "local owner credential";
constexpr const char* kPassphrase = "correct horse battery staple";
constexpr const char* kWarning =
    "0600-file protects against other OS users, not root, the same account, or disk theft. "
    "Back up with an independent recovery credential.";

// `text` with every "{name}" replaced by its value.
std::string filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        const std::string mark = "{" + name + "}";
        // The search resumes behind the inserted value, so a value that contains its own mark
        // cannot cause an endless loop. Braces of the JSON around the marks are untouched because
        // only the exact "{name}" matches.
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the user reads on failure: the message as it is.
std::string failure(const ArmResult& result) {
    // An unexpected success is turned into text as well, so comparing it with an expected message
    // fails readably and never reads an error that is not there.
    if (result) return "succeeded with " + *result;
    return result.error().message();
}

class AccountArms : public ::testing::Test {
protected:
    // The environment is switched before the test body runs: HOME points into the private root and
    // the second variable selects the file credential store, so the real user's credentials are
    // not involved.
    AccountArms()
        : root_(fresh_root()), home_env_("HOME", (root_ / "home").string()), auth_file_env_("OLTO_DRIVE_AUTH_FILE", "1") {
        fs::create_directories(root_ / "home");
    }

    // Short: the daemon's socket path derives from it.
    static fs::path fresh_root() {
        static int counter = 0;
        // The process id separates test programs running side by side, and the counter separates
        // the tests within one. What an earlier process with the same id left there is removed
        // first.
        const fs::path root = fs::path("/tmp") / ("qla-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(root);
        return root;
    }

    // The shutdown request goes out before the folder is deleted. Its result is dropped because a
    // test may have started no daemon, and errors of the removal are ignored since a destructor
    // must not throw.
    ~AccountArms() override {
        // A daemon a test started ends with its workspace.
        (void)context().client.request(quenlatch_protocol::cmd::Shutdown{});
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path workspace() const { return root_ / "ws"; }
    fs::path credential_file() const { return root_ / "home/.config/olto-drive/local-owner"; }

    // Builds a new context for one call, so what carries over between the steps of a test is what
    // lies on disk or in the daemon, not in this process.
    RunContext context(const std::optional<std::string>& passphrase = std::nullopt,
                       std::optional<fs::path> directory = std::nullopt) const {
        const fs::path dir = directory.value_or(workspace());
        // The run and its client each take over a secret of their own, so two are built from the
        // same passphrase and moved separately.
        std::optional<quenlatch_daemon::SecretText> secret, copy;
        if (passphrase) {
            secret.emplace(*passphrase);
            copy.emplace(*passphrase);
        }
        // The client is given the path of the built program, which it can start as the workspace's
        // daemon.
        return RunContext{dir, std::move(secret),
                          quenlatch_daemon::Client(dir, std::move(copy), {fs::path(OLTO_DRIVE_BINARY)})};
    }

    // The directory can be chosen because one test creates several workspaces; without it the
    // fixture's usual workspace is used.
    ArmResult init(const std::string& provider, const std::optional<std::string>& passphrase = std::nullopt,
                   std::optional<fs::path> directory = std::nullopt) const {
        auto run = context(passphrase, std::move(directory));
        return olto_drive::run_init(run, cli::Commands::Init{provider});
    }

    ArmResult auth(cli::AuthAction action, const std::optional<std::string>& passphrase = std::nullopt) const {
        auto run = context(passphrase);
        return olto_drive::run_auth(run, cli::Commands::Auth{std::move(action)});
    }

    // No passphrase is passed here: the daemon has to accept the caller on the credential that an
    // earlier login stored.
    ArmResult grants(cli::GrantsAction action) const {
        auto run = context();
        return olto_drive::run_grants(run, cli::Commands::Grants{std::move(action)});
    }

    // A workspace whose daemon admits this process's clients.
    void make_owned_workspace() {
        // A failed ASSERT returns from the enclosing function, which is why this helper returns
        // void.
        ASSERT_TRUE(init("file")) << "init failed";
        ASSERT_TRUE(auth({cli::AuthAction::Login{}}, kCredential)) << "login failed";
    }

    // Declared first because members are built in this order and home_env_ takes its value from
    // it.
    fs::path root_;
    // Restored after the destructor's body, which still needs them.
    test_support::ScopedEnv home_env_;
    test_support::ScopedEnv auth_file_env_;
};

TEST_F(AccountArms, InitPrintsTheNewStatusAndTheWarningForEveryProvider) {
    // Marks stand for what differs between runs or cases; everything else must match to the
    // character. The counters are printed as JSON strings, only schema_version as a number.
    const std::string golden = R"({
  "status": {
    "authority": "local",
    "authority_epoch": "1",
    "catalog_watermark": "3",
    "head_hash": "{head_hash}",
    "head_revision": "0",
    "key_provider": "{provider}",
    "open_conflicts": "0",
    "revision_count": "1",
    "root": "{root}",
    "schema_version": 1,
    "tree_hash": "{tree_hash}",
    "workspace_id": "{id}"
  },
  "warning": "{warning}"
})";
    // The word the user types is not the provider name that is printed: "file" is shown as
    // "0600-file". A passphrase given along with "file" does not change the provider.
    const struct {
        const char* word;
        std::optional<std::string> passphrase;
        const char* provider;
    } cases[] = {
        {"file", std::nullopt, "0600-file"},
        {"file", kPassphrase, "0600-file"},
        {"passphrase", kPassphrase, "passphrase-argon2id"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + (c.passphrase ? " with a passphrase" : ""));
        // Each case needs a directory of its own, because init refuses one that already holds a
        // workspace.
        const fs::path directory = root_ / ("init-" + std::to_string(++index));
        const ArmResult printed = init(c.word, c.passphrase, directory);
        ASSERT_TRUE(printed) << failure(printed);

        // The expected hashes and id are read from the store itself, not from the printed text, so
        // the two are compared independently. The passphrase case can only be opened with the
        // passphrase it was made with.
        auto opened = quenlatch_store::sqlite::Workspace::open(directory, c.passphrase);
        ASSERT_TRUE(opened) << opened.error().to_string();
        const auto status = opened->status();
        ASSERT_TRUE(status);
        EXPECT_EQ(*printed, filled(golden, {{"head_hash", status->head_hash},
                                            {"provider", c.provider},
                                            {"root", directory.string()},
                                            {"tree_hash", status->tree_hash},
                                            {"id", status->workspace_id},
                                            {"warning", kWarning}}));
    }
}

TEST_F(AccountArms, InitFailuresLeaveNoWorkspace) {
    // "0600-file" is what init prints but not a word it accepts, and "File" shows that case
    // matters. "too short" has 9 bytes, below the minimum of 12.
    const struct {
        const char* word;
        std::optional<std::string> passphrase;
        const char* message;
    } cases[] = {
        {"passphrase", std::nullopt, "invalid request: passphrase required"},
        {"passphrase", "too short", "invalid request: passphrase must contain at least 12 bytes"},
        {"0600-file", std::nullopt, "invalid request: key provider must be file, keychain, or passphrase"},
        {"File", std::nullopt, "invalid request: key provider must be file, keychain, or passphrase"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(failure(init(c.word, c.passphrase)), c.message);
        // The database file is the sign of a workspace; a refused init must not leave one that
        // would block the next attempt.
        EXPECT_FALSE(fs::exists(workspace() / "workspace.sqlite"));
    }
}

TEST_F(AccountArms, InitOverAnExistingWorkspaceFailsAndKeepsIt) {
    ASSERT_TRUE(init("file"));
    // Opens the workspace before the second init to note its id. The same id afterwards shows that
    // the failed attempt did not replace it with a new one.
    const auto before = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
    ASSERT_TRUE(before);
    EXPECT_EQ(failure(init("file")), "conflict: workspace already exists at " + workspace().string());
    const auto after = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
    ASSERT_TRUE(after) << after.error().to_string();
    EXPECT_EQ(after->id(), before->id());
}

TEST_F(AccountArms, AuthLoginStatusAndLogoutInTurn) {
    const std::string authorized = "{\n  \"authorized\": true,\n  \"provider\": \"0600-file\"\n}";
    const std::string refused = "{\n  \"authorized\": false,\n  \"provider\": \"0600-file\"\n}";
    const std::string logged_out = "{\n  \"authorized\": false\n}";
    const std::string no_passphrase =
        "invalid request: auth login requires --passphrase-stdin; the passphrase is never an argv argument";
    // The steps share one stored credential and build on each other, so their order matters. For
    // example, the refused logins must leave the status as it was, and the second login must
    // replace the first credential for the step after it to succeed.
    const struct {
        const char* step;
        cli::AuthAction action;
        std::optional<std::string> passphrase;
        std::string printed;  // or the failure's text
        bool fails;
    } steps[] = {
        {"status with nothing stored", {cli::AuthAction::Status{}}, std::nullopt, refused, false},
        {"login without a passphrase", {cli::AuthAction::Login{}}, std::nullopt, no_passphrase, true},
        {"login with 11 bytes", {cli::AuthAction::Login{}}, "eleven byte",
         "invalid request: local authorization passphrase must contain at least 12 bytes", true},
        {"status after refused logins", {cli::AuthAction::Status{}}, std::nullopt, refused, false},
        {"login", {cli::AuthAction::Login{}}, kCredential, authorized, false},
        {"status", {cli::AuthAction::Status{}}, std::nullopt, authorized, false},
        {"status presenting the credential", {cli::AuthAction::Status{}}, kCredential, authorized, false},
        // The daemon would refuse this one, so it is not reported as authorized.
        {"status presenting another passphrase", {cli::AuthAction::Status{}}, kPassphrase, refused, false},
        {"status presenting 11 bytes", {cli::AuthAction::Status{}}, "eleven byte", refused, false},
        {"login again, replacing", {cli::AuthAction::Login{}}, kPassphrase, authorized, false},
        {"status presenting the new one", {cli::AuthAction::Status{}}, kPassphrase, authorized, false},
        {"logout", {cli::AuthAction::Logout{}}, std::nullopt, logged_out, false},
        {"status after logout", {cli::AuthAction::Status{}}, std::nullopt, refused, false},
        {"logout with nothing stored", {cli::AuthAction::Logout{}}, std::nullopt, logged_out, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        const ArmResult result = auth(s.action, s.passphrase);
        // Both branches compare text, so a step that ends the wrong way shows what it printed or
        // why it failed. failure() is evaluated in the second branch even on success, which it
        // allows for.
        if (s.fails)
            EXPECT_EQ(failure(result), s.printed);
        else
            EXPECT_EQ(result.value_or(failure(result)), s.printed);
    }
}

TEST_F(AccountArms, AuthLoginStoresTheCredentialInAPrivateFile) {
    ASSERT_TRUE(auth({cli::AuthAction::Login{}}, kCredential));
    // The file holds exactly the bytes given, with no newline added.
    EXPECT_EQ(read_text(credential_file()), kCredential);
    struct stat file {};
    // lstat does not follow a symbolic link, so the mode checked is that of the entry itself. The
    // wider mask also covers the setuid, setgid and sticky bits.
    ASSERT_EQ(::lstat(credential_file().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600u);

    // A credential open to others is not reported as authorized.
    fs::permissions(credential_file(), fs::perms::group_read, fs::perm_options::add);
    // The stored text has not changed since the login; the added group permission alone turns the
    // answer to false.
    EXPECT_EQ(auth({cli::AuthAction::Status{}}).value_or(""),
              "{\n  \"authorized\": false,\n  \"provider\": \"0600-file\"\n}");
}

TEST_F(AccountArms, GrantsRefuseBeforeAnyDaemonStarts) {
    const std::string missing = "no workspace at " + workspace().string();
    // One action of each kind, since the check for a workspace has to come first in all three.
    // Listing grants must not create the directory as a side effect either, as the check after the
    // loop shows.
    const cli::GrantsAction everything[] = {
        {cli::GrantsAction::List{}},
        {cli::GrantsAction::Set{"reviewer", "readonly", std::nullopt}},
        {cli::GrantsAction::Revoke{"reviewer"}},
    };
    for (const auto& action : everything) {
        const ArmResult result = grants(action);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), missing);
    }
    EXPECT_FALSE(fs::exists(workspace()));

    make_owned_workspace();
    // Now the workspace exists, so it is the profile that is refused. A missing profile and an
    // unknown one get different messages.
    const struct {
        cli::GrantsAction::Set set;
        ErrorKind kind;
        const char* message;
    } refused[] = {
        {{"reviewer", std::nullopt, std::nullopt}, ErrorKind::Invalid,
         "missing grant profile (readonly, memory, stage-only, agent, or owner)"},
        {{"reviewer", "superuser", std::nullopt}, ErrorKind::Invalid,
         "invalid request: unknown grant profile 'superuser' (expected readonly, memory, agent, stage-only, or owner)"},
        // The option wins over the positional profile, also when it is wrong.
        {{"reviewer", "readonly", "Owner"}, ErrorKind::Invalid,
         "invalid request: unknown grant profile 'Owner' (expected readonly, memory, agent, stage-only, or owner)"},
    };
    for (const auto& r : refused) {
        const ArmResult result = grants({r.set});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), r.kind);
        EXPECT_EQ(result.error().message(), r.message);
    }
    // With no daemon.log in the workspace, the profiles must have been judged in this process,
    // without starting a daemon.
    EXPECT_FALSE(fs::exists(workspace() / "daemon.log"));
}

TEST_F(AccountArms, GrantsListSetAndRevokeThroughTheDaemon) {
    make_owned_workspace();
    // These two grants exist without any having been set: the agent may read, write and resolve,
    // while the owner may also instruct and administer.
    const std::string list_two = R"({
  "data": {
    "grants": [
      {
        "admin": false,
        "instruct": false,
        "origin": "local-agent",
        "principal": "default-agent",
        "read": true,
        "resolve": true,
        "write": true
      },
      {
        "admin": true,
        "instruct": true,
        "origin": "local-owner",
        "principal": "local-owner",
        "read": true,
        "resolve": true,
        "write": true
      }
    ]
  },
  "ok": true
})";
    // Reuses the first listing: it is cut just before the bracket that closes the grants array,
    // then a comma, the third row and the closing lines are added. A change to the layout of
    // list_two must keep that bracket's indentation.
    const std::string list_revoked = list_two.substr(0, list_two.rfind("\n    ]")) + R"(,
      {
        "admin": false,
        "instruct": false,
        "origin": "revoked",
        "principal": "reviewer",
        "read": false,
        "resolve": false,
        "write": false
      }
    ]
  },
  "ok": true
})";
    // The step using this types "read_only", but the recorded origin says "readonly": the grant
    // carries the profile's own name, not the spelling typed.
    const std::string set_readonly = R"({
  "data": {
    "admin": false,
    "instruct": false,
    "origin": "grant-profile:readonly",
    "principal": "reviewer",
    "read": true,
    "resolve": false,
    "write": false
  },
  "ok": true
})";
    // Expected when the option says agent and the positional profile says readonly; write and
    // resolve being true shows which of them was applied.
    const std::string set_agent = R"({
  "data": {
    "admin": false,
    "instruct": false,
    "origin": "grant-profile:agent",
    "principal": "reviewer",
    "read": true,
    "resolve": true,
    "write": true
  },
  "ok": true
})";
    // The answer is inserted without quotes, so it stands in the JSON as a boolean.
    const auto revoked = [](const char* answer) {
        return std::string("{\n  \"data\": {\n    \"principal\": \"reviewer\",\n    \"revoked\": ") + answer +
               "\n  },\n  \"ok\": true\n}";
    };
    // The steps run against one daemon and depend on their order. The first revoke reports true,
    // and the second finds nothing left to take away and reports false, which is not an error.
    // Revoking the owner is refused, and the closing list shows both built-in grants intact.
    const struct {
        const char* step;
        cli::GrantsAction action;
        std::string printed;  // or the failure's text
    } steps[] = {
        {"list the built-in grants", {cli::GrantsAction::List{}}, list_two},
        {"set from the positional profile", {cli::GrantsAction::Set{"reviewer", "read_only", std::nullopt}},
         set_readonly},
        {"the option wins", {cli::GrantsAction::Set{"reviewer", "readonly", "agent"}}, set_agent},
        {"revoke", {cli::GrantsAction::Revoke{"reviewer"}}, revoked("true")},
        {"revoke again", {cli::GrantsAction::Revoke{"reviewer"}}, revoked("false")},
        {"revoke the owner", {cli::GrantsAction::Revoke{"local-owner"}},
         "workspace is unavailable: permission_denied: permission denied: cannot revoke local-owner grant"},
        {"a revoked principal keeps a row without rights", {cli::GrantsAction::List{}}, list_revoked},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        const ArmResult result = grants(s.action);
        // A refusal by the daemon is compared in the same way as an answer, so the owner's step
        // needs no flag of its own.
        EXPECT_EQ(result.value_or(failure(result)), s.printed);
    }
}

}  // namespace
