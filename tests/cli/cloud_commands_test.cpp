// The `cloud` commands as the real program in a private HOME against s3rver:
// a bucket refused with wrong keys keeps no settings; connect, sync, status,
// restore into a new workspace with the same files; `gc --cloud` through the
// daemon; and a watched directory's edits published in the background.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "hex_text.hpp"
#include "program_workspace.hpp"
#include "store/s3rver_peer.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::Finished;

constexpr const char* kOwnerCredential = "local owner credential";
// The JSON form that `cloud connect --credentials-stdin` reads from standard input.
constexpr const char* kGoodKeys = R"({"access_key_id": "S3RVER", "secret_access_key": "S3RVER"})";

using cli_test::hex_text;

// Fixture with an initialised, logged-in workspace and an S3 server of its own that offers the
// bucket "snapshots". Commands go through `run()`, or through `json_of()` when they must succeed;
// both can be pointed at another workspace, which the tests use to read back what a restore has
// produced.
class CloudCommands : public cli_test::ProgramWorkspace {
protected:
    CloudCommands() : ProgramWorkspace("qlk-") {}
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // its server or login.
        ASSERT_TRUE(peer_.available()) << "s3rver did not start: " << peer_.startup_output();
        ASSERT_EQ(run({"init"}).status, 0);
        ASSERT_EQ(run({"auth", "login", "--passphrase-stdin"}, std::string(kOwnerCredential) + "\n").status, 0);
    }

    Finished run(std::vector<std::string> words, const std::string& input = {},
                 const fs::path& workspace_directory = {}) const {
        // The workspace option goes in front of the command's own words. An empty path stands for
        // the fixture's workspace.
        words.insert(words.begin(),
                     {"--workspace", (workspace_directory.empty() ? workspace() : workspace_directory).string()});
        // `this->` is needed, because the new variable already hides the method of the same name
        // in its own initialiser.
        auto environment = this->environment();
        // Looked up at every call, so a test can change `with_address_` between two commands.
        if (with_address_) environment.push_back("OLTO_DRIVE_OBJECT_STORE_URL=" + peer_.base_url());
        // A daemon started on demand inherits the short quiet period.
        environment.push_back("OLTO_DRIVE_WATCH_DEBOUNCE_MS=100");
        environment.push_back("OLTO_DRIVE_WATCH_MAX_MS=1000");
        return cli_test::run_program(words, environment, input);
    }
    nlohmann::json json_of(std::vector<std::string> words, const std::string& input = {},
                           const fs::path& workspace_directory = {}) const {
        const Finished finished = run(std::move(words), input, workspace_directory);
        EXPECT_EQ(finished.status, 0) << finished.err;
        // Only a successful command's output is parsed; after a failure the caller gets a null
        // value and the failure is already recorded.
        return finished.status == 0 ? nlohmann::json::parse(finished.out) : nlohmann::json();
    }
    void write(const std::string& path, const std::string& content) {
        const fs::path local = root_ / "upload.txt";
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk before the program reads it. The same local file is overwritten by each call.
        std::ofstream(local) << content;
        const Finished written = run({"write", path, "--file", local.string()});
        ASSERT_EQ(written.status, 0) << written.err;
    }
    // Returns the result unchecked, so that tests of refused keys can use it too.
    Finished connect(const std::string& keys) const {
        return run({"cloud", "connect", "--account-id", "account", "--bucket", "snapshots", "--credentials-stdin"},
                   keys);
    }

    // Built after the base class, whose `root_` it needs, and destroyed before it. The bucket name
    // has to match the one `connect()` passes.
    store_test::S3rverPeer peer_{root_ / "s3rver", "snapshots"};
    // Whether commands run with the object store's address in their environment.
    bool with_address_ = true;
};

TEST_F(CloudCommands, WrongKeysAreRefusedAndNoSettingsAreWritten) {
    const Finished refused = connect(R"({"access_key_id": "WRONG", "secret_access_key": "WRONG"})");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("cloud storage rejected credentials or bucket access (403)"), std::string::npos)
        << refused.err;
    // The keys are tried against the bucket before the settings file is written, so a refusal
    // leaves none.
    EXPECT_FALSE(fs::exists(workspace() / "r2.json"));

    // Two further ways to fail, each with its own message: input that is not JSON, and JSON
    // without the secret.
    const Finished not_json = connect("access_key_id=S3RVER");
    EXPECT_NE(not_json.err.find("expected cloud storage access_key_id and secret_access_key JSON on standard input"),
              std::string::npos)
        << not_json.err;
    const Finished no_secret = connect(R"({"access_key_id": "S3RVER"})");
    EXPECT_NE(no_secret.err.find("missing cloud storage secret_access_key"), std::string::npos) << no_secret.err;
    // After three refused attempts the workspace still counts as not configured.
    const Finished status = run({"cloud", "status"});
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.err, "invalid request: encrypted cloud storage is not configured for this workspace\n");
}

