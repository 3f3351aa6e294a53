// `overview` run as the real program in a private HOME: a fresh workspace,
// one with a synchronized folder, cloud settings and a recovery envelope, no
// workspace at all, a hosted drive, a native mount, and a daemon that
// refuses the client. Every key is present with its type in every case.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "command_fixture.hpp"
#include "hosted/account/session_store.hpp"
#include "hosted/remote/hosted_config.hpp"
#include "hosted/remote/offline_queue.hpp"
#include "hosted/remote/sync_state.hpp"
#include "mount_fixture.hpp"
#include "platform/memory_secret_store.hpp"
#include "store/cloud/r2_settings.hpp"

namespace {

using namespace cli_test;
using nlohmann::json;

using TypeCheck = std::function<bool(const json&)>;
// Each check looks at the JSON type alone. This one and the three after it reject null, so a key
// that may be null is wrapped in or_null, and kNumber takes integers and fractions alike.
const TypeCheck kObject = [](const json& v) { return v.is_object(); };
const TypeCheck kBool = [](const json& v) { return v.is_boolean(); };
const TypeCheck kNumber = [](const json& v) { return v.is_number(); };
const TypeCheck kString = [](const json& v) { return v.is_string(); };
// The lambda keeps its own copy of `check`, so the result can be stored in a shape after the
// argument is gone. or_null(kString) accepts null and "x" but refuses 3.
TypeCheck or_null(TypeCheck check) {
    return [check](const json& v) { return v.is_null() || check(v); };
}
const TypeCheck kArray = [](const json& v) { return v.is_array(); };
// For a key that has to be present while its value is left open, as `speed` is below.
const TypeCheck kAny = [](const json&) { return true; };

// Exactly these keys, each with a value its check accepts.
void expect_shape(const json& object, const std::map<std::string, TypeCheck>& shape, const std::string& where) {
    // A failed ASSERT leaves only this function: a value that is no object gives one failure here
    // and the caller goes on to its next shape.
    ASSERT_TRUE(object.is_object()) << where;
    for (const auto& [key, value] : object.items()) {
        const auto check = shape.find(key);
        if (check == shape.end()) {
            // An unknown key is a failure, so a key newly added to the output has to be entered in
            // the shape as well.
            ADD_FAILURE() << where << " has the unexpected key " << key;
        } else {
            EXPECT_TRUE(check->second(value)) << where << "." << key << " is " << value.dump();
        }
    }
    // The loop above meets only keys that were printed; this one finds those left out. With the
    // shape {a, b}, the object {"a": 1, "c": 2} fails above for c and here for b.
    for (const auto& [key, check] : shape) EXPECT_TRUE(object.contains(key)) << where << " lacks " << key;
}

// Checks the top level first and then the nested objects whose keys are fixed. The contents of
// `workspace`, `conflicts` and `profile` are not looked into. `cloud_read` says whether
// `credentials_saved` must be there.
void expect_overview_shape(const json& printed, bool cloud_read) {
    expect_shape(printed,
                 {{"account", kObject}, {"active_box", kObject}, {"authorized", kBool}, {"box_count", kNumber},
                  {"cloud", kObject}, {"conflicts", or_null(kArray)}, {"disk", kObject}, {"error", or_null(kString)},
                  {"hosted", kObject}, {"mount", kObject}, {"recovery", kObject}, {"speed", kAny},
                  {"staged_count", kNumber}, {"usage", or_null(kObject)}, {"workspace", or_null(kObject)},
                  {"workspace_exists", kBool}},
                 "overview");
    expect_shape(printed["account"], {{"profile", or_null(kObject)}, {"reason", or_null(kString)}, {"signed_in", kBool}},
                 "account");
    expect_shape(printed["active_box"],
                 {{"cli_tool_count", kNumber}, {"description", or_null(kString)}, {"hosted_drive_id", or_null(kString)},
                  {"id", kString}, {"mcp_tool_count", kNumber}, {"mount_path", kString}, {"name", kString},
                  {"template_id", kString}, {"template_name", kString}, {"workspace_path", kString}},
                 "active_box");
    // The `cloud` shape is put together per call because its keys vary. `snapshot` and `error` may
    // be missing, so they join the shape only when printed and then just their type is checked.
    // `credentials_saved` is up to the caller: with `cloud_read` false it is an unexpected key and
    // fails.
    std::map<std::string, TypeCheck> cloud = {{"configured", kBool}, {"connected", kBool}};
    if (cloud_read) cloud["credentials_saved"] = kBool;
    if (printed["cloud"].contains("snapshot")) cloud["snapshot"] = or_null(kObject);
    if (printed["cloud"].contains("error")) cloud["error"] = kString;
    expect_shape(printed["cloud"], cloud, "cloud");
    expect_shape(printed["disk"], {{"available_bytes", kNumber}, {"total_bytes", kNumber}}, "disk");
    expect_shape(printed["hosted"],
                 {{"connected", kBool}, {"drive_id", or_null(kString)}, {"edge_url", or_null(kString)},
                  {"last_sync_at", or_null(kNumber)}, {"pending_offline_commits", kNumber},
                  {"remote_revision", or_null(kNumber)}},
                 "hosted");
    expect_shape(printed["mount"],
                 {{"destination", kString}, {"exists", kBool}, {"linked", kBool}, {"native", kBool},
                  {"native_ready", kBool}},
                 "mount");
    expect_shape(printed["recovery"], {{"configured", kBool}, {"key_id", or_null(kString)}}, "recovery");
    // A null `usage` has already passed or_null above and has no keys to check.
    if (printed["usage"].is_object())
        expect_shape(printed["usage"], {{"files", kNumber}, {"storage_bytes", kNumber}}, "usage");
}

// An overview must exit with 0 and keep standard error empty, even when it reports a fault in its
// own `error` key. Both are only EXPECTs, so the output is parsed in any case.
json overview_of(const Finished& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    // The last argument turns exceptions off: output that is no JSON comes back as a discarded
    // value, which a test can assert on, instead of a throw that ends the test.
    return json::parse(run.out, nullptr, false);
}

using Overview = Commands;

TEST_F(Overview, AFreshWorkspace) {
    const fs::path drive = root_ / "Drive";
    const json printed = overview_of(run({"overview", "--destination", drive.string()}));
    ASSERT_FALSE(printed.is_discarded());
    expect_overview_shape(printed, true);
    EXPECT_TRUE(printed["workspace_exists"]);
    EXPECT_TRUE(printed["authorized"]);
    // This revision is printed as a string, while `remote_revision` under `hosted` is a number.
    EXPECT_EQ(printed["workspace"]["head_revision"], "0");
    EXPECT_EQ(printed["conflicts"], json::array());
    EXPECT_TRUE(printed["error"].is_null());
    EXPECT_EQ(printed["usage"], json::parse(R"({"files": 0, "storage_bytes": 0})"));
    EXPECT_EQ(printed["staged_count"], 0);
    // Comparing the whole object also shows that neither `snapshot` nor `error` is printed while
    // no cloud is configured.
    EXPECT_EQ(printed["cloud"], json::parse(R"({"configured": false, "connected": false, "credentials_saved": false})"));
    // The destination is echoed as it was given, although nothing exists there yet.
    EXPECT_EQ(printed["mount"], json({{"destination", drive.string()}, {"exists", false}, {"linked", false},
                                      {"native", false}, {"native_ready", false}}));
    EXPECT_EQ(printed["recovery"], json::parse(R"({"configured": false, "key_id": null})"));
    // A workspace no box names shows the active box: here the default one.
    EXPECT_EQ(printed["active_box"]["id"], "default");
    // So the path lies under the private HOME and is not the workspace the command ran on.
    EXPECT_EQ(printed["active_box"]["workspace_path"], (root_ / "home" / ".quenlatch" / "workspace").string());
    // The two are compared with each other here; they can differ, as the hosted test below shows,
    // because one belongs to the active box and the other to the workspace asked about.
    EXPECT_EQ(printed["active_box"]["hosted_drive_id"], printed["hosted"]["drive_id"]);
    EXPECT_EQ(printed["box_count"], 1);
    // The overview leaves the box registry behind in HOME, also when the workspace is in none of
    // its boxes.
    EXPECT_TRUE(fs::exists(root_ / "home" / ".quenlatch" / "boxes.json"));
    EXPECT_EQ(printed["account"], json::parse(R"({"profile": null, "reason": "not signed in", "signed_in": false})"));
    EXPECT_EQ(printed["hosted"]["pending_offline_commits"], 0);
    EXPECT_TRUE(printed["speed"].is_null());

    // The keys print in ascending byte order.
    const std::string text = run({"overview"}).out;
    // Zero is a safe start: the text opens with a brace, so the first key's line break is found at
    // 1 or later.
    std::size_t last = 0;
    for (const char* key : {"\"account\"", "\"active_box\"", "\"authorized\"", "\"box_count\"", "\"cloud\"",
                            "\"conflicts\"", "\"disk\"", "\"error\"", "\"hosted\"", "\"mount\"", "\"recovery\"",
                            "\"speed\"", "\"staged_count\"", "\"usage\"", "\"workspace\"", "\"workspace_exists\""}) {
        // The line break, two spaces and the opening quote match top-level keys alone. A nested
        // key is indented further, so a space stands where the quote is expected, and a name that
        // also occurs deeper cannot upset the order.
        const std::size_t at = text.find(std::string("\n  ") + key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

TEST_F(Overview, ASynchronizedFolderCloudSettingsAndARecoveryEnvelope) {
    const fs::path drive = root_ / "Drive";
    ASSERT_EQ(run({"write", "a.txt", "--file", file("hello.txt")}).status, 0);
    ASSERT_EQ(run({"mount", "--destination", drive.string()}).status, 0);
    quenlatch_store::cloud::R2Config settings;
    settings.account_id = "0123456789abcdef0123456789abcdef";
    settings.bucket = "drive-bucket";
    // Only an account and a bucket are saved, no credentials. That is why `configured` is expected
    // to be true below and `credentials_saved` false.
    ASSERT_TRUE(quenlatch_store::cloud::configure(workspace(), settings));
    std::ofstream(workspace() / "recovery-envelope.json")
        << R"({"version": 1, "kdf": "argon2id+hkdf-sha256", "workspace_id": "w", "fingerprint": "qlrk-fp-0123456789abcdef",
              "salt": "AAAAAAAAAAAAAAAAAAAAAA==", "envelope": "AA=="})";

    const json printed = overview_of(run({"overview", "--destination", drive.string()}));
    expect_overview_shape(printed, true);
    // A mount made without --native is a synchronized folder: it exists and is linked, but both
    // native fields stay false.
    EXPECT_EQ(printed["mount"], json({{"destination", drive.string()}, {"exists", true}, {"linked", true},
                                      {"native", false}, {"native_ready", false}}));
    // The count and the bytes are those of the single file written at the start of the test.
    EXPECT_EQ(printed["usage"], json::parse(R"({"files": 1, "storage_bytes": 6})"));
    EXPECT_EQ(printed["cloud"]["configured"], true);
    EXPECT_EQ(printed["cloud"]["credentials_saved"], false);
    // Whether the cloud answers is left open. The test asks only that the two agree: `connected`
    // is true exactly when a `snapshot` key is printed.
    EXPECT_EQ(printed["cloud"]["connected"], printed["cloud"].contains("snapshot"));
    // The `key_id` shown is the envelope's `fingerprint`, unchanged.
    EXPECT_EQ(printed["recovery"], json::parse(R"({"configured": true, "key_id": "qlrk-fp-0123456789abcdef"})"));

    // A broken envelope counts as none.
    std::ofstream(workspace() / "recovery-envelope.json") << "{";
    // overview_of still demands exit status 0 here, so an unreadable envelope must not fail the
    // command.
    EXPECT_EQ(overview_of(run({"overview"}))["recovery"]["configured"], false);
}

TEST_F(Overview, AHostedDriveWithItsSyncStateAndOfflineQueue) {
    namespace remote = quenlatch_daemon::remote;
    remote::HostedDriveConfig settings;
    settings.drive_id = "drive-7";
    settings.device_id = "device-1";
    settings.edge_url = "https://edge.example.test";
    // The hosted drive exists only as files saved in the workspace; the .test address leads to no
    // server. `connected` therefore has to come from these settings.
    ASSERT_TRUE(settings.save(workspace()));
    remote::HostedSyncState state;
    state.drive_id = "drive-7";
    state.last_synced_remote_revision = 42;
    // Saved as text but printed in Unix seconds: this moment is 1700000000, the number expected
    // below.
    state.last_sync_at = "2023-11-14T22:13:20Z";
    // The state names the same drive as the settings. If it did not, the revision and the time
    // would be dropped, as the end of this test shows.
    ASSERT_TRUE(state.save(workspace()));
    // Opened for the drive the settings name; the one commit pushed into it is the 1 expected as
    // `pending_offline_commits`.
    auto queue = remote::OfflineCommitQueue::open(workspace(), "drive-7");
    ASSERT_TRUE(queue);
    remote::QueuedCommit queued;
    queued.request.operation_id = "queued-1";
    queued.drive_id = "drive-7";
    ASSERT_TRUE(queue->push_envelope(queued));

    const json printed = overview_of(run({"overview"}));
    expect_overview_shape(printed, true);
    EXPECT_EQ(printed["hosted"], json::parse(R"({"connected": true, "drive_id": "drive-7",
        "edge_url": "https://edge.example.test", "last_sync_at": 1700000000, "pending_offline_commits": 1,
        "remote_revision": 42})"));
    // This workspace is no box's: the active box shown is the default one, with its own workspace's drive.
    EXPECT_EQ(printed["active_box"]["id"], "default");
    EXPECT_TRUE(printed["active_box"]["hosted_drive_id"].is_null());

    // With the box registry unreadable, the default box carries the hosted drive and the destination.
    const fs::path broken = root_ / "broken-boxes.json";
    std::ofstream(broken) << "{";
    // The registry's place is given by a variable, so it is added to the fixture's environment and
    // the program is started through run_program, which takes the environment as an argument.
    std::vector<std::string> variables = environment();
    variables.push_back("OLTO_DRIVE_BOXES_FILE=" + broken.string());
    const json unregistered = overview_of(
        run_program({"--workspace", workspace().string(), "overview", "--destination", file("Drive")}, variables));
    EXPECT_EQ(unregistered["box_count"], 1);
    // Three fields now follow the command itself: `hosted_drive_id` comes from the saved settings,
    // `mount_path` from --destination and `workspace_path` from --workspace. With a readable
    // registry, `hosted_drive_id` was null above.
    EXPECT_EQ(unregistered["active_box"], json({{"cli_tool_count", 0}, {"description", nullptr},
                                                {"hosted_drive_id", "drive-7"}, {"id", "default"},
                                                {"mcp_tool_count", 21}, {"mount_path", file("Drive")},
                                                {"name", "Personal Drive"}, {"template_id", "custom"},
                                                {"template_name", "All Tools (Legacy)"},
                                                {"workspace_path", workspace().string()}}));

    // The starting point for the next step: the saved state carries no fault yet, so there is no
    // error.
    EXPECT_TRUE(printed["error"].is_null()) << printed["error"];

    // The last exchange's fault (a background pull's too) is the overview's error.
    state.last_error = "this workspace and the hosted drive have diverged: hosted revision 43 ...";
    // The same object is saved again, so `last_error` is the one thing that changed since the
    // first overview.
    ASSERT_TRUE(state.save(workspace()));
    EXPECT_EQ(overview_of(run({"overview"}))["error"], "hosted sync: " + *state.last_error);

    // A sync state written for another drive gives the defaults.
    state.last_error.reset();
    // The settings go on naming drive-7, so the state no longer fits them.
    state.drive_id = "drive-8";
    ASSERT_TRUE(state.save(workspace()));
    const json other = overview_of(run({"overview"}))["hosted"];
    // The saved 42 and its time must not show through: the revision falls back to 0, not null, and
    // the time to null. `connected` stays true because it depends on the settings, not on the sync
    // state.
    EXPECT_EQ(other["remote_revision"], 0);
    EXPECT_TRUE(other["last_sync_at"].is_null());
    EXPECT_EQ(other["connected"], true);
}

TEST_F(Overview, ASignedInAccountFromLocalFilesOnly) {
    namespace account = quenlatch_daemon::account;
    // The constructor asks for a secret store. This one lives in the test's process, so the
    // program, a process of its own, can learn of the sign-in only from what is written under
    // HOME.
    quenlatch_platform::MemorySecretStore unused;
    const account::AccountStore store(root_ / "home", [] { return true; }, unused);
    account::Profile profile;
    profile.email = "me@example.test";
    profile.display_name = "Me";
    // Nothing answers here: a network request would fail the status.
    profile.api_url = "https://127.0.0.1:9";
    // Far enough ahead that the session counts as valid whenever the test runs.
    profile.expires_at = "2999-01-01T00:00:00Z";
    ASSERT_TRUE(store.write_profile(profile));
    ASSERT_TRUE(store.store_token("a session token of the test"));

    const json printed = overview_of(run({"overview"}));
    expect_overview_shape(printed, true);
    EXPECT_EQ(printed["account"]["signed_in"], true);
    EXPECT_TRUE(printed["account"]["reason"].is_null());
    EXPECT_EQ(printed["account"]["profile"]["email"], "me@example.test");

    // The stored token is left alone and only the expiry moves into the past, so the change to
    // signed out comes from `expires_at`.
    profile.expires_at = "2001-01-01T00:00:00Z";
    ASSERT_TRUE(store.write_profile(profile));
    const json expired = overview_of(run({"overview"}))["account"];
    EXPECT_EQ(expired["signed_in"], false);
    EXPECT_EQ(expired["reason"], "session expired; sign in again");
}

TEST_F(Overview, NoWorkspaceStartsNoDaemon) {
    // The parent folder is missing too, so nothing of this path exists before the run.
    const fs::path missing = root_ / "none" / "ws";
    const json printed = overview_of(run_program({"--workspace", missing.string(), "overview"}, environment()));
    // With no workspace, `credentials_saved` must be left out, not printed as false.
    expect_overview_shape(printed, false);
    EXPECT_FALSE(printed["workspace_exists"]);
    for (const char* key : {"workspace", "usage", "conflicts", "error"}) EXPECT_TRUE(printed[key].is_null()) << key;
    EXPECT_EQ(printed["staged_count"], 0);
    EXPECT_EQ(printed["cloud"], json::parse(R"({"configured": false, "connected": false})"));
    // The disk figures have to be real even though the path asked about does not exist.
    EXPECT_GT(printed["disk"]["total_bytes"].get<std::uint64_t>(), 0u);
    // Without --destination the folder defaults to OltoDrive in HOME.
    EXPECT_EQ(printed["mount"]["destination"], (root_ / "home" / "OltoDrive").string());
    // Asking about a missing workspace must not create it.
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(Overview, AStoppedDaemonIsStartedAndARefusingOneIsFoldedIn) {
    // Stopped first, so that the next overview finds no daemon running and has to start one.
    ASSERT_EQ(run({"shutdown"}).status, 0);
    const json started = overview_of(run({"overview"}));
    expect_overview_shape(started, true);
    // The refused case below prints a null `workspace`, so a revision here shows that the daemon
    // was started and answered.
    EXPECT_EQ(started["workspace"]["head_revision"], "0");

    // A passphrase counts as authorized here; the daemon's handshake refuses a wrong one.
    const json refused = overview_of(run({"--passphrase-stdin", "overview"}, "not the local owner credential\n"));
    expect_overview_shape(refused, true);
    EXPECT_TRUE(refused["authorized"]);
    EXPECT_TRUE(refused["workspace"].is_null());
    EXPECT_TRUE(refused["conflicts"].is_null());
    // The count falls back to 0, since the shape allows no null for it.
    EXPECT_EQ(refused["staged_count"], 0);
    // `usage` is still given although the daemon refused the client, so it does not hang on the
    // daemon's answer.
    EXPECT_TRUE(refused["usage"].is_object());
    ASSERT_TRUE(refused["error"].is_string());
    // The refusal is reported inside a successful run: overview_of has already required status 0.
    // Only the start of the message is fixed.
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with("permission denied: ")) << refused["error"];
}

// Keys under a passphrase: the desktop app never passes secrets, and is
// shown the workspace while a daemon started with the passphrase holds them.
class PassphraseOverview : public cli_test::ProgramWorkspace {
protected:
    PassphraseOverview() : ProgramWorkspace("qlo-") {}
};

TEST_F(PassphraseOverview, TheRunningDaemonsWorkspaceIsShownWithoutThePassphrase) {
    const std::string passphrase = std::string(kCredential) + "\n";
    ASSERT_EQ(run({"--passphrase-stdin", "init", "--key-provider", "passphrase"}, passphrase).status, 0);
    ASSERT_EQ(run({"auth", "login", "--passphrase-stdin"}, passphrase).status, 0);
    // Signing in above is not enough: without the passphrase and with no daemon holding the keys,
    // the command is refused.
    const Finished refused = run({"status"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("workspace requires passphrase custody"), std::string::npos) << refused.err;
    // With no daemon holding the keys, the app is told the workspace is locked.
    const Finished locked = run({"overview"});
    // Unlike a wrong passphrase, which is folded into the printed overview, a locked workspace
    // fails the command itself.
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("passphrase required"), std::string::npos) << locked.err;

    // This run supplies the passphrase once and leaves behind a daemon that holds the keys; the
    // plain commands after it depend on that daemon.
    ASSERT_EQ(run({"--passphrase-stdin", "status"}, passphrase).status, 0);
    const Finished status = run({"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    const json printed = overview_of(run({"overview"}));
    expect_overview_shape(printed, false);
    EXPECT_TRUE(printed["error"].is_null()) << printed["error"];
    EXPECT_EQ(printed["workspace"]["key_provider"], "passphrase-argon2id");
    EXPECT_EQ(printed["conflicts"], json::array());
    // The reverse of the refused case above: here `workspace` is shown and `usage` is null.
    EXPECT_TRUE(printed["usage"].is_null());
}

class NativeOverview : public cli_test::MountCommands {
protected:
    void SetUp() override {
        // The skip returns before the base SetUp, so without FUSE neither the setup nor the test
        // body runs.
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs /dev/fuse to mount through FUSE";
        MountCommands::SetUp();
    }
    // Runs after a failed ASSERT too, so the mount does not outlive the test. It comes before the
    // base fixture's destructor, while the workspace and the folder are still there. The status is
    // ignored, as nothing may be mounted.
    ~NativeOverview() override {
        run({"unmount", "--destination", folder().string()});
    }
};

TEST_F(NativeOverview, AMountedFolderIsNativeReadyAndLinked) {
    const Finished mounted = run({"mount", "--native", "--destination", folder().string()});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    const json printed = overview_of(run({"overview", "--destination", folder().string()}));
    expect_overview_shape(printed, true);
    // The same call as for a synchronized folder, but here both native fields are true.
    EXPECT_EQ(printed["mount"], json({{"destination", folder().string()}, {"exists", true}, {"linked", true},
                                      {"native", true}, {"native_ready", true}}));

    // The mount's own folder beside it is only a folder.
    const json beside = overview_of(run({"overview", "--destination", root_.string()}));
    // The answer is about the path asked for: the workspace has a native mount, yet this
    // destination is neither native nor linked.
    EXPECT_EQ(beside["mount"]["native"], false);
    EXPECT_EQ(beside["mount"]["linked"], false);
}

}  // namespace
