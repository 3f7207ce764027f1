#pragma once
// Turns a Request into the tokens of its frame, one token per call: Start, the function code,
// the data bytes, End. The frame codec adds the device address and the CRC.

#include <array>
#include <cstdint>

#include "request.hpp"
#include "token.hpp"

namespace quarn::protocol {

// The data bytes that follow the function code of a request, as they go on the wire.
struct RequestData {
    std::array<std::uint8_t, 14> bytes{};
    std::uint8_t size = 0;
};

// False for a request that must never go on the wire: the empty request (type 15 and above)
// and a Write of an index the map does not allow to be written.
bool isSendable(const Request& request);

// Data bytes of `request`; size 0 for a request that is not sendable.
// A Read of an index that may not be read goes out with address 0x0000 and quantity 0, so the
// device never sees the address of a register the map does not allow to be read.
RequestData requestData(const Request& request);

struct EncoderStep {
    Token token;
    bool finished = false; // true together with the End token
};

struct RequestEncoder {
    std::uint8_t step = 0; // position in the token sequence of the current request
    bool finished = false; // End has been handed out; only reset starts the next request

    // The next token of `request`, which the encoder reads anew on every call (it keeps no
    // copy). The first call returns Start. After End, and for a request that is not sendable,
    // it returns NoToken with `finished` set.
    EncoderStep next(const Request& request);

    void reset() { *this = RequestEncoder{}; }
};

} // namespace quarn::protocol
