/*
 * Round-trips bytes through single zstd frames whose header holds the content size, which
 * unpacking needs to allocate its buffer.
 */
#include "model/support/packed_bytes.hpp"

#include <zstd.h>

namespace olto_app {

QByteArray packed(const QByteArray& bytes) {
  // Only the part written is touched, and the rest given back.
  QByteArray frame(qsizetype(ZSTD_compressBound(std::size_t(bytes.size()))), Qt::Uninitialized);
  const std::size_t written = ZSTD_compress(frame.data(), std::size_t(frame.size()), bytes.constData(),
                                            std::size_t(bytes.size()), 1);
  if (ZSTD_isError(written) != 0) {
    // Empty input still makes a non-empty frame, so an empty result means failure.
    return {};
  }
  frame.truncate(qsizetype(written));
  frame.squeeze();
  return frame;
}

std::optional<QByteArray> unpacked(const QByteArray& bytes) {
  const unsigned long long size = ZSTD_getFrameContentSize(bytes.constData(), std::size_t(bytes.size()));
  // The size comes from the input, so it is bounded at 2^31 bytes before anything is allocated for
  // it.
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (1ULL << 31)) {
    return std::nullopt;
  }
  QByteArray content(qsizetype(size), Qt::Uninitialized);
  const std::size_t read = ZSTD_decompress(content.data(), std::size_t(size), bytes.constData(),
                                           std::size_t(bytes.size()));
  if (ZSTD_isError(read) != 0 || read != size) {
    return std::nullopt;
  }
  return content;
}

}  // namespace olto_app
