#pragma once

#include <optional>

#include <QString>

namespace olto_app {

// The file a recall hit names below the drive folder: `relative` taken
// component by component from the folder's canonical path. None when it
// leaves the folder ("..", an absolute path), passes through a symbolic
// link, or does not end in a regular file: a hit's path is written by
// agents and must not reach anything else.
std::optional<QString> memoryFileIn(const QString& folder, const QString& relative);

}  // namespace olto_app
