#pragma once
// The round robin that the device parameters run over their elements and a curve over its points:
// every member is ticked in every pass, so that each sees every answer, but at most one puts a
// request forward. The first chance goes to the member at `next`; after a member has put one
// forward, `next` points past it.

#include <cstdint>

#include "protocol/request.hpp"

namespace quarn::polling {

// tickMember(i, maySend) ticks member i and returns its request. maySend is passed on only
// while no member has put a request forward in this pass.
template <class TickMember>
protocol::Request tickRoundRobin(std::uint64_t count, std::uint64_t& next, bool maySend,
                                 TickMember&& tickMember) {
    protocol::Request result;
    bool chosen = false;
    std::uint64_t chosenIndex = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t i = (next + k) % count;
        const protocol::Request r = tickMember(i, maySend && result.isEmpty());
        if (!r.isEmpty()) {
            result = r;
            chosen = true;
            chosenIndex = i;
        }
    }
    if (chosen) {
        next = (chosenIndex + 1) % count;
    }
    return result;
}

} // namespace quarn::polling
