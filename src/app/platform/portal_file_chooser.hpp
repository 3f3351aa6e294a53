#pragma once

#include <functional>

#include <QDBusConnection>
#include <QString>

#include "model/support/desktop_services.hpp"

namespace olto_app::platform {

// The desktop's own file chooser through org.freedesktop.portal.FileChooser.
// Each request answers later, through the portal's Response signal; where
// the session has no portal chooser, `unavailable` runs instead.
class PortalFileChooser {
 public:
  explicit PortalFileChooser(QDBusConnection bus);

  // `parentWindow` is the portal's window handle ("x11:1a00004"), or empty.
  void chooseSaveFile(const SaveRequest& request, const QString& parentWindow, PanelAnswer chosen,
                      std::function<void()> unavailable);
  void chooseFolder(const FolderRequest& request, const QString& parentWindow, PanelAnswer chosen,
                    std::function<void()> unavailable);

 private:
  void ask(const QString& method, const QString& title, QVariantMap options, const QString& parentWindow,
           PanelAnswer chosen, std::function<void()> unavailable);

  QDBusConnection bus_;
  unsigned nextToken_ = 0;
};

// The portal's handle of a window of this session's display, empty where it
// has none (Wayland handles must be exported first).
QString portalWindowHandle(const class QWindow* window);

}  // namespace olto_app::platform
