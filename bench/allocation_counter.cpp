/*
 * Replaces the global plain and array operator new, throwing and nothrow, so that each call adds
 * one to a process-wide counter before taking the memory from malloc. The replaced deletes hand
 * blocks back to free.
 */
#include "allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace quarn::bench {
std::atomic<std::uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
    // Relaxed is enough because only the count is read; no other memory is ordered by it.
    quarn::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like failure, so a zero-size request asks for
    // one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Forwarding counts an array allocation once, in the plain operator.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    quarn::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
