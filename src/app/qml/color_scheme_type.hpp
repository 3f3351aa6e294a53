#pragma once

#include <QtQml/qqml.h>

#include "platform/color_scheme.hpp"

namespace olto_app {

// The desktop's colour scheme as a QML type; Brand makes the one instance.
struct ColorSchemeType {
  Q_GADGET
  QML_FOREIGN(olto_app::ColorScheme)
  QML_NAMED_ELEMENT(ColorScheme)
};

}  // namespace olto_app
