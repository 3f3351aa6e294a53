// Hosted settings, the private atomic write, the edge's error mapping and
// path segments.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "crypto/keys/key_files.hpp"
#include "hosted/remote/hosted_config.hpp"
#include "hosted/remote/http_errors.hpp"
#include "hosted_fixture.hpp"
#include "http/http_client.hpp"
#include "support/file_text.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file_text;
using quenlatch_daemon::remote::HostedDriveConfig;
using quenlatch_daemon::remote::map_http_error;
using quenlatch_protocol::ErrorKind;
using test_support::ScopedEnv;

// Checks how HostedDriveConfig is gathered, saved and turned into a websocket address, and how
// HTTP statuses and ids become errors and path segments. load reads the workspace's own file,
// while detect also looks at the environment and a VM directory, so the tests that call them hold
// a CleanEnvironment first. Those tests work in private directories and remove them at the end.
// The helper here creates parent directories and replaces a file's text, but leaves its mode to
// the system.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every variable detect reads, unset unless a test sets it.
struct CleanEnvironment {
    // Held by pointer, so the guards stay in place while the vector grows. A test declares this
    // object before its own ScopedEnv values, which therefore end first.
    std::vector<std::unique_ptr<ScopedEnv>> cleared;
    CleanEnvironment() {
        for (const char* name : {"OLTO_DRIVE_ID", "OLTO_DRIVE_TOKEN_FILE", "OLTO_DRIVE_TOKEN_REFRESH_URL",
                                 "OLTO_DRIVE_WRAPPED_KEY_FILE", "OLTO_DRIVE_EDGE_URL", "OLTO_DRIVE_API_URL",
                                 "OLTO_DRIVE_DEVICE_ID", "OLTO_DRIVE_GRANT", "OLTO_DRIVE_REGION"})
            cleared.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
};

TEST(HostedSettings, FileWithDriveIdAloneTakesDefaultsAndSavesFiveKeysPrivately) {
    const fs::path workspace = hosted_test::private_directory("ws");
    CleanEnvironment clean;
    // The key "other" is unknown: it is ignored on loading and gone from the text that save
    // writes.
    write(workspace / "hosted-drive.json", R"({"drive_id": "d1", "other": 5})");
    auto config = HostedDriveConfig::load(workspace);
    ASSERT_TRUE(config && *config);
    EXPECT_EQ((*config)->device_id, "");
    EXPECT_EQ((*config)->grant, "write");
    EXPECT_EQ((*config)->edge_url, quenlatch_daemon::remote::default_edge_url());
    ASSERT_TRUE((*config)->save(workspace));
    // The whole text is compared, so the key order, the two-space indent and the lack of a final
    // newline are all part of the form. A token_file that is not set leaves no key.
    EXPECT_EQ(read_file_text(workspace / "hosted-drive.json"),
              "{\n  \"drive_id\": \"d1\",\n  \"device_id\": \"\",\n  \"edge_url\": \"https://drive.quenlatch.com\",\n"
              "  \"control_plane_url\": \"https://api.quenlatch.com\",\n  \"grant\": \"write\"\n}");
    struct stat status {};
    ASSERT_EQ(::stat((workspace / "hosted-drive.json").c_str(), &status), 0);
    // The test's own stream created this file with the default mode, so 0600 can only come from
    // save.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // One directory entry means that the save left no temporary file beside the settings.
    EXPECT_EQ(std::distance(fs::directory_iterator(workspace), fs::directory_iterator()), 1);
    ASSERT_TRUE(HostedDriveConfig::remove(workspace));
    // Removing settings that are already gone succeeds, so the call can be repeated.
    EXPECT_TRUE(HostedDriveConfig::remove(workspace));
    fs::remove_all(workspace);
}

TEST(HostedSettings, DetectOrderAndEnvironmentRules) {
    const fs::path workspace = hosted_test::private_directory("ws");
    const fs::path vm = hosted_test::private_directory("vm");
    CleanEnvironment clean;
    EXPECT_FALSE(*HostedDriveConfig::detect(workspace, vm));
    {
        ScopedEnv blank("OLTO_DRIVE_ID", "   ");
        EXPECT_FALSE(*HostedDriveConfig::detect(workspace, vm));
    }
    {
        ScopedEnv id("OLTO_DRIVE_ID", " d2 ");
        ScopedEnv edge("OLTO_DRIVE_EDGE_URL", "");
        ScopedEnv api("OLTO_DRIVE_API_URL", "https://api.example");
        ScopedEnv device("OLTO_DRIVE_DEVICE_ID", "");
        ScopedEnv grant("OLTO_DRIVE_GRANT", "");
        auto config = *HostedDriveConfig::detect(workspace, vm);
        ASSERT_TRUE(config);
        // The id is kept with its spaces, not trimmed, although a value of nothing but spaces
        // counted as no id above.
        EXPECT_EQ(config->drive_id, " d2 ");
        // OLTO_DRIVE_API_URL supplies the edge address here but does not touch control_plane_url,
        // which keeps its default.
        EXPECT_EQ(config->edge_url, "https://api.example");
        EXPECT_EQ(config->grant, "write");
        EXPECT_EQ(config->control_plane_url, quenlatch_daemon::remote::default_control_plane_url());

        write(workspace / "hosted-drive.json", "not json");
        // OLTO_DRIVE_ID is still set at this point. The workspace file goes first, and a broken
        // one is an error; detect does not fall through to the environment.
        auto refused = HostedDriveConfig::detect(workspace, vm);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), ErrorKind::Invalid);
        EXPECT_TRUE(refused.error().message().starts_with("invalid hosted-drive.json: ")) << refused.error().message();
    }
    {
        write(workspace / "hosted-drive.json", R"({"drive_id": "d3"})");
        ScopedEnv token("OLTO_DRIVE_TOKEN_FILE", "/tmp/token");
        // detect lays the variable over a config that came from the file; load goes by the file
        // alone, so the same text gives no token_file.
        EXPECT_EQ((*HostedDriveConfig::detect(workspace, vm))->token_file, "/tmp/token");
        EXPECT_EQ((*HostedDriveConfig::load(workspace))->token_file, std::nullopt);
        // Left in place, this file would be found before the VM directory tested next.
        fs::remove(workspace / "hosted-drive.json");
    }
    // The VM runtime: both files needed; a config without a drive id gives nothing.
    write(vm / "config.json", R"({"driveId": "vm-drive", "coordinatorUrl": "https://edge.vm", "region": null})");
    EXPECT_FALSE(*HostedDriveConfig::detect(workspace, vm));
    write(vm / "token", "t");
    auto from_vm = *HostedDriveConfig::detect(workspace, vm);
    ASSERT_TRUE(from_vm);
    EXPECT_EQ(from_vm->drive_id, "vm-drive");
    EXPECT_EQ(from_vm->edge_url, "https://edge.vm");
    // The token is handed on as a path, not as its content.
    EXPECT_EQ(from_vm->token_file, (vm / "token").string());
    write(vm / "config.json", R"({"deviceId": "x"})");
    EXPECT_FALSE(*HostedDriveConfig::detect(workspace, vm));
    fs::remove_all(workspace);
    fs::remove_all(vm);
}

