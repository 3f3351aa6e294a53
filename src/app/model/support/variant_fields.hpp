#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QVariant>
#include <QVariantMap>

#include "model/support/qt_text.hpp"

namespace olto_app {

// An optional text member of the maps the screens read: left out when absent.
inline void putText(QVariantMap& map, const char* key, const std::optional<std::string>& text) {
  if (text) {
    map.insert(QLatin1String(key), qText(*text));
  }
}

// The other optional members, likewise; the text as null when absent.
QVariant optionalText(const std::optional<std::string>& text);
void putFlag(QVariantMap& map, const char* key, const std::optional<bool>& flag);
void putInteger(QVariantMap& map, const char* key, const std::optional<std::int64_t>& value);
// 64-bit counters as decimal text, exact past 2^53.
void putCounter(QVariantMap& map, const char* key, const std::optional<std::uint64_t>& value);

}  // namespace olto_app
