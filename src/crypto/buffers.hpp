#pragma once

// Large byte buffers. Filling fresh memory page by page costs one fault per
// 4 KiB; buffers of several MiB ask for transparent huge pages before their
// first touch.

#include <cstddef>

#include "protocol/json/codec.hpp"

namespace quenlatch_crypto {

// The size of one transparent huge page.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Advice only: ignored where the system has no transparent huge pages.
void prefer_huge_pages(void* data, std::size_t size);

// For a process that makes and frees large buffers on several threads: one
// heap that keeps what is freed, its next `size` bytes advised before they
// were touched (taken from the system only as they are used). Process-wide.
void keep_heap_on_huge_pages(std::size_t size);

// `size` bytes (zeros), advised before they were touched.
quenlatch_protocol::Bytes large_buffer(std::size_t size, std::size_t spare = 0);

}  // namespace quenlatch_crypto
