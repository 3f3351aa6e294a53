#pragma once

#include <functional>

#include <QString>

namespace olto_app::platform {

// Opens a directory in the file manager; anything else is refused (false),
// so that nothing executable is ever started this way. `failed` is called
// later when no file manager took it.
bool openFolder(const QString& path, std::function<void()> failed);

}  // namespace olto_app::platform
