#pragma once
// A serial port whose far end is a small scripted device inside the test: it answers reads of
// 0x03 from a register table, acknowledges writes of one register (or refuses the indices it is
// told to), and answers every other function code with exception 1. Answers become readable one
// millisecond of virtual time after the request's last byte. Enough to run the main window's
// polling cycle pass by pass without a serial device.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/uart.hpp"
#include "protocol/crc.hpp"
#include "protocol/register_map.hpp"
#include "support/virtual_time.hpp"

namespace quarn::test {

class FakeDevice {
public:
    std::map<std::uint8_t, std::vector<std::uint16_t>> registers; // by register index
    std::set<std::uint8_t> refusedWrites;                         // write indices answered 0x90
    std::vector<protocol::Request> heard;                         // reads and writes, in order

    void setText(std::uint8_t index, std::string_view text) {
        std::vector<std::uint16_t> words(16, 0);
        for (std::size_t i = 0; i < text.size() && i < 32; ++i) {
            const auto c = static_cast<std::uint16_t>(static_cast<unsigned char>(text[i]));
            words[i / 2] = static_cast<std::uint16_t>(words[i / 2] | (i % 2 == 0 ? c << 8 : c));
        }
        registers[index] = words;
    }

    void receive(std::uint8_t byte) {
        request_.push_back(byte);
        if (request_.size() == frameLength()) {
            answer();
            request_.clear();
        }
    }
    std::optional<std::uint8_t> transmit() {
        if (answer_.empty() || VirtualTime::micros < answerAt_) {
            return std::nullopt;
        }
        const std::uint8_t byte = answer_.front();
        answer_.pop_front();
        return byte;
    }

private:
    std::vector<std::uint8_t> request_;
    std::deque<std::uint8_t> answer_;
    std::int64_t answerAt_ = 0;

    // Address, function code, data and CRC: 8 bytes for 0x03, 9 + byte count for 0x10, and
    // 5 + length byte for the device-specific codes.
    std::size_t frameLength() const {
        if (request_.size() < 2) {
            return 0;
        }
        switch (request_[1]) {
        case 0x03:
            return 8;
        case 0x10:
            return request_.size() < 7 ? 0 : 9 + std::size_t{request_[6]};
        default:
            return request_.size() < 3 ? 0 : 5 + std::size_t{request_[2]};
        }
    }
    std::uint16_t word(std::size_t at) const {
        return static_cast<std::uint16_t>(request_[at] << 8 | request_[at + 1]);
    }

    void answer() {
        const std::uint8_t address = request_[0];
        const std::uint8_t function = request_[1];
        std::vector<std::uint8_t> out{address, function};
        if (function == 0x03) {
            const std::uint8_t index = protocol::registerIndex(word(2));
            const std::uint16_t quantity = word(4);
            heard.emplace_back(protocol::RequestType::Read, index);
            const auto found = registers.find(index);
            if (found == registers.end() || found->second.size() != quantity) {
                out = {address, 0x83, 0x02};
            } else {
                out.push_back(static_cast<std::uint8_t>(2 * quantity));
                for (std::uint16_t w : found->second) {
                    out.push_back(static_cast<std::uint8_t>(w >> 8));
                    out.push_back(static_cast<std::uint8_t>(w));
                }
            }
        } else if (function == 0x10) {
            const std::uint8_t index = protocol::registerIndex(word(2));
            const std::uint16_t value = word(7);
            heard.emplace_back(protocol::RequestType::Write,
                               std::uint64_t{index} | std::uint64_t{value} << 16);
            if (refusedWrites.count(index) != 0) {
                out = {address, 0x90, 0x04};
            } else {
                registers[index] = {value};
                out.insert(out.end(), request_.begin() + 2, request_.begin() + 6);
            }
        } else {
            out = {address, static_cast<std::uint8_t>(function | 0x80), 0x01};
        }
        std::uint16_t crc = protocol::crcStart;
        for (std::uint8_t b : out) {
            crc = protocol::crc16Update(crc, b);
        }
        out.push_back(static_cast<std::uint8_t>(crc));
        out.push_back(static_cast<std::uint8_t>(crc >> 8));
        answer_.assign(out.begin(), out.end());
        answerAt_ = VirtualTime::micros + 1000;
    }
};

// The port: every instance talks to FakePort::device.
class FakePort : public platform::DevicePort {
public:
    static inline FakeDevice* device = nullptr;

    platform::NativeHandle handle = platform::nullHandle;

    static FakePort open(std::string_view, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {
        FakePort port;
        if (device == nullptr) {
            port.error = platform::COULD_NOT_OPEN_DEVICE;
        } else {
            port.handle = 3;
        }
        return port;
    }
    bool write(std::uint8_t byte) {
        if (!isOpen()) {
            return false;
        }
        device->receive(byte);
        return true;
    }
    std::optional<std::uint8_t> read() { return isOpen() ? device->transmit() : std::nullopt; }
    void close() { handle = platform::nullHandle; }
    bool isOpen() const { return handle != platform::nullHandle; }
};

} // namespace quarn::test
