#pragma once
// Counts heap allocations of the whole process: operator new is replaced in
// allocation_counter.cpp, and a benchmark reads the count before and after what it measures.
#include <atomic>
#include <cstdint>

namespace quarn::bench {

extern std::atomic<std::uint64_t> allocations;

} // namespace quarn::bench
