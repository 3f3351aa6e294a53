#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "model/conflict_notifications.hpp"

namespace olto_app {

// What the model asks of the desktop; the Linux layers fill it in, tests
// give their own. An unset service counts as unavailable.
struct DesktopServices {
  std::function<void(const DesktopNotification&)> notify;
  // Opens a folder in the file manager; false when it could not.
  std::function<bool(const QString& folder)> openFolder;
  // Runs a shell command line in a new terminal; false when none started.
  std::function<bool(const QString& commandLine)> openTerminal;
  // Puts a plain text on the clipboard.
  std::function<void(const QString& text)> copyText;
  // Opens a document with its default application, never running it.
  std::function<bool(const QString& file)> openFile;
  // Shows a file selected in the file manager.
  std::function<bool(const QString& file)> revealFile;
  std::function<bool()> launchAtLoginEnabled;
  // Turns launch at login on or off; the error text on failure.
  std::function<std::optional<QString>(bool enable)> setLaunchAtLogin;
};

}  // namespace olto_app
