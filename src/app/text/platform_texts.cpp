#include "text/platform_texts.hpp"

#include <array>
#include <utility>

namespace olto_app::text {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kLinuxWordings = {{
    {"This Mac needs to be unlocked for the workspace", "This computer needs to be unlocked for the workspace"},
    {"Type your passphrase in Terminal, then press Return", "Type your passphrase in the terminal, then press Enter"},
    {"Couldn’t open Terminal. Run ", "Couldn’t open a terminal. Run "},
    {"Unlock in Terminal…", "Unlock in a Terminal…"},
    {"Open Active Box in Finder", "Open Active Box in Files"},
    {"Open in Finder", "Open in Files"},
    {"Show in Finder", "Show in Files"},
    {"Reveal in Finder", "Show in Files"},
    {"This Mac", "This computer"},
    {"this Mac", "this computer"},
    {"Finder", "Files"},
    {"⌘", "Ctrl+"},
}};

}  // namespace

std::string_view platformText(std::string_view macText) {
  for (const auto& [mac, onLinux] : kLinuxWordings) {
    if (mac == macText) {
      return onLinux;
    }
  }
  return macText;
}

}  // namespace olto_app::text
