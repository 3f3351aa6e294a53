#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace olto_app::platform {

// The menu-bar mark: three slanted bars on an 18-point square, the middle
// one shifted right, drawn at `side` pixels in one colour on transparency.
QImage threeBarImage(int side, const QColor& color);

// The tray's icon in the ink of the colour scheme: a tray shows the pixels
// as they are, so the bars take the scheme's text colour; marked as a mask
// for a host that tints it itself.
QIcon threeBarIcon(bool dark);

}  // namespace olto_app::platform
