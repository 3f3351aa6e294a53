/*
 * Probes a device directory for GPU nodes and switches Qt Quick to its software renderer when
 * neither they nor the environment settle the matter.
 */
#include "software_drawing.hpp"

#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace olto_app {

bool hasGpuDevice(const QString& devices) {
  const QByteArray software = qgetenv("LIBGL_ALWAYS_SOFTWARE");
  if (!software.isEmpty() && software != "0" && software.toLower() != "false") {
    return false;
  }
  const QDir dri(devices + QStringLiteral("/dri"));
  // Render nodes are character devices, which QDir lists only with the System filter; Files alone
  // would miss them.
  return !dri.entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty() ||
         QFileInfo::exists(devices + QStringLiteral("/nvidiactl"));
}

void drawInSoftwareWithoutAGpu() {
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND") ||
      hasGpuDevice()) {
    return;
  }
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace olto_app
