#pragma once

#include <QPointer>
#include <QString>

#include "model/desktop_services.hpp"

class QQmlEngine;
class QWindow;

namespace olto_app::platform {

// The desktop's file panels: QtQuick.Dialogs' FileDialog and FolderDialog,
// made in the app's QML engine over the given window, one per request.
class FileDialogs {
 public:
  FileDialogs(QQmlEngine& engine, QWindow* window);

  // Each opens its panel and returns it (it lives until it has answered),
  // or null, having answered none, when it could not be made.
  QObject* chooseSaveFile(const SaveRequest& request, PanelAnswer chosen);
  QObject* chooseFolder(const FolderRequest& request, PanelAnswer chosen);

 private:
  QObject* open(const QByteArray& source, PanelAnswer chosen, const char* answerProperty);

  QQmlEngine& engine_;
  QPointer<QWindow> window_;
};

}  // namespace olto_app::platform
