/*
 * Finds, stores and removes the settings that bind a workspace to a hosted drive. Detection tries
 * the workspace's settings file, then the process environment, then the VM runtime's directory,
 * and the first source that names a drive supplies the configuration. Values are not merged across
 * sources, except that the environment can fill in a token file or refresh URL the settings file
 * lacks. The websocket address is derived from the chosen edge URL and drive id on each call.
 */
#include "hosted/remote/hosted_config.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "hosted/endpoints.hpp"
#include "hosted/file_read.hpp"
#include "http/http_client.hpp"
#include "crypto/keys/key_files.hpp"
#include "platform/file_descriptor.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_daemon::remote {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// The VM runtime's own settings file, in its camel-case keys.
struct VmRuntimeConfigFile {
    // drive_id is the one plain field without a default in the schema below; the others fall back
    // to an empty id, the default grant or none.
    std::string drive_id;
    std::string device_id;
    std::string grant = default_grant();
    std::optional<std::string> region;
    std::optional<std::string> coordinator_url;
    std::optional<std::string> token_refresh_url;
};

}  // namespace
}  // namespace quenlatch_daemon::remote

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::remote::VmRuntimeConfigFile> {
    using T = quenlatch_daemon::remote::VmRuntimeConfigFile;
    static constexpr std::string_view name = "VmRuntimeConfigFile";
    static constexpr auto fields = Fields{
        field("driveId", &T::drive_id),
        field("deviceId", &T::device_id).with_default(),
        field("grant", &T::grant).defaults_to(quenlatch_daemon::remote::default_grant),
        field("region", &T::region),
        field("coordinatorUrl", &T::coordinator_url),
        field("tokenRefreshUrl", &T::token_refresh_url),
    };
};

}  // namespace quenlatch_protocol::json

