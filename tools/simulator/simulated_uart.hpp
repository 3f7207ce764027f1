#pragma once
// A serial port with the interface of quarn::platform::Uart whose other end is a simulated
// device, found by port name in the registry (registry.hpp). Time is read from `Clock`, whose
// static monotonicNow() gives nanoseconds like quarn::platform::Time; a test passes a virtual clock
// and moves it. Every byte takes the device's byte time on the wire in both directions: a byte
// written at t reaches the device at t + byteMicros (after the bytes still on the wire before
// it), and an answer byte can be read once its last bit has arrived.
//
// Failures as on a real port: an unknown or busy name gives COULD_NOT_OPEN_DEVICE; when the
// device hangs up (or is detached) the next read closes the port with READ_FAILED and the next
// write with WRITE_FAILED. Opening the name again plugs the line back in. Line settings other
// than 57600 baud 8N1 open fine, but the device hears only noise and stays silent.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/uart.hpp"
#include "registry.hpp"

namespace quarn::simulator {

template <class Clock>
class SimulatedUart : public platform::DevicePort {
public:
    platform::NativeHandle handle = platform::nullHandle;

    SimulatedUart() = default;
    SimulatedUart(SimulatedUart&& other) noexcept { *this = std::move(other); }
    SimulatedUart& operator=(SimulatedUart&& other) noexcept {
        if (this != &other) {
            close();
            handle = std::exchange(other.handle, platform::nullHandle);
            error = other.error;
            line_ = std::move(other.line_);
            garbled_ = other.garbled_;
            inFlight_ = other.inFlight_;
            inFlightHead_ = other.inFlightHead_;
            inFlightSize_ = std::exchange(other.inFlightSize_, 0);
            wireFreeAt_ = other.wireFreeAt_;
        }
        return *this;
    }
    SimulatedUart(const SimulatedUart&) = delete;
    SimulatedUart& operator=(const SimulatedUart&) = delete;
    ~SimulatedUart() { close(); }

    static SimulatedUart open(std::string_view portName, std::uint8_t baud, std::uint8_t parity,
                              std::uint8_t dataBits, std::uint8_t stopBits) {
        SimulatedUart port;
        if (platform::baudRateOf(baud) == 0) {
            port.error = platform::INVALID_BAUDRATE;
            return port;
        }
        if (dataBits > 3) {
            port.error = platform::INVALID_DATA_BITS;
            return port;
        }
        if (stopBits > 1) {
            port.error = platform::INVALID_STOP_BITS;
            return port;
        }
        port.line_ = claimLine(portName);
        if (!port.line_) {
            port.error = platform::COULD_NOT_OPEN_DEVICE;
            return port;
        }
        Device& device = *port.line_->device;
        device.restoreLine();
        device.discardDue(nowMicros()); // what was sent while nobody listened is gone
        port.handle = port.line_->handle;
        port.error = platform::noError;
        const bool noParity = parity != 0 && parity != 1;
        port.garbled_ = !(baud == platform::baud57600 && noParity &&
                          dataBits == platform::dataBits8 && stopBits == platform::stopBits1);
        return port;
    }

    // True when the byte went into the transmit buffer; false while it is full (the port stays
    // open) or after a failure.
    bool write(std::uint8_t byte) {
        if (!isOpen()) {
            return false;
        }
        const std::int64_t now = nowMicros();
        Device* device = deliver(now);
        if (device == nullptr) {
            fail(platform::WRITE_FAILED);
            return false;
        }
        if (inFlightSize_ == inFlight_.size()) {
            return false;
        }
        if (garbled_) {
            return true;
        }
        const std::int64_t arrival = std::max(now, wireFreeAt_) + device->config().byteMicros;
        wireFreeAt_ = arrival;
        inFlight_[(inFlightHead_ + inFlightSize_) % inFlight_.size()] = {byte, arrival};
        ++inFlightSize_;
        deliver(now);
        return true;
    }

    std::optional<std::uint8_t> read() {
        if (!isOpen()) {
            return std::nullopt;
        }
        const std::int64_t now = nowMicros();
        Device* device = deliver(now);
        if (device == nullptr) {
            fail(platform::READ_FAILED);
            return std::nullopt;
        }
        return device->transmit(now);
    }

    void close() {
        if (line_) {
            releaseLine(*line_);
            line_.reset();
        }
        handle = platform::nullHandle;
        inFlightSize_ = 0;
    }

    bool isOpen() const { return handle != platform::nullHandle; }
    // Nothing for an event loop to watch: the far end lives in this process. A test that lets
    // the program wait asks nextActivity instead.
    int readableDescriptor() const { return -1; }
    // The earliest moment at which the line does something by itself: a written byte reaches
    // the device, or the device has an answer byte to read or a frame to end. Never while
    // closed or idle.
    std::int64_t nextActivity() const {
        if (!isOpen() || line_->device == nullptr) {
            return std::numeric_limits<std::int64_t>::max();
        }
        const std::int64_t arrival = inFlightSize_ > 0 ? inFlight_[inFlightHead_].arrival
                                                       : std::numeric_limits<std::int64_t>::max();
        return std::min(arrival, line_->device->nextEventTime());
    }

private:
    struct InFlight {
        std::uint8_t byte;
        std::int64_t arrival;
    };

    static std::int64_t nowMicros() { return Clock::monotonicNow() / 1000; }

    // Hands the device the bytes that have arrived by `now`; the device, or null when the
    // line is gone (detached or hung up).
    Device* deliver(std::int64_t now) {
        Device* device = line_->device;
        while (device != nullptr && !device->hungUp() && inFlightSize_ > 0 &&
               inFlight_[inFlightHead_].arrival <= now) {
            device->receive(inFlight_[inFlightHead_].byte, inFlight_[inFlightHead_].arrival);
            inFlightHead_ = (inFlightHead_ + 1) % inFlight_.size();
            --inFlightSize_;
        }
        if (device != nullptr) {
            device->advance(now);
        }
        return device == nullptr || device->hungUp() ? nullptr : device;
    }

    void fail(std::uint8_t code) {
        close();
        error = code;
    }

    std::shared_ptr<Line> line_;
    bool garbled_ = false;
    std::array<InFlight, 64> inFlight_{}; // bytes on their way to the device
    std::size_t inFlightHead_ = 0;
    std::size_t inFlightSize_ = 0;
    std::int64_t wireFreeAt_ = std::numeric_limits<std::int64_t>::min();
};

} // namespace quarn::simulator
