#include "request_encoder.hpp"

#include "bytes.hpp"
#include "register_map.hpp"

namespace quarn::protocol {
namespace {

// The largest magnitude a four-word command may carry; anything above is sent as one more than
// this, with the other three words cleared.
constexpr std::uint16_t maxCommand3fMagnitude = 3200;
constexpr std::uint8_t maxPercentage = 100;

struct DataWriter {
    RequestData& out;
    void put(std::uint8_t byte) { out.bytes[out.size++] = byte; }
    void putWordBE(std::uint16_t word) {
        put(highByte(word));
        put(lowByte(word));
    }
};

} // namespace

bool isSendable(const Request& request) {
    const FunctionRow* row = rowOf(request.kind());
    if (row == nullptr) {
        return false;
    }
    return row->request != RequestLayout::RegisterValue || isWritable(lowByte(request.w0));
}

RequestData requestData(const Request& request) {
    RequestData data;
    if (!isSendable(request)) {
        return data;
    }
    DataWriter out{data};
    const std::uint8_t index = lowByte(request.w0);
    switch (rowOf(request.kind())->request) {
    case RequestLayout::Register: {
        // address, quantity
        const bool readable = isReadable(index);
        out.putWordBE(readable ? registerAddress(index) : 0);
        out.putWordBE(readable ? readQuantity(index) : 0);
        break;
    }
    case RequestLayout::RegisterValue:
        // address, quantity 1, byte count 2, value
        out.putWordBE(registerAddress(index));
        out.putWordBE(1);
        out.put(2);
        out.putWordBE(request.w1);
        break;
    case RequestLayout::One:
        // length 1, 0x01
        out.put(1);
        out.put(1);
        break;
    case RequestLayout::Word:
        // length 2, value high, value low
        out.put(2);
        out.putWordBE(request.w0);
        break;
    case RequestLayout::Byte:
        // length 1, value
        out.put(1);
        out.put(lowByte(request.w0));
        break;
    case RequestLayout::FourWords: {
        // length 13, four words, five zero bytes. w0 is a sign (bit 15) and a magnitude
        // (bits 0..14); a magnitude above 3200 is sent as 3201 alone, sign and w1..w3 dropped.
        const bool clamped = (request.w0 & 0x7FFFU) > maxCommand3fMagnitude;
        out.put(13);
        out.putWordBE(clamped ? std::uint16_t{maxCommand3fMagnitude + 1} : request.w0);
        out.putWordBE(clamped ? 0 : request.w1);
        out.putWordBE(clamped ? 0 : request.w2);
        out.putWordBE(clamped ? 0 : request.w3);
        for (int i = 0; i < 5; ++i) {
            out.put(0);
        }
        break;
    }
    case RequestLayout::Percentage:
        // length 1, percentage; a percentage above 100 is sent as 0. The whole of w0 is
        // compared, so 0x0132 (306) is not cut down to 0x32 (50).
        out.put(1);
        out.put(request.w0 <= maxPercentage ? lowByte(request.w0) : 0);
        break;
    }
    return data;
}

EncoderStep RequestEncoder::next(const Request& request) {
    const std::uint8_t code = functionCode(request.kind());
    if (finished || code == 0 || !isSendable(request)) {
        finished = true;
        return {Token::none(), true};
    }
    const RequestData data = requestData(request);
    const std::uint8_t position = step;
    if (step < 0xFF) {
        ++step;
    }
    if (position == 0) {
        return {Token::start(), false};
    }
    if (position == 1) {
        return {Token::function(code), false};
    }
    const unsigned dataIndex = position - 2U;
    if (dataIndex < data.size) {
        return {Token::data(data.bytes[dataIndex]), false};
    }
    // Past the last data byte (also when the request in the slot changed to a shorter one).
    finished = true;
    return {Token::end(), true};
}

} // namespace quarn::protocol
