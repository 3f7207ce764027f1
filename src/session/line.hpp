#pragma once
// The line: the port the session opened with the link and the scheduler that drive it, the
// line's record (its exchanges and round trips) and the one request a client put forward and
// the scheduler has not yet taken. One line carries the session's units (unit.hpp); only one
// request is ever on it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/device_port.hpp"
#include "polling/line_log.hpp"
#include "polling/scheduler.hpp"
#include "protocol/request.hpp"

namespace quarn::polling {

// The device's line as the port's open takes it, in the port's selector numbers: 57600 baud,
// no parity, 8 data bits, one stop bit.
using platform::LineSettings;
inline constexpr LineSettings deviceLine{15, 2, 3, 0};

class Line {
    // Opens the ports and keeps the one opened last (first: the link points at its port).
    std::unique_ptr<platform::PortOpener> ports;

public:
    Scheduler scheduler;
    LineLog lineLog;
    protocol::Request pendingRequest; // put forward by a client, not yet taken by the scheduler

    // A line on the ports `opener` opens, for `clientCount` clients; `portClosed` is told when
    // a write or read of the link has closed the port.
    Line(std::unique_ptr<platform::PortOpener> opener, std::function<void()> portClosed,
         std::uint64_t clientCount);
    Line(const Line&) = delete; // the link points at the opener's port
    Line& operator=(const Line&) = delete;
    ~Line();

    // The port opened last (closed before the first open).
    platform::DevicePort& port() { return ports->port(); }
    const platform::DevicePort& port() const { return ports->port(); }
    // Opens `portName` on the device's line in place of the port held.
    void open(std::string_view portName);
    // Closes the port with nothing shown as an error.
    void close();
};

} // namespace quarn::polling
