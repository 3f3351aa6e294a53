#pragma once

#include <string_view>

namespace olto_app::text {

// The app's texts that name the Mac ("This Mac", "Finder", "Terminal", the
// Command key) as they read on Linux, kept in one table. Any other text is
// returned unchanged.
std::string_view platformText(std::string_view macText);

}  // namespace olto_app::text
