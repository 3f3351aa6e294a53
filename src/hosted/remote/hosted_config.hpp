#pragma once

// The binding of a workspace to a hosted drive: "hosted-drive.json" in the
// workspace directory, or the environment, or a VM runtime's directory.

#include <filesystem>
#include <optional>
#include <string>

#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::remote {

using quenlatch_protocol::Result;

inline constexpr std::string_view kHostedSettingsFile = "hosted-drive.json";
inline constexpr std::string_view kVmRuntimeDirectory = "/run/olto-drive";

std::string default_edge_url();
std::string default_control_plane_url();
std::string default_grant();

struct HostedDriveConfig {
    std::string drive_id;
    std::string device_id;
    std::string edge_url = default_edge_url();
    std::string control_plane_url = default_control_plane_url();
    std::string grant = default_grant();
    std::optional<std::string> region;
    std::optional<std::string> jurisdiction;
    std::optional<std::string> token_file;
    std::optional<std::string> token_refresh_url;
    std::optional<std::string> wrapped_key_file;

    // The file's settings; none when the file does not exist.
    static Result<std::optional<HostedDriveConfig>> load(const std::filesystem::path& workspace);
    // The file, else the environment, else the VM runtime directory at `vm_directory`.
    static Result<std::optional<HostedDriveConfig>> detect(
        const std::filesystem::path& workspace,
        const std::filesystem::path& vm_directory = std::filesystem::path(kVmRuntimeDirectory));
    Result<void> save(const std::filesystem::path& workspace) const;
    static Result<void> remove(const std::filesystem::path& workspace);
    // The change feed's address: "wss://…/v1/drives/{drive_id}/ws".
    std::string websocket_url() const;

    bool operator==(const HostedDriveConfig&) const = default;
};

}  // namespace quenlatch_daemon::remote

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::remote::HostedDriveConfig> {
    using T = quenlatch_daemon::remote::HostedDriveConfig;
    static constexpr std::string_view name = "HostedDriveConfig";
    static constexpr auto fields = Fields{
        field("drive_id", &T::drive_id),
        field("device_id", &T::device_id).with_default(),
        field("edge_url", &T::edge_url).defaults_to(quenlatch_daemon::remote::default_edge_url),
        field("control_plane_url", &T::control_plane_url)
            .defaults_to(quenlatch_daemon::remote::default_control_plane_url),
        field("grant", &T::grant).defaults_to(quenlatch_daemon::remote::default_grant),
        field("region", &T::region),
        field("jurisdiction", &T::jurisdiction),
        field("token_file", &T::token_file),
        field("token_refresh_url", &T::token_refresh_url),
        field("wrapped_key_file", &T::wrapped_key_file),
    };
};

}  // namespace quenlatch_protocol::json
