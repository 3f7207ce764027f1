/*
 * Turns each device answer into timed network segments held in a 64-slot ring queue. answer builds
 * a frame of garbage, the answer and an optional second copy, cuts it, and pushes each piece with
 * a due time. next hands out due pieces in order. dropDue reports once the queue is empty when a
 * drop is owed. One xorshift state seeded at construction drives every random choice, so the same
 * shape and answers repeat exactly.
 */
#include "simulator/tcp_shaper.hpp"

#include <algorithm>
#include <vector>

namespace quarn::simulator {

std::uint32_t TcpShaper::nextRandom() {
    // xorshift32: repeatable from the seed.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

std::int64_t TcpShaper::between(std::int64_t low, std::int64_t high) {
    if (high <= low) {
        return low;
    }
    // Inclusive range: between(2, 5) takes nextRandom() % 4 and gives 2..5; an empty or reversed
    // range returns low.
    return low +
           static_cast<std::int64_t>(nextRandom() % static_cast<std::uint64_t>(high - low + 1));
}

void TcpShaper::push(const std::uint8_t* bytes, std::size_t n, std::int64_t due) {
    // When all 64 slots are full, the new piece is silently discarded.
    if (n == 0 || size_ == queue_.size()) {
        return;
    }
    // A TCP stream keeps its order: no segment leaves before the one queued ahead of it.
    due = std::max(due, lastDue_);
    lastDue_ = due;
    Segment& s = queue_[(head_ + size_) % queue_.size()];
    s.size = std::min(n, s.bytes.size());
    std::copy(bytes, bytes + s.size, s.bytes.begin());
    s.due = due;
    ++size_;
}

void TcpShaper::answer(std::span<const std::uint8_t> bytes, std::int64_t now) {
    ++answers_;
    ++sinceDrop_;
    std::array<std::uint8_t, 256> frame{};
    std::size_t n = 0;
    for (std::uint8_t i = 0; i < shape_.garbage; ++i) {
        std::uint8_t noise = static_cast<std::uint8_t>(nextRandom());
        // Noise equal to the address is bumped by one.
        frame[n++] = noise == shape_.address ? static_cast<std::uint8_t>(noise + 1) : noise;
    }
    // Two 128-byte copies fill the 256-byte frame exactly.
    const std::size_t length = std::min<std::size_t>(bytes.size(), 128);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length),
              frame.begin() + static_cast<std::ptrdiff_t>(n));
    n += length;
    if (shape_.join) {
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length),
                  frame.begin() + static_cast<std::ptrdiff_t>(n));
        n += length;
    }

    // The places where the answer is cut, in order.
    std::vector<std::size_t> cuts;
    // pieceBytes takes precedence over cutAt, which takes precedence over randomCuts. With n = 10
    // and pieceBytes = 4, the cuts are 4, 8 and then 10, giving pieces of 4, 4 and 2 bytes.
    if (shape_.pieceBytes > 0) {
        for (std::size_t at = shape_.pieceBytes; at < n; at += shape_.pieceBytes) {
            cuts.push_back(at);
        }
    } else if (shape_.cutAt > 0 && shape_.cutAt < n) {
        cuts.push_back(shape_.cutAt);
    } else if (shape_.randomCuts > 0 && n > 1) {
        const std::uint32_t count = nextRandom() % (shape_.randomCuts + 1U);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Cuts fall in 1..n-1, so no piece is empty. Duplicates are removed below, so fewer
            // pieces may result.
            cuts.push_back(1 + nextRandom() % (n - 1));
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    }
    cuts.push_back(n);

    // Only the first piece gets jitter; each later piece leaves one pause after the previous one.
    std::int64_t due = now + between(0, shape_.jitter);
    std::size_t from = 0;
    for (const std::size_t to : cuts) {
        push(frame.data() + from, to - from, due);
        from = to;
        due += between(shape_.pauseMin, shape_.pauseMax);
    }
}

const Segment* TcpShaper::next(std::int64_t now) {
    if (size_ == 0 || queue_[head_].due > now) {
        return nullptr;
    }
    // The segment is copied out so its slot can be reused. The pointer stays valid only until the
    // next call.
    taken_ = queue_[head_];
    head_ = (head_ + 1) % queue_.size();
    --size_;
    return &taken_;
}

bool TcpShaper::dropDue() {
    // Waits for an empty queue so the last answer has fully left before the connection closes.
    if (shape_.dropAfter == 0 || sinceDrop_ < shape_.dropAfter || size_ != 0) {
        return false;
    }
    sinceDrop_ = 0;
    return true;
}

} // namespace quarn::simulator