TEST(HostedSettings, WebsocketAddress) {
    HostedDriveConfig config;
    config.drive_id = "d";
    for (const auto& [edge, expected] : std::vector<std::pair<std::string, std::string>>{
             {"https://edge.example/", "wss://edge.example/v1/drives/d/ws"},
             {"http://127.0.0.1:9//", "ws://127.0.0.1:9/v1/drives/d/ws"},
             {"HTTPS://Edge/", "HTTPS://Edge/v1/drives/d/ws"}}) {
        config.edge_url = edge;
        EXPECT_EQ(config.websocket_url(), expected);
    }
}

TEST(HostedErrors, StatusesMapToKindsAndBodiesAreCut) {
    struct Case {
        std::uint16_t status;
        ErrorKind kind;
        std::string message;
    };
    // A status without a rule of its own is Unavailable, even 200 or 302. The 404 message is the
    // one that leaves out the number.
    for (const auto& c : std::vector<Case>{{400, ErrorKind::Invalid, "hosted edge rejected request (400): b"},
                                           {401, ErrorKind::Permission, "hosted edge auth error (401): b"},
                                           {403, ErrorKind::Permission, "hosted edge auth error (403): b"},
                                           {404, ErrorKind::NotFound, "hosted resource: b"},
                                           {409, ErrorKind::Conflict, "hosted conflict (409): b"},
                                           {412, ErrorKind::Conflict, "hosted conflict (412): b"},
                                           {200, ErrorKind::Unavailable, "hosted edge HTTP 200: b"},
                                           {302, ErrorKind::Unavailable, "hosted edge HTTP 302: b"}}) {
        const auto error = map_http_error(c.status, "b");
        EXPECT_EQ(error.kind(), c.kind) << c.status;
        EXPECT_EQ(error.message(), c.message);
    }
    std::string long_body;
    for (int i = 0; i < 300; ++i) long_body += "\xc3\xa9";
    // Each character takes two bytes, so 300 of them make 600 bytes. The 480 bytes kept are 240
    // whole characters, with none split at the cut.
    EXPECT_EQ(map_http_error(500, long_body).message(), "hosted edge HTTP 500: " + long_body.substr(0, 480));
    // A byte that is not valid UTF-8 is replaced by U+FFFD, three bytes long, so the message stays
    // valid text.
    EXPECT_EQ(map_http_error(500, "a\xff").message(), "hosted edge HTTP 500: a\xef\xbf\xbd");
    EXPECT_EQ(map_http_error(500, "").message(), "hosted edge HTTP 500: ");
}

// Ids taken from values stay one path segment, whatever they hold.
TEST(HostedErrors, PathSegmentsAreEscaped) {
    EXPECT_EQ(quenlatch_http::path_segment("abc-1.2_~"), "abc-1.2_~");
    EXPECT_EQ(quenlatch_http::path_segment("a/../b?c#d e"), "a%2F..%2Fb%3Fc%23d%20e");
    // Dots inside a longer segment stay as they are, but a segment that is just two dots would
    // mean the parent directory, so here they are escaped.
    EXPECT_EQ(quenlatch_http::path_segment(".."), "%2E%2E");
    // Without this, an id that already holds %2F would be decoded to a slash at the other end.
    EXPECT_EQ(quenlatch_http::path_segment("%"), "%25");
}

}  // namespace
