// The account, hosted and release commands of the real program against the
// fake hosted service, in a private HOME.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/arms/hosted_arms.hpp"
#include "command_fixture.hpp"
#include "hosted/account/session_store.hpp"
#include "platform/memory_secret_store.hpp"
#include "protocol/json/value_bridge.hpp"
#include "store/s3rver_peer.hpp"
#include "support/fake_hosted_service.hpp"

namespace cli_test {

namespace {

using namespace std::chrono_literals;

class HostedCommands : public Commands {
protected:
    void SetUp() override {
        service_ = std::make_unique<test_support::FakeHostedService>();
        ASSERT_TRUE(service_->running()) << service_->startup_output();
        Commands::SetUp();
    }
    // The daemons of the other devices a test made, also when it failed.
    void TearDown() override {
        for (const fs::path& device : other_devices_) hosted_run_in(device, {"shutdown"});
    }
    Finished hosted_run(std::vector<std::string> words, const std::string& input = {}) const {
        return hosted_run_in(workspace(), std::move(words), input);
    }
    Finished hosted_run_in(const fs::path& where, std::vector<std::string> words, const std::string& input = {}) const {
        words.insert(words.begin(), {"--workspace", where.string()});
        std::vector<std::string> env = environment();
        env.push_back("OLTO_DRIVE_CA_FILE=" + service_->ca_file().string());
        env.push_back("OLTO_DRIVE_API_URL=" + service_->url());
        env.push_back("OLTO_DRIVE_UPDATE_URL=" + service_->url() + "/release/latest.json");
        // A daemon started here commits a watched folder soon after an edit.
        env.push_back("OLTO_DRIVE_WATCH_DEBOUNCE_MS=100");
        env.push_back("OLTO_DRIVE_WATCH_MAX_MS=1000");
        env.insert(env.end(), more_environment_.begin(), more_environment_.end());
        return run_program(words, env, input);
    }
    nlohmann::json json_of(const Finished& finished) const {
        EXPECT_EQ(finished.status, 0) << finished.err;
        return nlohmann::json::parse(finished.out, nullptr, false);
    }
    // Signed in as a finished device sign-in leaves it, without the polling.
    void sign_in() const {
        quenlatch_platform::MemorySecretStore unused;
        const quenlatch_daemon::account::AccountStore store(root_ / "home", [] { return true; }, unused);
        ASSERT_TRUE(store.store_token(service_->new_session()));
        ASSERT_TRUE(store.write_profile({"ada@example.com", "Ada", "Analytical", "owner", false, service_->url(),
                                         "2999-01-01T00:00:00Z"}));
    }
    // Signed in and connected to "drive-1" of a service whose drives keep revisions.
    void connect_live_drive() const {
        sign_in();
        service_->set_state({{"live_drives", true}});
        ASSERT_EQ(hosted_run({"hosted", "connect", "drive-1", "--edge-url", service_->url(), "--control-plane-url",
                              service_->url()})
                      .status,
                  0);
    }
    std::unique_ptr<test_support::FakeHostedService> service_;
    std::vector<std::string> more_environment_;
    std::vector<fs::path> other_devices_;
};

TEST_F(HostedCommands, AccountSignInStatusAndSignOut) {
    EXPECT_EQ(json_of(hosted_run({"account", "status"})),
              (nlohmann::json{{"signed_in", false}, {"profile", nullptr}, {"reason", "not signed in"}}));
    const auto empty = hosted_run({"account", "finish"}, "  \n");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "device code expected on standard input\n");
    EXPECT_TRUE(service_->log().empty());

