#pragma once

#include <QStringList>

class QQuickWindow;

namespace olto_app {

// The fonts of the drive window's texts, remembered from the last start.
// Laying out the first texts loads a font engine for every family, size and
// weight (fontconfig matches each), per thread: loading them on the window's
// thread while its files still load takes that work off the first frame.

// The fonts of the window's texts, each as QFont::toString() gives it.
QStringList windowFonts(const QQuickWindow& window);
// Loads each font's engine on this thread, one per turn of the event loop:
// the QML loader's thread waits on this one when a module it imports starts.
void loadFonts(QStringList fonts);

}  // namespace olto_app
