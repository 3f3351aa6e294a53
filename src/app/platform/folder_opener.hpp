#pragma once

#include <QString>

namespace olto_app::platform {

// Opens a directory in the file manager; anything else is refused, so that
// nothing executable is ever started this way.
bool openFolder(const QString& path);

}  // namespace olto_app::platform