namespace quenlatch_daemon::remote {
namespace {

// A variable's value when it is set and valid text.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !quenlatch_protocol::utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
}

// Lets an empty variable fall through to the next source or default, as if it were unset.
std::optional<std::string> non_empty_variable(const char* name) {
    auto value = variable(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

bool regular_file_at(const fs::path& path) {
    // stat follows symbolic links, so a link to a regular file counts, while a directory or a
    // failed lookup does not.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

// Called once a drive id is known; each other setting is optional. The control plane URL keeps its
// default and the jurisdiction stays unset, as no variable is read for them.
HostedDriveConfig from_environment(std::string drive_id, const fs::path& vm_directory) {
    HostedDriveConfig config;
    config.drive_id = std::move(drive_id);
    config.token_file = non_empty_variable("OLTO_DRIVE_TOKEN_FILE");
    // An explicit variable wins; the VM's token file serves only when none is given.
    if (!config.token_file && regular_file_at(vm_directory / "token")) config.token_file = (vm_directory / "token").string();
    config.token_refresh_url = non_empty_variable("OLTO_DRIVE_TOKEN_REFRESH_URL");
    config.wrapped_key_file = non_empty_variable("OLTO_DRIVE_WRAPPED_KEY_FILE");
    // The edge variable is preferred to the API one, and the built-in URL is used when both are
    // unset or empty.
    auto edge = non_empty_variable("OLTO_DRIVE_EDGE_URL");
    if (!edge) edge = non_empty_variable("OLTO_DRIVE_API_URL");
    config.edge_url = edge ? *edge : default_edge_url();
    config.device_id = variable("OLTO_DRIVE_DEVICE_ID").value_or("");
    config.grant = non_empty_variable("OLTO_DRIVE_GRANT").value_or(default_grant());
    config.region = non_empty_variable("OLTO_DRIVE_REGION");
    return config;
}

// Needs both config.json and token. A missing, unreadable or unparsable config gives none, not an
// error, so to the caller it looks the same as a machine without a VM runtime.
std::optional<HostedDriveConfig> from_vm_runtime(const fs::path& vm_directory) {
    if (!regular_file_at(vm_directory / "config.json") || !regular_file_at(vm_directory / "token")) return std::nullopt;
    auto text = read_if_present(vm_directory / "config.json");
    if (!text || !*text) return std::nullopt;
    auto file = quenlatch_protocol::json::from_text<VmRuntimeConfigFile>(**text);
    if (!file) return std::nullopt;
    HostedDriveConfig config;
    config.drive_id = std::move(file->drive_id);
    config.device_id = std::move(file->device_id);
    config.grant = std::move(file->grant);
    config.region = std::move(file->region);
    config.edge_url = file->coordinator_url.value_or(default_edge_url());
    config.token_file = (vm_directory / "token").string();
    config.token_refresh_url = std::move(file->token_refresh_url);
    // The wrapped key is optional, and its path is set only when the file is there at this moment.
    if (regular_file_at(vm_directory / "wrapped-key")) config.wrapped_key_file = (vm_directory / "wrapped-key").string();
    return config;
}

}  // namespace

std::string default_edge_url() { return std::string(kDefaultEdgeUrl); }
std::string default_control_plane_url() { return std::string(kDefaultControlPlaneUrl); }
std::string default_grant() { return "write"; }

Result<std::optional<HostedDriveConfig>> HostedDriveConfig::load(const fs::path& workspace) {
    // A missing file is an ordinary "no binding", whereas one that exists but can't be read or
    // parsed is an error.
    QL_TRY(const std::optional<std::string> text, read_if_present(workspace / kHostedSettingsFile));
    if (!text) return std::optional<HostedDriveConfig>();
    auto config = quenlatch_protocol::json::from_text<HostedDriveConfig>(*text);
    if (!config) return fail(invalid_file(kHostedSettingsFile, config.error()));
    return std::optional<HostedDriveConfig>(std::move(*config));
}

Result<std::optional<HostedDriveConfig>> HostedDriveConfig::detect(const fs::path& workspace,
                                                                   const fs::path& vm_directory) {
    // A broken settings file ends detection with its error; it doesn't fall back to the
    // environment.
    QL_TRY(std::optional<HostedDriveConfig> config, load(workspace));
    if (config) {
        // The file's own values win. What is filled in here lives in the returned object, so a
        // later save of it writes the environment's values to the file too.
        if (!config->token_file) config->token_file = non_empty_variable("OLTO_DRIVE_TOKEN_FILE");
        if (!config->token_refresh_url) config->token_refresh_url = non_empty_variable("OLTO_DRIVE_TOKEN_REFRESH_URL");
        return config;
    }
    // A drive id of only whitespace counts as unset, and detection moves on to the VM directory.
    if (auto drive_id = variable("OLTO_DRIVE_ID"); drive_id && !blank(*drive_id))
        return std::optional<HostedDriveConfig>(from_environment(std::move(*drive_id), vm_directory));
    return from_vm_runtime(vm_directory);
}

Result<void> HostedDriveConfig::save(const fs::path& workspace) const {
    // Paths on this platform are arbitrary bytes, but JSON text must be UTF-8, so a bad path is
    // refused before anything is written.
    for (const auto* path : {&token_file, &wrapped_key_file}) {
        if (*path && !quenlatch_protocol::utf8::is_valid(**path))
            return fail(ProtocolError::internal("path contains invalid UTF-8 characters"));
    }
    return quenlatch_crypto::keys::write_private_file(workspace / kHostedSettingsFile, quenlatch_protocol::json::to_indented(*this));
}

Result<void> HostedDriveConfig::remove(const fs::path& workspace) {
    const fs::path path = workspace / kHostedSettingsFile;
    // An absent file counts as removed, so the call can be repeated.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(quenlatch_platform::errno_error(errno));
    return {};
}

std::string HostedDriveConfig::websocket_url() const {
    std::string url = edge_url;
    // The scheme's security carries over, https to wss and http to ws; a URL with another prefix
    // is left as it is. Trailing slashes are then dropped, so a base ending in "host//" still
    // yields "host/v1/drives/".
    if (url.starts_with("https://")) {
        url.replace(0, 8, "wss://");
    } else if (url.starts_with("http://")) {
        url.replace(0, 7, "ws://");
    }
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + "/v1/drives/" + quenlatch_http::path_segment(drive_id) + "/ws";
}

}  // namespace quenlatch_daemon::remote
