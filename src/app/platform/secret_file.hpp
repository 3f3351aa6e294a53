#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace olto_app::platform {

// Saves a secret so that only its owner can ever read it: a temporary file
// made 0600 in the target's folder, written, flushed to disk and renamed
// over the target, which is then 0600 even when a wider file stood there.
// The system's error text on failure; the target is then left as it was.
std::optional<QString> writeSecretFile(const QString& path, const QByteArray& content);

}  // namespace olto_app::platform
