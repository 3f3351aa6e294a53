#include "formats.hpp"

#include "model/support/first_graphemes.hpp"
#include "text/display_numbers.hpp"
#include "text/relative_time.hpp"

namespace olto_app {

QString Formats::byteText(double bytes) const {
  return QString::fromStdString(text::byteText(bytes));
}

QString Formats::countText(double value) const {
  return QString::fromStdString(text::countText(value));
}

QString Formats::relativeISO8601(const QString& stamp) const {
  return QString::fromStdString(text::relativeISO8601(stamp.toStdString()));
}

QString Formats::firstCharacters(const QString& text, int count) const { return firstGraphemes(text, count); }

}  // namespace olto_app
