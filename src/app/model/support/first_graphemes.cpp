/*
 * Cuts a text at a grapheme boundary, counted in UTF-16 units; a shorter text comes back whole, a
 * zero count gives empty.
 */
#include "model/support/first_graphemes.hpp"

#include <QTextBoundaryFinder>

namespace olto_app {

QString firstGraphemes(const QString& text, int count) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  for (int taken = 0; taken < count; ++taken) {
    const qsizetype next = graphemes.toNextBoundary();
    if (next < 0) break;
    end = next;
  }
  return text.left(end);
}

}  // namespace olto_app