TEST_F(CloudCommands, SyncStatusAndRestoreCarryTheWorkspaceAcross) {
    write("notes.txt", hex_text(1));
    write("hello.txt", "hello\n");
    const auto connected = json_of({"cloud", "connect", "--account-id", "account", "--bucket", "snapshots",
                                    "--credentials-stdin"},
                                   kGoodKeys);
    EXPECT_EQ(connected, nlohmann::json::parse(R"({"bucket": "snapshots", "connected": true, "prefix": "olto-drive"})"));
    // Connecting alone uploads nothing; there is no snapshot until the first sync.
    EXPECT_EQ(json_of({"cloud", "status"})["snapshot"], nullptr);

    const Finished synced = run({"cloud", "sync"});
    ASSERT_EQ(synced.status, 0) << synced.err;
    // An ordered JSON type keeps the fields as printed, where the plain one would sort them by
    // name and the check of their order would mean nothing.
    const auto report = nlohmann::ordered_json::parse(synced.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"workspace_id", "head_revision", "head_hash", "catalog_watermark",
                                              "extents_uploaded", "snapshot_bytes", "bucket", "prefix"}));
    // Two files were written but only one extent is uploaded. Restoring later reports one hydrated
    // blob to match, and both files still have to read back.
    EXPECT_EQ(report["extents_uploaded"], 1);
    EXPECT_EQ(json_of({"cloud", "sync"})["snapshot_bytes"], 0);  // nothing changed

    const auto status = json_of({"cloud", "status"});
    EXPECT_EQ(status["connected"], true);
    // The head hash ties the steps together: sync, status, overview and restore must all name the
    // same head.
    EXPECT_EQ(status["snapshot"]["head_hash"], report["head_hash"]);
    EXPECT_TRUE(status["snapshot"].contains("snapshot_salt"));
    // The overview reads the same header from the bucket.
    const auto overview = json_of({"overview"})["cloud"];
    EXPECT_EQ(overview["connected"], true);
    EXPECT_EQ(overview["snapshot"]["head_hash"], report["head_hash"]);

    const fs::path restored = root_ / "restored";
    const auto result = json_of({"cloud", "restore", "--destination", restored.string()});
    EXPECT_EQ(result["hydrated_blobs"], 1);
    EXPECT_EQ(result["status"]["head_hash"], report["head_hash"]);
    EXPECT_EQ(result["warnings"].size(), 1u);
    EXPECT_EQ(json_of({"cat", "notes.txt"}, {}, restored)["content"], hex_text(1));
    EXPECT_EQ(json_of({"cat", "hello.txt"}, {}, restored)["content"], "hello\n");
    // Names the restored workspace, since a plain `shutdown` would go to the fixture's own.
    run({"shutdown"}, {}, restored);

    // Another passphrase cannot open the snapshot, and leaves nothing behind.
    const Finished wrong = run({"--passphrase-stdin", "cloud", "restore", "--destination", (root_ / "again").string()},
                               "another long passphrase\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_FALSE(fs::exists(root_ / "again"));

    const Finished dry = run({"gc", "--cloud", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    const auto cloud_report = nlohmann::json::parse(dry.out)["cloud"];
    // The one object is the extent uploaded by the first sync. It is still in use, so nothing is
    // counted as deleted; the grace period of 86400 seconds is one day.
    EXPECT_EQ(cloud_report["objects_scanned"], 1);
    EXPECT_EQ(cloud_report["blobs_deleted"], 0);
    EXPECT_EQ(cloud_report["grace_seconds"], 86400);
}

// A daemon started by a command without the address, and a later command
// without it, reach the bucket `cloud connect` was given.
TEST_F(CloudCommands, EveryProcessUsesTheAddressTheBucketWasConnectedWith) {
    // The order matters: this first write is the command that has to run without the address. The
    // address is switched on for connecting and syncing, then off again for the last status.
    with_address_ = false;
    write("notes.txt", hex_text(1));
    with_address_ = true;
    ASSERT_EQ(connect(kGoodKeys).status, 0);
    ASSERT_EQ(run({"cloud", "sync"}).status, 0);
    const Finished dry = run({"gc", "--cloud", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(nlohmann::json::parse(dry.out)["cloud"]["objects_scanned"], 1);
    with_address_ = false;
    // One write was made, so the snapshot read back without the address is at revision 1.
    EXPECT_EQ(json_of({"cloud", "status"})["snapshot"]["head_revision"], 1);
}

TEST_F(CloudCommands, AWatchedDirectorysNewRevisionIsPublishedInTheBackground) {
    ASSERT_EQ(connect(kGoodKeys).status, 0);
    const fs::path folder = root_ / "Drive";
    const Finished mounted = run({"mount", "--destination", folder.string()});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    // Saved whole, as editors do, so that no commit can catch it half written.
    std::ofstream(root_ / "edited.txt") << hex_text(2);
    // A rename puts the file in place in one step only within one file system, which holds here
    // because both paths lie below `root_`.
    fs::rename(root_ / "edited.txt", folder / "edited.txt");

    // The watcher commits, then publishes; the bucket's snapshot reaches that revision.
    bool published = false;
    // Publishing happens in the background, so the test polls every 300 ms for up to 60 seconds.
    // The steady clock keeps a change of the system time from shortening or stretching that limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!published && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Finished status = run({"cloud", "status"});
        // A status command that fails is not taken as a result, just tried again until the
        // deadline.
        if (status.status != 0) continue;
        const auto snapshot = nlohmann::json::parse(status.out)["snapshot"];
        // The snapshot is null until the first publication; testing that first keeps the revision
        // from being read out of a null value, which would throw.
        published = !snapshot.is_null() && snapshot["head_revision"].get<std::uint64_t>() >= 1;  // the folder's first commit
    }
    // EXPECT lets the test go on to the shutdown and unmount at its end even when nothing was
    // published.
    EXPECT_TRUE(published);
    const fs::path restored = root_ / "restored";
    // A revision number alone does not prove the content arrived, so the edit is read back from a
    // workspace restored out of the bucket.
    const auto result = json_of({"cloud", "restore", "--destination", restored.string()});
    EXPECT_EQ(json_of({"cat", "edited.txt"}, {}, restored)["content"], hex_text(2));
    run({"shutdown"}, {}, restored);
    run({"unmount", "--destination", folder.string()});
}

}  // namespace
