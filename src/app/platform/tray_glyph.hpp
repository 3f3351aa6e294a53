#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace olto_app::platform {

// The menu-bar mark: three slanted bars on an 18-point square, the middle
// one shifted right, drawn at `side` pixels in one colour on transparency.
QImage threeBarImage(int side, const QColor& color);

// The tray's icon at `side` pixels: the app's logo, lime bars on its dark
// tile. A tray shows the pixels as they are, on a panel of its own colour
// whatever the app's scheme: the tile reads on a light panel and the bars on
// a dark one.
QImage trayIconImage(int side);
QIcon trayIcon();

}  // namespace olto_app::platform
