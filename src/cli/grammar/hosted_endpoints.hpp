#pragma once

#include <string_view>

namespace olto_drive::cli {

// Deployment settings of the hosted drive service, named in defaults and help.
inline constexpr std::string_view hosted_drive_host = "drive.quenlatch.com";
inline constexpr std::string_view default_edge_url = "https://drive.quenlatch.com";
inline constexpr std::string_view default_control_plane_url = "https://api.quenlatch.com";

}  // namespace olto_drive::cli
