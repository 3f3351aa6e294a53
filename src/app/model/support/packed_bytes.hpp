#pragma once

#include <optional>

#include <QByteArray>

namespace olto_app {

// Bytes kept for later compressed with zstd's fastest level: a log of
// 1.5 MB of indented JSON held for an expanded card takes some 180 kB.
QByteArray packed(const QByteArray& bytes);
// The bytes `packed` made; none when `bytes` are not such a frame.
std::optional<QByteArray> unpacked(const QByteArray& bytes);

}  // namespace olto_app
