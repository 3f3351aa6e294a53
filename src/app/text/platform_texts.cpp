/*
 * Swaps a text written for the Mac for its Linux wording by looking it up in a fixed table. The
 * lookup compares whole texts, so a sentence that merely contains "Finder" or "this Mac" needs an
 * entry of its own.
 */
#include "text/platform_texts.hpp"

#include <array>
#include <utility>

namespace olto_app::text {

namespace {

// The left side must equal the app's text byte for byte, including the curly apostrophe, the
// one-character ellipsis and leading spaces as in " free on Mac". If the app's text is reworded
// without its entry here, the Mac wording shows up on Linux. Order doesn't matter, because a text
// can equal only one key. The array size is written out and has to grow with a new entry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kLinuxWordings = {{
    {"Files, memory embeddings, and revisions are encrypted on this Mac before any cloud sync.",
     "Files, memory embeddings, and revisions are encrypted on this computer before any cloud sync."},
    {"Macs, Linux hosts & sandboxes", "Desktops, servers & sandboxes"},
    {"Running local-first. Connect encrypted cloud storage anytime for live sync across Macs & sandboxes.",
     "Running local-first. Connect encrypted cloud storage anytime for live sync across computers & sandboxes."},
    {"Unlocks this encrypted workspace on a new Mac without Quenlatch ever seeing your keys. Separate from .qlb archive exports.",
     "Unlocks this encrypted workspace on a new computer without Quenlatch ever seeing your keys. Separate from .qlb archive exports."},
    {"Generating a new recovery key replaces the saved recovery envelope on this Mac. Save the new qlrk- key or 24-word phrase immediately so you can still restore on another device.",
     "Generating a new recovery key replaces the saved recovery envelope on this computer. Save the new qlrk- key or 24-word phrase immediately so you can still restore on another device."},
    {" free on Mac", " free on this computer"},
    {" mounted and daemon FSEvents auto-sync active.", " mounted and the daemon's file-watching auto-sync active."},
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

// A match returns a view of a constant that lives as long as the program. Otherwise the caller's
// own view comes back, so the result must not be kept longer than the text passed in.
std::string_view platformText(std::string_view macText) {
  for (const auto& [mac, onLinux] : kLinuxWordings) {
    if (mac == macText) {
      return onLinux;
    }
  }
  return macText;
}

}  // namespace olto_app::text
