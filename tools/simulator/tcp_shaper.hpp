#pragma once
// How the simulated device server hands the device's answers to the network: whole, cut into
// pieces with pauses between them, late by a random jitter, joined with a second answer in one
// segment, with garbage in front, and with the connection dropped after some answers. No I/O
// and no clock of its own: the front end (ondrix-sim --tcp, or a test on the virtual clock)
// gives each answer with the time it left the device and sends each segment once it is due.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace quarn::simulator {

struct TcpShape {
    std::size_t cutAt = 0;       // 1..: every answer is cut once after this many bytes
    std::size_t pieceBytes = 0;  // 1..: every answer goes in pieces of this many bytes
    std::uint8_t randomCuts = 0; // 1..: every answer is cut at up to this many random places
    std::int64_t pauseMin = 0;   // µs between two pieces of an answer: pauseMin..pauseMax
    std::int64_t pauseMax = 0;
    std::int64_t jitter = 0;     // µs: the first piece leaves 0..jitter after the answer
    bool join = false;           // the answer's segment carries a second copy of it behind it
    std::uint8_t garbage = 0;    // bytes in front of every answer, none equal to `address`
    std::uint8_t address = 1;    // the device address, which garbage never contains
    std::uint32_t dropAfter = 0; // 1..: the connection is dropped after this many answers
    std::uint32_t seed = 1;
};

// The bytes of one write to the network and when they may leave.
struct Segment {
    std::array<std::uint8_t, 256> bytes{};
    std::size_t size = 0;
    std::int64_t due = 0;
};

class TcpShaper {
public:
    static constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

    explicit TcpShaper(const TcpShape& shape) : shape_(shape), random_(shape.seed | 1U) {}

    // One whole answer that left the device at `now` (at most 128 bytes are kept).
    void answer(std::span<const std::uint8_t> bytes, std::int64_t now);

    // The next segment due by `now`, taken off the queue; nullptr when none is.
    const Segment* next(std::int64_t now);
    // When the next segment is due; never when none waits.
    std::int64_t nextDue() const { return size_ == 0 ? never : queue_[head_].due; }

    // True once, when the answers given since the last drop reach dropAfter and their segments
    // have all left: the front end then closes the connection.
    bool dropDue();

    // Forgets every segment waiting (the connection is gone).
    void clear() { size_ = 0; }

    std::uint32_t answers() const { return answers_; }

private:
    TcpShape shape_;
    std::uint32_t random_;
    std::array<Segment, 64> queue_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    Segment taken_;
    std::uint32_t answers_ = 0;
    std::uint32_t sinceDrop_ = 0;
    std::int64_t lastDue_ = std::numeric_limits<std::int64_t>::min();

    std::uint32_t nextRandom();
    std::int64_t between(std::int64_t low, std::int64_t high);
    void push(const std::uint8_t* bytes, std::size_t n, std::int64_t due);
};

} // namespace quarn::simulator
