#pragma once
// What the link and the session need of a port to the device: single bytes each way without
// waiting, and the state of the port. The program's port (port.hpp), the serial port, the
// network port, the simulated port and every test's fake implement it; one call per byte costs
// nothing at the line's speed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace quarn::platform {

// The port's `error` while nothing has gone wrong; 0 to 9 are the port's error codes.
inline constexpr std::uint8_t noPortError = 10;

class DevicePort {
public:
    // The code of the failure that closed the port; noPortError while none. Its owner may clear
    // it again once it has shown it.
    std::uint8_t error = noPortError;

    virtual ~DevicePort() = default;

    // True only when the port took the byte; a failure closes the port and keeps its code in
    // `error`.
    virtual bool write(std::uint8_t byte) = 0;
    // One byte when one was waiting; a failure closes the port and keeps its code in `error`.
    virtual std::optional<std::uint8_t> read() = 0;
    virtual bool isOpen() const = 0;
    // Closes the port, if open; leaves `error` as it is.
    virtual void close() = 0;

    // A port that carries frames over a network gathers the bytes of a request and sends them
    // together: the link tells it where a request ends and when it gives one up before its
    // end. A serial port has neither.
    virtual void endOfFrame() {}
    virtual void abandonFrame() {}
    // Whether the port reaches the device over a network (its answers then get the network
    // allowance on top of the line's deadline).
    virtual bool isNetwork() const { return false; }
    // A port whose open takes a while (a network port looks its host up and connects) tells
    // here, which moves the open on, whether it is still at it; once not, it is open, or closed
    // with its error and `problem()` names the cause ("host name not found"). Any other port is
    // open, or not, as soon as its open returns.
    virtual bool stillOpening() { return false; }
    // Why the port could not be opened, in a few words; "" when the port does not say.
    virtual const char* problem() const { return ""; }
    // The descriptor an event loop can watch for a byte to read; -1 when there is none.
    virtual int readableDescriptor() const { return -1; }

protected:
    DevicePort() = default;
    DevicePort(const DevicePort&) = default;
    DevicePort(DevicePort&&) = default;
    DevicePort& operator=(const DevicePort&) = default;
    DevicePort& operator=(DevicePort&&) = default;
};

// The device's line as a port's open takes it, in the serial port's selector numbers.
struct LineSettings {
    std::uint8_t baud;
    std::uint8_t parity;
    std::uint8_t dataBits;
    std::uint8_t stopBits;
};

// Opens ports by name for the session, in place: the port opened last stays the opener's, and
// the next open replaces it (the earlier one closes once the new one is open). Opening never
// allocates once the opener is made, as the session opens again inside its passes.
class PortOpener {
public:
    virtual ~PortOpener() = default;
    virtual DevicePort& open(std::string_view name, const LineSettings& line) = 0;
    // The port opened last; a closed one before any open.
    virtual DevicePort& port() = 0;
};

// The opener of ports of the type P, made by `P::open(name, baud, parity, dataBits, stopBits)`.
template <class P>
class PortSlot final : public PortOpener {
public:
    P held;

    DevicePort& open(std::string_view name, const LineSettings& line) override {
        P opened = P::open(name, line.baud, line.parity, line.dataBits, line.stopBits);
        held = std::move(opened);
        return held;
    }
    DevicePort& port() override { return held; }
};
template <class P>
std::unique_ptr<PortOpener> portsOf() {
    return std::make_unique<PortSlot<P>>();
}

} // namespace quarn::platform
