#pragma once
// A simulated device on a bench: the test plays the master, sends frames byte by byte at
// chosen times and collects what the device sends back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "frames.hpp"
#include "simulator/device.hpp"

namespace quarn::simulator::test {

struct Bench {
    static constexpr std::int64_t start = 1'000'000'000;

    explicit Bench(const Config& config = {}) : device(config, start) {}

    // Sends `frame`, one byte every `gap` µs, the first `gap` after now.
    void send(const Bytes& frame, std::int64_t gap = byteMicros57600) {
        for (const std::uint8_t byte : frame) {
            now += gap;
            device.receive(byte, now);
        }
    }

    // What the device sends in the next `window` µs; `firstByteAt` is when the first came.
    Bytes collect(std::int64_t window = 200'000) {
        Bytes out;
        firstByteAt.reset();
        const std::int64_t end = now + window;
        for (int guard = 0; device.nextEventTime() <= end; ++guard) {
            if (guard == 100'000) {
                ADD_FAILURE() << "the device keeps announcing events it does not handle";
                break;
            }
            now = std::max(now, device.nextEventTime());
            device.advance(now);
            while (const auto byte = device.transmit(now)) {
                if (out.empty()) {
                    firstByteAt = now;
                }
                out.push_back(*byte);
            }
        }
        now = end;
        return out;
    }

    Bytes exchange(const Bytes& request) {
        send(request);
        return collect();
    }

    // The registers of a read answer; empty (with a test failure) for any other answer.
    std::vector<std::uint16_t> read(std::uint16_t address, std::uint16_t quantity) {
        const Bytes answer = exchange(readFrame(address, quantity));
        std::vector<std::uint16_t> words;
        if (answer.size() != 5U + 2U * quantity || answer[1] != 0x03 || !crcMatches(answer)) {
            ADD_FAILURE() << "read of " << address << " answered " << hex(answer);
            return words;
        }
        for (std::size_t i = 0; i < quantity; ++i) {
            words.push_back(static_cast<std::uint16_t>(answer[3 + 2 * i] << 8 | answer[4 + 2 * i]));
        }
        return words;
    }

    std::uint16_t read16(std::uint16_t address) {
        const auto words = read(address, 1);
        return words.empty() ? 0xDEAD : words[0];
    }

    std::uint32_t read32(std::uint16_t address) {
        const auto words = read(address, 2);
        return words.size() < 2 ? 0xDEADBEEF : std::uint32_t{words[0]} << 16 | words[1];
    }

    std::int64_t now = start;
    std::optional<std::int64_t> firstByteAt;
    Device device;
};

} // namespace quarn::simulator::test
