#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include "model/support/desktop_services.hpp"

class QQmlEngine;
class QWindow;

namespace olto_app::platform {

// Where a panel opens for `wanted`: that folder, else its nearest folder
// that exists (a workspace not made yet), else the home folder.
QString panelStartFolder(const QString& wanted);

// The app's own file and folder panels, for sessions without a desktop
// chooser: each a window of its own over the window that asked, themed like
// the app, with "New Folder"; made in the app's QML engine from `panel`
// (the screens' FilePanel), one per request.
class FileDialogs {
 public:
  FileDialogs(QQmlEngine& engine, QWindow* window, QUrl panel);

  // Each opens its panel and returns it (it lives until it has answered),
  // or null, having answered none, when it could not be made.
  QObject* chooseSaveFile(const SaveRequest& request, PanelAnswer chosen);
  QObject* chooseFolder(const FolderRequest& request, PanelAnswer chosen);

  // The window a request comes from: the focused one, else the main window.
  QWindow* askingWindow() const;

 private:
  QObject* open(PanelAnswer chosen, const char* answerProperty);

  QQmlEngine& engine_;
  QPointer<QWindow> window_;
  QUrl panel_;
};

}  // namespace olto_app::platform
