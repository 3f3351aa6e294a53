#include "buffers.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>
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

void keep_heap_on_huge_pages(std::size_t size) {
    ::mallopt(M_ARENA_MAX, 1);
    // Everything from the one heap, which is never trimmed below twice `size`.
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(2 * size, INT_MAX)));
    // The heap grown by `size` untouched bytes, advised, and given back to it.
    void* reserve = std::malloc(size);
    if (reserve == nullptr) return;
    prefer_huge_pages(reserve, size);
    std::free(reserve);
}

quenlatch_protocol::Bytes large_buffer(std::size_t size, std::size_t spare) {
    quenlatch_protocol::Bytes buffer;
    buffer.reserve(size + spare);
    prefer_huge_pages(buffer.data(), buffer.capacity());
    buffer.resize(size);
    return buffer;
}

}  // namespace quenlatch_crypto
