#pragma once

#include <optional>
#include <QString>

namespace olto_app {

// The regular file at a workspace path inside an exported tree, found without
// following any link: every component on the way must be a real directory
// below `root` and the last one a regular file. None for anything else (a
// link anywhere on the way, "." or "..", an empty component, a missing entry),
// so that nothing outside the export is ever read in its place.
std::optional<QString> exportedRegularFile(const QString& root, const QString& workspacePath);

}  // namespace olto_app
