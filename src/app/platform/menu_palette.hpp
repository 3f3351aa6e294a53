#pragma once

#include <QPalette>

namespace olto_app::platform {

// The colours of a menu the app draws itself (the header's, the tray's where
// no desktop shell draws it) in the dark scheme.
QPalette darkMenuPalette();

}  // namespace olto_app::platform
