#include "frame_receiver.hpp"

#include "wire.hpp"

namespace quarn::simulator {

std::size_t frameLength(std::span<const std::uint8_t> head) {
    if (head.size() < 2) {
        return needMoreBytes;
    }
    const std::uint8_t function = head[1];
    if (function == readHolding) {
        return 8; // address, 0x03, register address, quantity, CRC
    }
    if (function == writeMultiple) {
        // address, 0x10, register address, quantity, byte count, values, CRC
        return head.size() < 7 ? needMoreBytes : std::size_t{9} + head[6];
    }
    if (findSpecificFunction(function) != nullptr) {
        // address, code, length, data, CRC
        return head.size() < 3 ? needMoreBytes : std::size_t{5} + head[2];
    }
    return untilSilence;
}

FrameReceiver::Event FrameReceiver::expire(std::int64_t now) {
    if (!open_ || now < lastByte_ + silence_) {
        return Event::None;
    }
    const bool openEnded =
        !overflow_ && frameLength(std::span(bytes_.data(), count_)) == untilSilence;
    return finish(openEnded ? Event::Frame : Event::Dropped);
}

FrameReceiver::Event FrameReceiver::receive(std::uint8_t byte, std::int64_t now) {
    if (!open_) {
        open_ = true;
        overflow_ = false;
        count_ = 0;
    }
    lastByte_ = now;
    if (count_ == bytes_.size()) {
        overflow_ = true; // only an open-ended frame gets here; it is dropped at the silence
        return Event::None;
    }
    bytes_[count_++] = byte;
    const std::size_t length = frameLength(std::span(bytes_.data(), count_));
    if (length != needMoreBytes && length != untilSilence && count_ == length) {
        return finish(Event::Frame);
    }
    return Event::None;
}

} // namespace quarn::simulator
