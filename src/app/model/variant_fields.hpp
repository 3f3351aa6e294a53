#pragma once

#include <optional>
#include <string>

#include <QVariantMap>

#include "model/qt_text.hpp"

namespace olto_app {

// An optional text member of the maps the screens read: left out when absent.
inline void putText(QVariantMap& map, const char* key, const std::optional<std::string>& text) {
  if (text) {
    map.insert(QLatin1String(key), qText(*text));
  }
}

}  // namespace olto_app
