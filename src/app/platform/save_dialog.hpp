#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>

#include "model/desktop_services.hpp"

class QQmlEngine;
class QWindow;

namespace olto_app::platform {

// The desktop's save panel: QtQuick.Dialogs' FileDialog, made in the app's
// QML engine over the given window, one per request.
class SaveDialog {
 public:
  SaveDialog(QQmlEngine& engine, QWindow* window);

  // Opens the panel and returns it (it lives until it has answered), or
  // null, having answered none, when it could not be made.
  QObject* choose(const SaveRequest& request, std::function<void(std::optional<QString>)> chosen);

 private:
  QQmlEngine& engine_;
  QPointer<QWindow> window_;
};

}  // namespace olto_app::platform
