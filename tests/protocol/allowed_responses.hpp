#pragma once
// Whether a decoded response is one the answer tables allow: its type, the ranges of its words,
// and zero in every word the type does not name. Shared by the fuzz tests.

#include <cstddef>

#include "protocol/register_map.hpp"
#include "protocol/response.hpp"

namespace quarn::protocol::test {

using RT = ResponseType;

inline bool zeroFrom(const Response& r, std::size_t first) {
    for (std::size_t i = first; i < r.words.size(); ++i) {
        if (r.words[i] != 0) {
            return false;
        }
    }
    return true;
}

inline bool isText(const Response& r, std::size_t registers) {
    if ((r.words[0] >> 8) == 0 || !zeroFrom(r, registers)) {
        return false;
    }
    bool ended = false;
    for (std::size_t i = 0; i < 2 * registers; ++i) {
        const unsigned c = i % 2 == 0 ? r.words[i / 2] >> 8 : r.words[i / 2] & 0xFFU;
        if (ended && c != 0) {
            return false;
        }
        ended = ended || c == 0;
    }
    return true;
}

// Whether `r` is a response the response tables allow: its type, the ranges of its words, and
// zero in every word the type does not name.
inline bool isAllowed(const Response& r) {
    const auto& w = r.words;
    if (r.type > 20) {
        return false;
    }
    switch (r.kind()) {
    case RT::Exception:
        return w[0] <= 3 && w[1] <= 14 && zeroFrom(r, 2);
    case RT::FactoryValues:
        return w[1] >= 1 && w[1] <= 31 && w[2] >= 1 && w[2] <= 12 && w[3] <= 99 && w[4] <= 255 &&
               w[5] <= 255 && w[6] <= 255 && zeroFrom(r, 7);
    case RT::ErrorData:
        return true;
    case RT::Data33:
        return w[1] <= 255 && w[4] <= 10 && zeroFrom(r, 5);
    case RT::OperatingData3e:
        return w[1] <= 2 && w[2] >= 1 && w[2] <= 10 && w[3] >= 1 && w[3] <= 32 && w[4] <= 255 &&
               w[10] <= 3 && w[11] <= 15 && zeroFrom(r, 12);
    case RT::Ack34:
    case RT::Ack35:
    case RT::Ack36:
    case RT::Ack37:
    case RT::Ack38:
    case RT::Ack39:
    case RT::Ack3B:
    case RT::Ack3F:
    case RT::Ack44:
        return w[0] <= 1 && zeroFrom(r, 1);
    case RT::WriteAck:
        return w[0] < registerCount && zeroFrom(r, 1);
    case RT::Value16:
        return zeroFrom(r, 1);
    case RT::Value32:
        return zeroFrom(r, 2);
    case RT::Value64:
        return zeroFrom(r, 4);
    case RT::Text16:
        return isText(r, 8);
    case RT::Text32:
        return isText(r, 16);
    case RT::None:
        return zeroFrom(r, 0);
    }
    return false;
}

} // namespace quarn::protocol::test
