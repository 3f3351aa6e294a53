#pragma once

#include <QString>

namespace olto_app {

// The first `count` user-perceived characters of a text (an accent or an
// emoji sequence is one), never half of one.
QString firstGraphemes(const QString& text, int count);

}  // namespace olto_app
