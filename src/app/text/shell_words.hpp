#pragma once

#include <string>
#include <string_view>

namespace olto_app::text {

// One word for a POSIX shell, whatever the text holds: single quotes around
// it, each single quote inside closed, escaped and reopened.
std::string shellQuote(std::string_view text);

// The path with the home directory shown as "~"; only the home directory
// itself or a path below it (home + "/") is abbreviated.
std::string abbreviateHome(std::string_view path, std::string_view home);

// A message with each path in it that is the home directory or lies below it
// abbreviated so: a path begins the text or follows a space, a quote or an
// opening bracket. The root as home abbreviates nothing.
std::string abbreviateHomeIn(std::string_view message, std::string_view home);

}  // namespace olto_app::text
