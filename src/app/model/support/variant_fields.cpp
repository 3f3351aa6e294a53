/*
 * Fills variant maps so that an absent value leaves no entry, while false and zero are kept;
 * optionalText gives a null variant instead.
 */
#include "model/support/variant_fields.hpp"

namespace olto_app {

QVariant optionalText(const std::optional<std::string>& text) { return text ? QVariant(qText(*text)) : QVariant(); }

void putFlag(QVariantMap& map, const char* key, const std::optional<bool>& flag) {
  if (flag) {
    map.insert(QLatin1String(key), *flag);
  }
}

void putInteger(QVariantMap& map, const char* key, const std::optional<std::int64_t>& value) {
  if (value) {
    map.insert(QLatin1String(key), static_cast<qlonglong>(*value));
  }
}

void putCounter(QVariantMap& map, const char* key, const std::optional<std::uint64_t>& value) {
  if (value) {
    // A double would round 9007199254740993 to 9007199254740992.
    map.insert(QLatin1String(key), QString::number(*value));
  }
}

}  // namespace olto_app
