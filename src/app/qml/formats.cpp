/*
 * Passes each number to the text layer's formatter of the same name and converts the resulting
 * std::string to a QString.
 */
#include "formats.hpp"

#include "text/display_numbers.hpp"

namespace olto_app {

QString Formats::byteText(double bytes) const {
  return QString::fromStdString(text::byteText(bytes));
}

QString Formats::countText(double value) const {
  return QString::fromStdString(text::countText(value));
}

QString Formats::fileCountText(double files) const {
  return QString::fromStdString(text::fileCountText(files));
}

}  // namespace olto_app
