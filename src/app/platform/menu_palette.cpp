/*
 * Builds a dark palette by giving the background, text and highlight roles fixed colours on top of
 * the default palette, whose other roles stay as they are.
 */
#include "platform/menu_palette.hpp"

namespace olto_app::platform {

QPalette darkMenuPalette() {
  QPalette palette;
  const QColor window(0x2b, 0x2c, 0x30);
  const QColor text(0xe8, 0xe8, 0xea);
  const QColor muted(0x7c, 0x7d, 0x82);
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
    palette.setColor(role, window);
  }
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    // Without a group, setColor fills all groups, the disabled one too, so the muted colour has to
    // be set after it.
    palette.setColor(role, text);
    palette.setColor(QPalette::Disabled, role, muted);
  }
  // Disabled titles are etched in the light colour: none on a dark menu.
  palette.setColor(QPalette::Disabled, QPalette::Light, window);
  palette.setColor(QPalette::Highlight, QColor(0x3b, 0x78, 0xe7));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Mid, QColor(0x4a, 0x4b, 0x50));
  return palette;
}

}  // namespace olto_app::platform
