/*
 * Fills in QSG_RENDER_LOOP only when unset; even an empty value is kept.
 */
#include "render_loop.hpp"

#include <QByteArray>

namespace olto_app {

void drawWindowsWithOneContext() {
  if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP")) {
    qputenv("QSG_RENDER_LOOP", QByteArrayLiteral("basic"));
  }
}

}  // namespace olto_app