    const auto started = json_of(hosted_run({"account", "start"}));
    ASSERT_TRUE(started.is_object()) << started;
    EXPECT_EQ(hosted_run({"account", "start"}).out.find("\"device_code\""), 4u);  // declaration order
    service_->approve_device_codes();
    const auto finished = hosted_run({"account", "finish", "--interval", "1", "--expires-in", "30"},
                                     started["device_code"].get<std::string>() + "\r\n");
    const auto profile = json_of(finished);
    EXPECT_EQ(profile["signed_in"], true);
    EXPECT_EQ(profile["profile"]["email"], "ada@example.com");
    struct stat status {};
    ASSERT_EQ(::stat((root_ / "home/.config/olto-drive/account-session").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(json_of(hosted_run({"account", "status", "--refresh"}))["signed_in"], true);

    EXPECT_EQ(json_of(hosted_run({"account", "logout"})), (nlohmann::json{{"signed_in", false}}));
    EXPECT_FALSE(fs::exists(root_ / "home/.config/olto-drive/account.json"));

    // One process from code to session; the code goes to standard error.
    service_->set_state({{"auto_approve", true}});
    const auto login = hosted_run({"account", "login", "--no-open"});
    EXPECT_EQ(json_of(login)["signed_in"], true);
    EXPECT_NE(login.err.find("One-time code: ABCD-EFGH\nApprove it at: " + service_->url() + "/activate\n"),
              std::string::npos)
        << login.err;
}

TEST_F(HostedCommands, ConnectStatusQueueAndDisconnect) {
    EXPECT_EQ(json_of(hosted_run({"hosted", "status"})), (nlohmann::json{{"configured", false}}));
    const auto push = hosted_run({"hosted", "push"});
    EXPECT_EQ(push.status, 1);
    EXPECT_EQ(push.err, "no hosted drive configured; run `olto-drive hosted connect <drive_id>`\n");

    const auto unsigned_in = hosted_run({"hosted", "connect", "drive-1", "--register-device"});
    EXPECT_EQ(unsigned_in.status, 1);
    EXPECT_EQ(unsigned_in.err,
              "permission denied: not signed in to Quenlatch; run `olto-drive account login` first\n");
    EXPECT_FALSE(fs::exists(workspace() / "hosted-drive.json"));

    // Plain http goes only to this machine: a push to anywhere else would queue for ever.
    for (const char* flag : {"--edge-url", "--control-plane-url"}) {
        const auto plain = hosted_run({"hosted", "connect", "drive-1", flag, "http://drive.example.com"});
        EXPECT_EQ(plain.status, 1) << flag;
        EXPECT_EQ(plain.err, "permission denied: refusing to send credentials to drive.example.com without HTTPS\n");
        EXPECT_FALSE(fs::exists(workspace() / "hosted-drive.json"));
    }

    // A drive with no id, by either command, is no connection.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"hosted", "connect", ""}, std::vector<std::string>{"cloud", "connect", "--hosted", ""}}) {
        const auto empty = hosted_run(words);
        EXPECT_EQ(empty.status, 1) << words[0];
        EXPECT_EQ(empty.err, "a hosted drive id must not be empty\n");
        EXPECT_FALSE(fs::exists(workspace() / "hosted-drive.json"));
    }

    sign_in();
    const auto connected = json_of(hosted_run({"hosted", "connect", "drive-1", "--edge-url", service_->url(),
                                               "--control-plane-url", service_->url(), "--register-device",
                                               "--device-name", "laptop"}));
    EXPECT_EQ(connected["connected"], true);
    EXPECT_TRUE(connected["device_id"].get<std::string>().starts_with("device-"));
    EXPECT_EQ(connected["ws_url"], "wss://127.0.0.1:" + service_->url().substr(service_->url().rfind(':') + 1) +
                                       "/v1/drives/drive-1/ws");

    quenlatch_protocol::WorkspaceStatus remote;
    remote.workspace_id = "remote";
    service_->set_state({{"status", quenlatch_protocol::json::to_value(remote)}});
    const auto status = json_of(hosted_run({"hosted", "status"}));
    EXPECT_EQ(status["configured"], true);
    EXPECT_EQ(status["offline_queue_len"], 0);
    EXPECT_EQ(status["remote"]["reachable"], true);
    EXPECT_EQ(status["remote"]["status"]["workspace_id"], "remote");
    EXPECT_EQ(status["state"]["last_pushed_local_revision"], 0);
    EXPECT_EQ(json_of(hosted_run({"hosted", "queue"})),
              (nlohmann::json{{"operation_ids", nlohmann::json::array()}, {"pending", 0}}));
    // The sync engine through the program, against a drive that keeps revisions.
    service_->set_state({{"live_drives", true}});
    const auto synced = json_of(hosted_run({"hosted", "sync"}));
    EXPECT_EQ(synced["push"]["drive_id"], "drive-1");
    EXPECT_EQ(synced["push"]["queued_offline"], 0);
    EXPECT_EQ(synced["pull"]["pulled_revisions"], 0);
    EXPECT_EQ(synced["pull"]["directory_refreshed"], false);
    EXPECT_EQ(json_of(hosted_run({"hosted", "push"}))["pushed_revisions"], 0);

    // An unreachable drive is reported, not a failure.
    ASSERT_EQ(hosted_run({"hosted", "connect", "drive-1", "--edge-url", "https://127.0.0.1:1"}).status, 0);
    const auto offline = json_of(hosted_run({"hosted", "status"}));
    EXPECT_EQ(offline["remote"]["reachable"], false);
    EXPECT_TRUE(offline["remote"]["error"].get<std::string>().starts_with("workspace is unavailable: "))
        << offline["remote"];

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(json_of(hosted_run({"hosted", "disconnect"})), (nlohmann::json{{"connected", false}}));
}

// Edits in a watched folder reach the hosted drive without a command, also
// those made while a push runs.
TEST_F(HostedCommands, AWatchedFolderPushesItsNewRevisionsByItself) {
    sign_in();
    ASSERT_EQ(hosted_run({"hosted", "connect", "drive-1", "--edge-url", service_->url(), "--control-plane-url",
                          service_->url()})
                  .status,
              0);
    service_->set_state({{"live_drives", true}});
    const fs::path folder = root_ / "Drive";
    ASSERT_EQ(hosted_run({"mount", "--destination", folder.string()}).status, 0);
    const auto drive_holds = [&](const std::vector<std::string>& paths) {
        for (int i = 0; i < 600; ++i) {
            const auto tree = service_->facts()["trees"]["drive-1"];
            const auto held = [&](const std::string& path) { return std::find(tree.begin(), tree.end(), path) != tree.end(); };
            if (std::ranges::all_of(paths, held)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << service_->facts()["trees"];
        return false;
    };
    std::ofstream(folder / "first.txt") << "written in the folder\n";
    ASSERT_TRUE(drive_holds({"first.txt"}));

    // Several commits in a row, some while a push runs: the last one arrives too.
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        names.push_back("burst-" + std::to_string(i) + ".txt");
        std::ofstream(folder / names.back()) << "burst " << i << "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    EXPECT_TRUE(drive_holds(names));
    EXPECT_EQ(json_of(hosted_run({"hosted", "push"}))["pushed_revisions"], 0);
}

// With the change feed of a watched folder, another device's edits appear in it without a command.
TEST_F(HostedCommands, AWatchedFolderFollowsAnotherDeviceWithoutACommand) {
    connect_live_drive();
    // A second device: the same workspace in another place, with a daemon of its own.
    ASSERT_EQ(run({"shutdown"}).status, 0);
    const fs::path second = root_ / "second";
    fs::copy(workspace(), second, fs::copy_options::recursive);
    const fs::path folder = root_ / "folder";
    ASSERT_EQ(hosted_run_in(second, {"mount", "--destination", folder.string()}).status, 0);
    const auto feed_open = [&] { return service_->facts().value("ws_open", 0) == 1; };
    for (int tries = 0; tries < 3000 && !feed_open(); ++tries) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(feed_open());

    ASSERT_EQ(hosted_run({"write", "from-a.txt", "--file", file("hello.txt")}).status, 0);
    EXPECT_EQ(json_of(hosted_run({"hosted", "push"}))["pushed_revisions"], 1);
    const auto arrived = [&] { return read_text(folder / "from-a.txt") == "hello\n"; };
    for (int tries = 0; tries < 3000 && !arrived(); ++tries) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(arrived());
    // The pull's own writes are not committed again as edits of the folder:
    // both devices hold the same history.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(json_of(hosted_run_in(second, {"status"}))["head_revision"],
              json_of(hosted_run({"status"}))["head_revision"]);

    // A revision the second holds back as a conflict under the same operation
    // id: its pull in the background says so in the log and the overview.
    const std::vector<std::string> same_id = {"write", "g.txt", "--file", file("hello.txt"), "--operation-id",
                                              "one-id"};
    std::vector<std::string> held = same_id;
    held.insert(held.end(), {"--base", "0", "--exact-head"});
    ASSERT_EQ(hosted_run_in(second, held).status, 0);
    ASSERT_EQ(hosted_run(same_id).status, 0);
    EXPECT_EQ(json_of(hosted_run({"hosted", "push"}))["pushed_revisions"], 1);
    const auto logged = [&] { return read_text(second / "daemon.log").find("have diverged") != std::string::npos; };
    for (int tries = 0; tries < 3000 && !logged(); ++tries) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(logged()) << read_text(second / "daemon.log");
    const auto overview = json_of(hosted_run_in(second, {"overview", "--destination", folder.string()}));
    EXPECT_NE(overview["error"].dump().find("hosted sync: this workspace and the hosted drive have diverged"),
              std::string::npos)
        << overview["error"];

    ASSERT_EQ(hosted_run_in(second, {"shutdown"}).status, 0);
    for (int tries = 0; tries < 3000 && service_->facts().value("ws_open", 0) != 0; ++tries)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(service_->facts().value("ws_open", 0), 0);
}

// A revision the drive refuses is printed with the push's report and fails
// the command; the daemon's own push after a folder edit writes it to its log.
TEST_F(HostedCommands, ARevisionTheDriveRefusesFailsThePush) {
    connect_live_drive();
    ASSERT_EQ(hosted_run({"write", "a.txt", "--file", file("hello.txt")}).status, 0);
    const nlohmann::json refuse_once = {{"method", "POST"}, {"path", "/v1/drives/drive-1/commits"}, {"status", 400},
                                        {"body", "{\"error\":\"bad envelope\"}"}};
    service_->script(refuse_once);
    const Finished refused = hosted_run({"hosted", "push"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.starts_with("conflict: the hosted drive refused 1 revision of this workspace: "))
        << refused.err;
    EXPECT_NE(refused.err.find("bad envelope"), std::string::npos) << refused.err;
    const auto report = nlohmann::json::parse(refused.out, nullptr, false);
    ASSERT_EQ(report["refused"].size(), 1u) << refused.out;
    EXPECT_NE(json_of(hosted_run({"hosted", "status"}))["state"]["last_error"].dump().find("bad envelope"),
              std::string::npos);

    const fs::path folder = root_ / "Drive";
    ASSERT_EQ(hosted_run({"mount", "--destination", folder.string()}).status, 0);
    service_->script(refuse_once);
    std::ofstream(folder / "edited.txt") << "edited in the folder\n";
    const auto logged = [&] {
        return read_text(workspace() / "daemon.log").find("hosted push: conflict: the hosted drive refused") !=
               std::string::npos;
    };
    for (int tries = 0; tries < 3000 && !logged(); ++tries) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(logged()) << read_text(workspace() / "daemon.log");

    // Each refused revision is logged once, when it first appears: a later
    // background push names only the one it adds, not those before.
    service_->script(refuse_once);
    std::ofstream(folder / "third.txt") << "refused as well\n";
    const auto refused_held = [&] { return json_of(hosted_run({"hosted", "status"}))["state"]["refused_by_drive"]; };
    const auto third_refused = [&] {
        for (const auto& entry : refused_held())
            if (entry["paths"] == nlohmann::json::array({"third.txt"})) return true;
        return false;
    };
    for (int tries = 0; tries < 3000 && !third_refused(); ++tries) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(third_refused()) << refused_held().dump();
    const std::size_t held = refused_held().size();
    // The daemon stops once its background work has ended: the log is whole.
    ASSERT_EQ(hosted_run({"shutdown"}).status, 0);
    const std::string log = read_text(workspace() / "daemon.log");
    std::size_t told = 0;
    for (auto at = log.find("bad envelope"); at != std::string::npos; at = log.find("bad envelope", at + 1)) ++told;
    EXPECT_EQ(told, held) << log;
}

// A device made from a copy of another (a restored backup, a copied folder)
// already holds what the other pushed: it recognises those revisions and
// follows the drive from there; a revision that changes the tree otherwise
// under the same operation id is a divergence, and the pull says so.
TEST_F(HostedCommands, ACopyWithHistoryFollowsTheDriveAndReportsADivergence) {
    connect_live_drive();
    ASSERT_EQ(hosted_run({"write", "a.txt", "--file", file("hello.txt")}).status, 0);
    EXPECT_EQ(json_of(hosted_run({"hosted", "push"}))["pushed_revisions"], 1);
    ASSERT_EQ(run({"shutdown"}).status, 0);
    // As a restore of a backup makes it: the history without the sync state.
    const fs::path second = root_ / "second";
    fs::copy(workspace(), second, fs::copy_options::recursive);
    fs::remove(second / "hosted-sync-state.json");

    const auto recognised = json_of(hosted_run_in(second, {"hosted", "pull"}));
    EXPECT_EQ(recognised["pulled_revisions"], 0);
    EXPECT_FALSE(recognised.contains("refused")) << recognised.dump();

    std::ofstream(root_ / "changed.txt") << "changed on the first\n";
    ASSERT_EQ(hosted_run({"write", "a.txt", "--file", file("changed.txt")}).status, 0);
    EXPECT_EQ(json_of(hosted_run({"hosted", "push"}))["pushed_revisions"], 1);
    const auto followed = json_of(hosted_run_in(second, {"hosted", "pull"}));
    EXPECT_EQ(followed["pulled_revisions"], 1) << followed.dump();
    EXPECT_EQ(json_of(hosted_run_in(second, {"cat", "a.txt"}))["content"], "changed on the first\n");
    EXPECT_EQ(json_of(hosted_run_in(second, {"status"}))["data"]["open_conflicts"], "0");

    const std::vector<std::string> same_id = {"--operation-id", "one-id-two-writes"};
    std::vector<std::string> first_write = {"write", "b.txt", "--file", file("hello.txt")};
    std::vector<std::string> second_write = {"write", "b.txt", "--file", file("changed.txt")};
    first_write.insert(first_write.end(), same_id.begin(), same_id.end());
    second_write.insert(second_write.end(), same_id.begin(), same_id.end());
    ASSERT_EQ(hosted_run(first_write).status, 0);
    ASSERT_EQ(hosted_run_in(second, second_write).status, 0);
    EXPECT_EQ(json_of(hosted_run({"hosted", "push"}))["pushed_revisions"], 1);
    const Finished diverged = hosted_run_in(second, {"hosted", "pull"});
    EXPECT_EQ(diverged.status, 1);
    EXPECT_NE(diverged.err.find("have diverged"), std::string::npos) << diverged.err;
    // Its own revision under that operation id cannot reach the drive: a push says so.
    const Finished pushed = hosted_run_in(second, {"hosted", "push"});
    EXPECT_EQ(pushed.status, 1);
    EXPECT_TRUE(pushed.err.starts_with("conflict: this workspace and the hosted drive have diverged: ")) << pushed.err;
    EXPECT_EQ(nlohmann::json::parse(pushed.out)["diverged"][0]["operation_id"], "one-id-two-writes") << pushed.out;
    ASSERT_EQ(hosted_run_in(second, {"shutdown"}).status, 0);
}

// A device restored with `--resume` from another's backup holds what the
// other pushed: it takes up the drive from there, and the two follow each
// other's edits.
TEST_F(HostedCommands, ARestoredBackupFollowsTheDriveOfItsOrigin) {
    connect_live_drive();
    ASSERT_EQ(hosted_run({"write", "a.txt", "--file", file("hello.txt")}).status, 0);
    EXPECT_EQ(json_of(hosted_run({"hosted", "push"}))["pushed_revisions"], 1);
    const auto receipt = json_of(hosted_run({"backup", file("origin.qlb")}));
    std::ofstream(root_ / "credential.txt") << receipt["data"]["recovery_credential"].get<std::string>() << "\n";
    const fs::path second = root_ / "second";
    const Finished restored =
        hosted_run({"restore", file("origin.qlb"), second.string(), "--recovery-file", file("credential.txt"), "--resume"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    ASSERT_EQ(hosted_run_in(second, {"hosted", "connect", "drive-1", "--edge-url", service_->url(),
                                     "--control-plane-url", service_->url()})
                  .status,
              0);

    std::ofstream(root_ / "first.txt") << "first\n";
    std::ofstream(root_ / "second.txt") << "second\n";
    for (int round = 0; round < 3; ++round) {
        const std::string name = std::to_string(round) + ".txt";
        ASSERT_EQ(hosted_run({"write", "first-" + name, "--file", file("first.txt")}).status, 0);
        ASSERT_EQ(hosted_run_in(second, {"write", "second-" + name, "--file", file("second.txt")}).status, 0);
        for (const fs::path& device : {workspace(), second, workspace()}) {
            const auto report = json_of(hosted_run_in(device, {"hosted", "sync"}));
            EXPECT_FALSE(report["pull"].contains("refused")) << report.dump();
            EXPECT_FALSE(report["pull"].contains("diverged")) << report.dump();
        }
        for (const fs::path& device : {workspace(), second}) {
            EXPECT_EQ(json_of(hosted_run_in(device, {"cat", "first-" + name}))["content"], "first\n") << device;
            EXPECT_EQ(json_of(hosted_run_in(device, {"cat", "second-" + name}))["content"], "second\n") << device;
            EXPECT_EQ(json_of(hosted_run_in(device, {"status"}))["data"]["open_conflicts"], "0") << device;
        }
    }
    ASSERT_EQ(hosted_run_in(second, {"shutdown"}).status, 0);
}

// Two devices of one drive, the second a copy of the first (as `cp -a` makes
// it: the history and the sync state), edit and sync for three rounds. They
// converge where they can: an edit on either side reaches the other, and of
// two crossing edits the one the drive took last is shown on both, the other
// held back as a conflict where it crossed. Where they hold different
// content for one operation id, the sync prints what diverged and fails.
TEST_F(HostedCommands, TwoCopiesConvergeAndADivergenceFailsTheSync) {
    connect_live_drive();
    ASSERT_EQ(hosted_run({"write", "a.txt", "--file", file("hello.txt")}).status, 0);
    EXPECT_EQ(json_of(hosted_run({"hosted", "push"}))["pushed_revisions"], 1);
    ASSERT_EQ(run({"shutdown"}).status, 0);
    const fs::path first = workspace();
    const fs::path second = root_ / "second";
    fs::copy(first, second, fs::copy_options::recursive);
    const auto write = [&](const fs::path& device, const std::string& path, const std::string& text,
                           std::vector<std::string> more = {}) {
        std::ofstream(root_ / "text.txt") << text;
        std::vector<std::string> words = {"write", path, "--file", file("text.txt")};
        words.insert(words.end(), more.begin(), more.end());
        const Finished written = hosted_run_in(device, words);
        EXPECT_EQ(written.status, 0) << written.err;
        return nlohmann::json::parse(written.out, nullptr, false);
    };
    const auto sync_all = [&] {
        for (const fs::path& device : {first, second, first}) {
            const Finished synced = hosted_run_in(device, {"hosted", "sync"});
            EXPECT_EQ(synced.status, 0) << device << synced.err << synced.out;
        }
    };
    const auto text_on = [&](const fs::path& device, const std::string& path) {
        return json_of(hosted_run_in(device, {"cat", path}))["content"];
    };
    const auto open_conflicts = [&](const fs::path& device) {
        return json_of(hosted_run_in(device, {"status"}))["data"]["open_conflicts"];
    };

    // Edits to different files.
    write(first, "b.txt", "first\n");
    write(second, "c.txt", "second\n");
    sync_all();
    for (const fs::path& device : {first, second}) {
        EXPECT_EQ(text_on(device, "b.txt"), "first\n") << device;
        EXPECT_EQ(text_on(device, "c.txt"), "second\n") << device;
        EXPECT_EQ(open_conflicts(device), "0") << device;
    }

    // Crossing edits to one file: the second's, pushed last, is the drive's.
    write(first, "c.txt", "first again\n");
    write(second, "c.txt", "second again\n");
    sync_all();
    EXPECT_EQ(text_on(first, "c.txt"), "second again\n");
    EXPECT_EQ(text_on(second, "c.txt"), "second again\n");
    EXPECT_EQ(open_conflicts(first), "0");
    EXPECT_EQ(open_conflicts(second), "1");

    // One operation id, two contents: committed on both sides, and committed
    // on the first while held back as a conflict on the second.
    write(first, "d.txt", "first\n", {"--operation-id", "one-id-two-writes"});
    write(second, "d.txt", "second\n", {"--operation-id", "one-id-two-writes"});
    write(first, "e.txt", "first\n", {"--operation-id", "one-id-one-held"});
    const auto held = write(second, "e.txt", "second\n", {"--operation-id", "one-id-one-held", "--base", "0",
                                                            "--exact-head"});
    ASSERT_EQ(held["data"]["outcome"]["status"], "conflict") << held.dump();
    EXPECT_EQ(hosted_run_in(first, {"hosted", "sync"}).status, 0);
    const Finished diverged = hosted_run_in(second, {"hosted", "sync"});
    EXPECT_EQ(diverged.status, 1);
    EXPECT_NE(diverged.err.find("this workspace and the hosted drive have diverged: "), std::string::npos)
        << diverged.err;
    const auto report = nlohmann::json::parse(diverged.out, nullptr, false);
    ASSERT_EQ(report["pull"]["diverged"].size(), 2u) << diverged.out;
    const auto& committed = report["pull"]["diverged"][0];
    EXPECT_EQ(committed["operation_id"], "one-id-two-writes");
    EXPECT_TRUE(committed["local_revision"].is_number()) << committed;
    EXPECT_FALSE(committed.contains("conflict_id")) << committed;
    const auto& held_back = report["pull"]["diverged"][1];
    EXPECT_EQ(held_back["operation_id"], "one-id-one-held");
    EXPECT_EQ(held_back["conflict_id"], held["data"]["outcome"]["conflict"]["conflict_id"]) << held_back;
    EXPECT_NE(held_back["reason"].get<std::string>().find("held back here as conflict"), std::string::npos);
    EXPECT_EQ(text_on(second, "d.txt"), "second\n");
    EXPECT_EQ(text_on(first, "d.txt"), "first\n");
    ASSERT_EQ(hosted_run_in(second, {"shutdown"}).status, 0);
}

// Two copies hold other content under one operation id: the divergence, and
// the drive's refusal of the copy's own revision, keep failing every later
// push, pull and sync and stay in the status and the overview, until the
// copy writes the path again and that reaches the drive.
TEST_F(HostedCommands, ADivergenceKeepsFailingUntilThePathIsWrittenAgain) {
    connect_live_drive();
    ASSERT_EQ(hosted_run({"write", "a.txt", "--file", file("hello.txt")}).status, 0);
    ASSERT_EQ(hosted_run({"hosted", "push"}).status, 0);
    ASSERT_EQ(run({"shutdown"}).status, 0);
    const fs::path first = workspace();
    const fs::path second = root_ / "second";
    fs::copy(first, second, fs::copy_options::recursive);
    other_devices_.push_back(second);
    const auto write = [&](const fs::path& device, const std::string& text, std::vector<std::string> more = {}) {
        std::ofstream(root_ / "text.txt") << text;
        std::vector<std::string> words = {"write", "h.txt", "--file", file("text.txt")};
        words.insert(words.end(), more.begin(), more.end());
        EXPECT_EQ(hosted_run_in(device, words).status, 0);
    };
    write(first, "AAA\n", {"--operation-id", "one-id"});
    write(second, "BBB\n", {"--operation-id", "one-id"});
    ASSERT_EQ(hosted_run_in(first, {"hosted", "push"}).status, 0);

    // The copy's own revision under that id is refused by the drive; the
    // drive's is held otherwise here.
    const std::string refusal = "the hosted drive refused 1 revision of this workspace";
    const Finished refused = hosted_run_in(second, {"hosted", "push"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(refusal), std::string::npos) << refused.err;
    const Finished diverged = hosted_run_in(second, {"hosted", "pull"});
    EXPECT_EQ(diverged.status, 1);
    const auto paths = nlohmann::json::parse(diverged.out, nullptr, false)["diverged"][0]["paths"];
    EXPECT_EQ(paths, nlohmann::json::array({"h.txt"})) << diverged.out;
    const std::string divergence = "this workspace and the hosted drive have diverged: hosted revision 2";
    for (const auto& [words, text] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"hosted", "pull"}, divergence},
             {{"hosted", "push"}, refusal},
             {{"hosted", "sync"}, divergence},
             {{"hosted", "sync"}, refusal},
             {{"hosted", "pull"}, divergence}}) {
        const Finished again = hosted_run_in(second, words);
        EXPECT_EQ(again.status, 1) << words[1];
        EXPECT_NE(again.err.find(text), std::string::npos) << words[1] << again.err;
    }
    const auto state = json_of(hosted_run_in(second, {"hosted", "status"}))["state"];
    EXPECT_NE(state["last_error"].get<std::string>().find(divergence), std::string::npos) << state;
    EXPECT_NE(state["last_error"].get<std::string>().find(refusal), std::string::npos) << state;
    EXPECT_EQ(state["diverged"].size(), 1u) << state;
    EXPECT_EQ(state["refused_by_drive"].size(), 1u) << state;
    const auto overview = json_of(hosted_run_in(second, {"overview"}));
    EXPECT_NE(overview["error"].get<std::string>().find(divergence), std::string::npos) << overview;
    EXPECT_EQ(json_of(hosted_run_in(first, {"cat", "h.txt"}))["content"], "AAA\n");
    EXPECT_EQ(json_of(hosted_run_in(second, {"cat", "h.txt"}))["content"], "BBB\n");

    // Written again on the copy: the drive takes it, and both sides settle.
    write(second, "BBB settled\n");
    const Finished settled = hosted_run_in(second, {"hosted", "sync"});
    EXPECT_EQ(settled.status, 0) << settled.err;
    EXPECT_EQ(hosted_run_in(first, {"hosted", "sync"}).status, 0);
    for (const fs::path& device : {first, second}) {
        EXPECT_EQ(json_of(hosted_run_in(device, {"cat", "h.txt"}))["content"], "BBB settled\n") << device;
        const auto cleared = json_of(hosted_run_in(device, {"hosted", "status"}))["state"];
        EXPECT_FALSE(cleared.contains("last_error")) << cleared;
        EXPECT_FALSE(cleared.contains("diverged")) << cleared;
        EXPECT_EQ(hosted_run_in(device, {"hosted", "pull"}).status, 0) << device;
    }
}

// A nested folder deleted and another renamed reach a drive that deletes
// folders with what they hold and one that deletes only empty folders, and
// a second device that follows the drive from nothing.
TEST_F(HostedCommands, FolderDeletesAndRenamesReachTheDriveAndTheOtherDevice) {
    sign_in();
    service_->set_state({{"live_drives", true}});
    for (const bool empty_only : {false, true}) {
        SCOPED_TRACE(empty_only ? "drive deletes only empty folders" : "drive deletes folders whole");
        service_->set_state({{"empty_folder_deletes_only", empty_only}});
        const std::string drive = empty_only ? "drive-empty-only" : "drive-whole";
        // Two devices of one workspace: the second a copy made before the first wrote anything.
        const fs::path first = root_ / (drive + "-first");
        const fs::path second = root_ / (drive + "-second");
        other_devices_.insert(other_devices_.end(), {first, second});
        ASSERT_EQ(hosted_run_in(first, {"init"}).status, 0);
        ASSERT_EQ(
            hosted_run_in(first, {"auth", "login", "--passphrase-stdin"}, std::string(kCredential) + "\n").status, 0);
        ASSERT_EQ(hosted_run_in(first, {"hosted", "connect", drive, "--edge-url", service_->url(),
                                        "--control-plane-url", service_->url()})
                      .status,
                  0);
        ASSERT_EQ(hosted_run_in(first, {"shutdown"}).status, 0);
        fs::copy(first, second, fs::copy_options::recursive);

        for (const std::string folder : {"gone", "gone/inner", "gone/inner/deep", "moved", "moved/inner"})
            ASSERT_EQ(hosted_run_in(first, {"mkdir", folder}).status, 0) << folder;
        for (const std::string path : {"gone/inner/deep/a.txt", "gone/inner/b.txt", "gone/c.txt",
                                       "moved/inner/d.txt", "moved/e.txt"})
            ASSERT_EQ(hosted_run_in(first, {"write", path, "--file", file("hello.txt")}).status, 0) << path;
        ASSERT_EQ(hosted_run_in(first, {"hosted", "push"}).status, 0);
        ASSERT_EQ(hosted_run_in(first, {"rm", "gone", "--recursive"}).status, 0);
        ASSERT_EQ(hosted_run_in(first, {"mv", "moved", "renamed"}).status, 0);

        const Finished pushed = hosted_run_in(first, {"hosted", "push"});
        EXPECT_EQ(pushed.status, 0) << pushed.err;
        EXPECT_EQ(json_of(pushed)["pushed_revisions"], 2);
        const std::vector<std::string> expected = {"renamed", "renamed/e.txt", "renamed/inner",
                                                   "renamed/inner/d.txt"};
        EXPECT_EQ(service_->facts()["trees"][drive], nlohmann::json(expected));

        const Finished pulled = hosted_run_in(second, {"hosted", "pull"});
        EXPECT_EQ(pulled.status, 0) << pulled.err;
        EXPECT_EQ(json_of(pulled)["pulled_revisions"], 12);
        EXPECT_EQ(json_of(hosted_run_in(second, {"cat", "renamed/inner/d.txt"}))["content"], "hello\n");
        EXPECT_NE(hosted_run_in(second, {"cat", "gone/c.txt"}).status, 0);
    }
}

TEST_F(HostedCommands, ReleaseCheck) {
    service_->set_state({{"release", {{"version", "v0.3.0"}, {"notes", "faster"}, {"url", "https://dl.example/x"}}}});
    EXPECT_EQ(hosted_run({"release"}).out,
              "{\n  \"current\": \"0.2.0\",\n  \"latest\": \"v0.3.0\",\n  \"notes\": \"faster\",\n"
              "  \"update_available\": true,\n  \"url\": \"https://dl.example/x\"\n}\n");
}

TEST(ReleaseVersions, NewerThanThisProgram) {
    for (const auto& [version, newer] : std::vector<std::pair<std::string, bool>>{
             {"0.2.1", true}, {"v0.3.0", true}, {"vv1.0.0", true}, {"0.2.0.1", true}, {"+1.0.0", true},
             {"0.2.0", false}, {"v0.2.0", false}, {"0.1.9", false}, {"0.2.0-beta.1", false}, {"1..0", false},
             {"18446744073709551616.0.0", false}}) {
        EXPECT_EQ(olto_drive::newer_version(version), newer) << version;
    }
}

// `cloud connect --hosted` binds the drive as `hosted connect` does without a
// registration: the settings file only, whatever bucket options come with it.
TEST_F(HostedCommands, CloudConnectHostedWritesOnlyTheHostedSettings) {
    const auto connected = json_of(hosted_run({"cloud", "connect", "--hosted", "drive-7", "--edge-url", service_->url(),
                                               "--region", "eu", "--grant", "read", "--account-id", "account",
                                               "--bucket", "snapshots"}));
    const std::string port = service_->url().substr(service_->url().rfind(':') + 1);
    EXPECT_EQ(connected, (nlohmann::json{{"connected", true},
                                         {"device_id", ""},
                                         {"drive_id", "drive-7"},
                                         {"edge_url", service_->url()},
                                         {"mode", "hosted"},
                                         {"ws_url", "wss://127.0.0.1:" + port + "/v1/drives/drive-7/ws"}}));
    EXPECT_FALSE(fs::exists(workspace() / "r2.json"));
    EXPECT_TRUE(service_->log().empty()) << service_->log();
    const auto saved = quenlatch_daemon::remote::HostedDriveConfig::load(workspace());
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ((*saved)->drive_id, "drive-7");
    EXPECT_EQ((*saved)->device_id, "");
    EXPECT_EQ((*saved)->grant, "read");
    EXPECT_EQ((*saved)->region, "eu");
    EXPECT_FALSE((*saved)->jurisdiction || (*saved)->token_file || (*saved)->token_refresh_url ||
                 (*saved)->wrapped_key_file);
    EXPECT_EQ(json_of(hosted_run({"hosted", "status"}))["configured"], true);

    const fs::path elsewhere = root_ / "no-workspace";
    fs::create_directories(elsewhere);
    const auto missing = run_program({"--workspace", elsewhere.string(), "cloud", "connect", "--hosted", "drive-7"},
                                     environment());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "no workspace at " + elsewhere.string() + "\n");
    EXPECT_FALSE(fs::exists(elsewhere / "hosted-drive.json"));
}

// `sync` of a watched folder: the daemon's commit, then the hosted drive and
// the cloud snapshot, each only when the workspace has it.
class SyncCommand : public HostedCommands {
protected:
    void SetUp() override {
        HostedCommands::SetUp();
        ASSERT_TRUE(peer_.available()) << peer_.startup_output();
        more_environment_ = {"OLTO_DRIVE_OBJECT_STORE_URL=" + peer_.base_url()};
        sign_in();
        service_->set_state({{"live_drives", true}});
        ASSERT_EQ(hosted_run({"mount", "--destination", folder_.string()}).status, 0);
    }
    void TearDown() override {
        hosted_run({"unmount", "--destination", folder_.string()});
        HostedCommands::TearDown();
    }
    void connect_hosted() const {
        ASSERT_EQ(hosted_run({"hosted", "connect", "drive-1", "--edge-url", service_->url(), "--control-plane-url",
                              service_->url()})
                      .status,
                  0);
    }
    void connect_cloud() const {
        ASSERT_EQ(hosted_run({"cloud", "connect", "--account-id", "account", "--bucket", "snapshots",
                              "--credentials-stdin"},
                             R"({"access_key_id": "S3RVER", "secret_access_key": "S3RVER"})")
                      .status,
                  0);
    }
    static std::vector<std::string> keys_of(const std::string& printed) {
        const auto document = nlohmann::ordered_json::parse(printed);
        std::vector<std::string> keys;
        for (const auto& [key, value] : document.items()) keys.push_back(key);
        return keys;
    }
    Finished sync() const { return hosted_run({"sync", "--destination", folder_.string()}); }

    store_test::S3rverPeer peer_{root_ / "s3rver", "snapshots"};
    fs::path folder_ = root_ / "Drive";
};

TEST_F(SyncCommand, WithoutHostedOrCloudPrintsTheDaemonsReply) {
    const auto synced = sync();
    ASSERT_EQ(synced.status, 0) << synced.err;
    EXPECT_EQ(keys_of(synced.out), (std::vector<std::string>{"type", "data"}));
    EXPECT_TRUE(service_->log().empty()) << service_->log();
}

TEST_F(SyncCommand, HostedOnlyPushesTheFoldersRevisions) {
    connect_hosted();
    std::ofstream(folder_ / "note.txt") << "written in the folder\n";
    const auto synced = sync();
    ASSERT_EQ(synced.status, 0) << synced.err;
    EXPECT_EQ(keys_of(synced.out), (std::vector<std::string>{"hosted", "local"}));
    const auto printed = nlohmann::json::parse(synced.out);
    EXPECT_EQ(printed["local"]["type"], "mount");
    EXPECT_EQ(printed["hosted"]["push"]["drive_id"], "drive-1");
    const auto tree = service_->facts()["trees"]["drive-1"];
    EXPECT_NE(std::find(tree.begin(), tree.end(), "note.txt"), tree.end()) << tree;
}

TEST_F(SyncCommand, HostedAndCloudPrintAllThreeAndACloudFailureFailsTheCommand) {
    connect_hosted();
    connect_cloud();
    std::ofstream(folder_ / "note.txt") << "written in the folder\n";
    const auto synced = sync();
    ASSERT_EQ(synced.status, 0) << synced.err;
    EXPECT_EQ(keys_of(synced.out), (std::vector<std::string>{"hosted", "local", "r2"}));
    const auto printed = nlohmann::json::parse(synced.out);
    EXPECT_EQ(printed["r2"]["bucket"], "snapshots");
    EXPECT_EQ(printed["r2"]["head_revision"], printed["local"]["data"]["revision"]);

    // The bucket cannot be reached: the command fails and prints nothing,
    // with the cloud step's own text, although the folder's edit is committed.
    more_environment_ = {"OLTO_DRIVE_OBJECT_STORE_URL=http://127.0.0.1:1"};
    std::ofstream(folder_ / "later.txt") << "another edit\n";
    const auto failed = sync();
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    const auto cloud_alone = hosted_run({"cloud", "sync"});
    EXPECT_EQ(cloud_alone.status, 1);
    // The same text, but for the milliseconds the connection attempt took.
    const auto without_numbers = [](std::string text) {
        std::erase_if(text, [](char c) { return c >= '0' && c <= '9'; });
        return text;
    };
    EXPECT_EQ(without_numbers(failed.err), without_numbers(cloud_alone.err));
    EXPECT_NE(hosted_run({"cat", "later.txt"}).out, "");
}

// A folder's sync that finds the drive holding other content under an
// operation id of this workspace prints what diverged and fails.
TEST_F(SyncCommand, ADivergenceFromTheDriveIsPrintedAndFailsTheCommand) {
    // A second device, copied before either knows the drive.
    ASSERT_EQ(hosted_run({"unmount", "--destination", folder_.string()}).status, 0);
    ASSERT_EQ(run({"shutdown"}).status, 0);
    const fs::path second = root_ / "second";
    fs::copy(workspace(), second, fs::copy_options::recursive);
    ASSERT_EQ(hosted_run({"mount", "--destination", folder_.string()}).status, 0);
    connect_hosted();
    ASSERT_EQ(hosted_run_in(second, {"hosted", "connect", "drive-1", "--edge-url", service_->url(),
                                     "--control-plane-url", service_->url()})
                  .status,
              0);
    std::ofstream(root_ / "other.txt") << "other\n";
    ASSERT_EQ(hosted_run_in(second, {"write", "h.txt", "--file", file("other.txt"), "--operation-id", "one-id"}).status,
              0);
    ASSERT_EQ(hosted_run_in(second, {"hosted", "push"}).status, 0);
    ASSERT_EQ(hosted_run({"write", "h.txt", "--file", file("hello.txt"), "--operation-id", "one-id"}).status, 0);

    const auto synced = sync();
    EXPECT_EQ(synced.status, 1);
    // The step's own text, as `hosted sync` words it.
    EXPECT_TRUE(synced.err.starts_with("conflict: ")) << synced.err;
    EXPECT_NE(synced.err.find("this workspace and the hosted drive have diverged: "), std::string::npos) << synced.err;
    EXPECT_EQ(keys_of(synced.out), (std::vector<std::string>{"hosted", "local"}));
    const auto diverged = nlohmann::json::parse(synced.out)["hosted"]["pull"]["diverged"];
    ASSERT_EQ(diverged.size(), 1u) << synced.out;
    EXPECT_EQ(diverged[0]["operation_id"], "one-id");
    EXPECT_EQ(diverged[0]["remote_revision"], 1);
    ASSERT_EQ(hosted_run_in(second, {"shutdown"}).status, 0);
}

TEST_F(SyncCommand, AFailureBeforeTheLocalCommitIsNotCalledSaved) {
    const auto failed = hosted_run({"sync", "--destination", (root_ / "not-a-drive-folder").string()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(failed.err.starts_with("saved locally")) << failed.err;
}

TEST_F(SyncCommand, CloudOnlyWithoutStoredCredentialsSkipsTheCloudStep) {
    connect_cloud();
    const auto synced = sync();
    ASSERT_EQ(synced.status, 0) << synced.err;
    EXPECT_EQ(keys_of(synced.out), (std::vector<std::string>{"local", "r2"}));
    fs::remove(workspace() / "r2-credentials.json");
    const auto skipped = sync();
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_EQ(keys_of(skipped.out), (std::vector<std::string>{"type", "data"}));
}

}  // namespace

}  // namespace cli_test
