#include "answer_fit.hpp"

#include <cstddef>

#include "bytes.hpp"
#include "request_encoder.hpp"

namespace quarn::protocol {
namespace {

// The 16-bit word at `at` of a byte sequence, high byte first.
template <class Bytes>
std::uint16_t wordAt(const Bytes& bytes, std::size_t at) {
    return withLowByte(withHighByte(bytes[at]), bytes[at + 1]);
}

} // namespace

bool answerFits(const Request& asked, const ResponseParser& answer) {
    const FunctionRow* row = rowOf(asked.kind());
    if (row == nullptr || !answer.isDone()) {
        return false;
    }
    if (answer.function == (row->code | exceptionBit)) {
        return true;
    }
    if (answer.function != row->code) {
        return false;
    }
    // The request's data bytes as they went out: a read and a write both start with the
    // register address and the quantity.
    const RequestData sent = requestData(asked);
    switch (row->echo) {
    case Echo::Nothing:
        return true;
    case Echo::ByteCount:
        // The parser keeps the byte count in content[0].
        return sent.size >= 4 && answer.content[0] == 2U * wordAt(sent.bytes, 2);
    case Echo::AddressAndQuantity:
        // The parser keeps the echoed address and quantity in content[0..3].
        return sent.size >= 4 && wordAt(answer.content, 0) == wordAt(sent.bytes, 0) &&
               wordAt(answer.content, 2) == wordAt(sent.bytes, 2);
    }
    return false;
}

} // namespace quarn::protocol
