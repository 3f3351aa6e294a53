#pragma once

#include <QString>

namespace olto_app {

// Modification time, size and inode of a file: a replaced program differs in
// one of them, also when the new file is older. Empty when unreadable.
QString programFingerprint(const QString& path);

}  // namespace olto_app
