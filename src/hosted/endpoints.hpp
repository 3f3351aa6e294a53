#pragma once

// The one place that names the hosted service's deployment: the drive edge,
// the control plane, the account service and the release feed.

#include <string_view>

namespace quenlatch_daemon {

inline constexpr std::string_view kHostedDriveHost = "drive.quenlatch.com";
inline constexpr std::string_view kDefaultEdgeUrl = "https://drive.quenlatch.com";
inline constexpr std::string_view kDefaultControlPlaneUrl = "https://api.quenlatch.com";
inline constexpr std::string_view kDefaultAccountApiUrl = "https://api.quenlatch.com";
inline constexpr std::string_view kDefaultUpdateFeedUrl = "https://releases.quenlatch.com/macos/latest.json";
inline constexpr std::string_view kReleasePageUrl = "https://quenlatch.com/olto-drive/releases";

// The program's version as the hosted services see it.
inline constexpr std::string_view kClientVersion = "0.2.0";

// A certificate file the hosted clients trust (a private deployment, the
// tests' own service); never a way to skip the checks.
inline constexpr std::string_view kCaFileVariable = "OLTO_DRIVE_CA_FILE";

}  // namespace quenlatch_daemon
