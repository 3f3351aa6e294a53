#pragma once

#include <QString>

namespace olto_app {

// Whether `devices` (the system's /dev) holds a GPU that OpenGL can draw
// with: a DRM render node, or NVIDIA's own device. Mesa's
// LIBGL_ALWAYS_SOFTWARE says there is none to use.
bool hasGpuDevice(const QString& devices = QStringLiteral("/dev"));

// Has Qt Quick draw the app's windows itself, without OpenGL, when the
// system has no GPU, unless the user chose how with QT_QUICK_BACKEND or
// QSG_RHI_BACKEND. OpenGL then runs on Mesa's CPU rasteriser, which draws
// and copies whole windows each frame: a sheet's first frame took 60-80 ms
// and the app 137 MiB, where Qt Quick's own renderer redraws only what
// changed. Call before the first window is made.
void drawInSoftwareWithoutAGpu();

}  // namespace olto_app
