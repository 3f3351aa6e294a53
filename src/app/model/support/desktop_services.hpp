#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "model/conflicts/conflict_notifications.hpp"

namespace olto_app {

// A save panel's settings: the suggested file name, its name filters
// ("JSON (*.json)") and the title of its default button.
struct SaveRequest {
  QString suggestedName;
  QStringList nameFilters;
  QString acceptLabel;
};

// A folder panel's settings: its title and the title of its default button,
// the platform's own where empty, and the folder it opens in (the home
// folder where empty). New folders can be made in it.
struct FolderRequest {
  QString message;
  QString acceptLabel;
  QString startFolder;
};

// Hands an https address to the browser; `failed` is called later when
// none took it.
using UrlOpener = std::function<void(const QUrl& address, std::function<void()> failed)>;

// Where a panel's answer goes: the chosen path, none when it was cancelled.
using PanelAnswer = std::function<void(std::optional<QString> chosen)>;

// What the model asks of the desktop; the Linux layers fill it in, tests
// give their own. An unset service counts as unavailable.
struct DesktopServices {
  std::function<void(const DesktopNotification&)> notify;
  // Opens a folder in the file manager; false when it refused at once.
  // `failed` is called later when no file manager took it.
  std::function<bool(const QString& folder, std::function<void()> failed)> openFolder;
  // Runs a shell command line in a new terminal and returns at once; the
  // answer says whether the command started in one.
  std::function<void(const QString& commandLine, std::function<void(bool opened)> answer)> openTerminal;
  // Opens a document with its default application, never running it;
  // false when it refused at once. `failed` is called later when no
  // application took it.
  std::function<bool(const QString& file, std::function<void()> failed)> openFile;
  // Shows a file selected in the file manager.
  std::function<bool(const QString& file)> revealFile;
  std::function<bool()> launchAtLoginEnabled;
  // Turns launch at login on or off; the error text on failure.
  std::function<std::optional<QString>(bool enable)> setLaunchAtLogin;
  // The desktop's file panels, the one way every action asks for a file or a
  // folder. Each opens its panel and returns at once; the answer comes later.
  std::function<void(const SaveRequest& request, PanelAnswer chosen)> chooseSaveFile;
  std::function<void(const FolderRequest& request, PanelAnswer chosen)> chooseFolder;
};

}  // namespace olto_app
