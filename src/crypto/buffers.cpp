#include "buffers.hpp"

#include <cstdint>

#include <sys/mman.h>

namespace quenlatch_crypto {
namespace {

constexpr std::uintptr_t kPage = 4096;

}  // namespace

void prefer_huge_pages(void* data, std::size_t size) {
    if (size < kHugePage) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

quenlatch_protocol::Bytes large_buffer(std::size_t size, std::size_t spare) {
    quenlatch_protocol::Bytes buffer;
    buffer.reserve(size + spare);
    prefer_huge_pages(buffer.data(), buffer.capacity());
    buffer.resize(size);
    return buffer;
}

}  // namespace quenlatch_crypto
