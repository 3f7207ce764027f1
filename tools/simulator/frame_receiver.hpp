#pragma once
// Collects request frames from the line one byte at a time, as the device's receive interrupt
// does. A frame ends when its length is complete: 8 bytes for 0x03, 9 + byte count for 0x10,
// 5 + length byte for the device-specific codes, so a master may leave any gap shorter than the
// silence time between two bytes. A frame with a function code the device does not know ends
// only when the line has been silent for the silence time. A silence also gives up a frame
// that stopped short, so after any garbage a quiet line brings the receiver back in step.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace quarn::simulator {

// The longest frame kept: 0x10 with byte count 255. Longer open-ended frames are dropped.
inline constexpr std::size_t maxFrameLength = 9 + 255;

inline constexpr std::size_t needMoreBytes = 0;
inline constexpr std::size_t untilSilence = std::numeric_limits<std::size_t>::max();

// The length of the frame that begins with `head`: needMoreBytes while the bytes that tell it
// have not all arrived, untilSilence for a function code the device does not know.
std::size_t frameLength(std::span<const std::uint8_t> head);

class FrameReceiver {
public:
    enum class Event : std::uint8_t {
        None,
        Frame,   // frame() holds a complete frame (CRC not yet checked)
        Dropped, // frame() holds the bytes of a frame given up after a silence
    };

    explicit FrameReceiver(std::int64_t silenceMicros) : silence_(silenceMicros) {}

    // The line has been quiet up to `now`: ends an open-ended frame or gives up a short one
    // once the silence time has passed since its last byte.
    Event expire(std::int64_t now);

    // One byte that arrived at `now`; call expire(now) first.
    Event receive(std::uint8_t byte, std::int64_t now);

    // Throws away what has been collected, as after a byte heard while the device was sending.
    void clear() { open_ = false; }

    std::span<const std::uint8_t> frame() const { return {bytes_.data(), finished_}; }

    // When expire will act; INT64_MAX when no frame is open.
    std::int64_t silenceDeadline() const {
        return open_ ? lastByte_ + silence_ : std::numeric_limits<std::int64_t>::max();
    }

private:
    Event finish(Event event) {
        open_ = false;
        finished_ = count_;
        return event;
    }

    std::array<std::uint8_t, maxFrameLength> bytes_{};
    std::size_t count_ = 0;    // bytes of the open frame
    std::size_t finished_ = 0; // bytes of the frame last finished
    bool open_ = false;
    bool overflow_ = false; // an open-ended frame outgrew the buffer
    std::int64_t lastByte_ = 0;
    std::int64_t silence_;
};

} // namespace quarn::simulator
