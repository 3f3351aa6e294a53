/*
 * Routes the global new and delete operators below through allocate and release, which keep
 * running totals in three shared atomics. Both ask malloc_usable_size for a block's size, so a
 * free subtracts what its allocation added, whatever size was requested. To measure a stretch of
 * work, call reset_peak before it and read peak_bytes after it.
 */
#include "heap_counter.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> g_current{0};
std::atomic<std::int64_t> g_peak{0};
std::atomic<std::int64_t> g_allocations{0};

void* allocate(std::size_t size) {
    // malloc may return null for size 0, which the check below would take for exhaustion.
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) throw std::bad_alloc();
    const auto bytes = static_cast<std::int64_t>(malloc_usable_size(pointer));
    const auto now = g_current.fetch_add(bytes) + bytes;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has stored one at least as large.
    for (auto peak = g_peak.load(); now > peak && !g_peak.compare_exchange_weak(peak, now);) {
    }
    return pointer;
}

void release(void* pointer) {
    if (pointer == nullptr) return;
    g_current.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(pointer)));
    std::free(pointer);
}

}  // namespace

namespace heap_counter {

std::int64_t current_bytes() { return g_current.load(); }
std::int64_t allocations() { return g_allocations.load(); }
void reset_peak() { g_peak = g_current.load(); }
std::int64_t peak_bytes() { return g_peak.load(); }

}  // namespace heap_counter

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
