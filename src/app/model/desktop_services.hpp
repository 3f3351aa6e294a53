#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "model/conflict_notifications.hpp"

namespace olto_app {

// A save panel's settings: the suggested file name, its name filters
// ("JSON (*.json)") and the title of its default button.
struct SaveRequest {
  QString suggestedName;
  QStringList nameFilters;
  QString acceptLabel;
};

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
  // Opens a save panel and returns at once; `chosen` gets the chosen file's
  // path, or none when the panel was cancelled.
  std::function<void(const SaveRequest& request, std::function<void(std::optional<QString> chosen)> chosen)>
      chooseSaveFile;
};

}  // namespace olto_app
