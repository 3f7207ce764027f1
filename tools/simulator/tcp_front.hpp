#pragma once
// ondrix-sim's network front end: the device as a serial device server in raw mode shows it,
// listening on a TCP port, one client at a time, every answer shaped by a TcpShaper.

#include <csignal>
#include <cstdint>
#include <functional>

#include <signal.h>

#include "simulator/device.hpp"
#include "simulator/tcp_shaper.hpp"

namespace quarn::simulator {

// Serves `device` on `port` (all interfaces) until `stop` is set; signals other than those in
// `waitMask` are taken only while waiting. `note` logs an event ("client connected"...);
// `afterWait` runs after every wait (the program's own signals: the state report).
// Returns the program's exit status: 0 after a stop, 1 when the port cannot be listened on.
int serveTcp(Device& device, const TcpShape& shape, std::uint16_t port,
             const volatile std::sig_atomic_t& stop, const sigset_t& waitMask,
             const std::function<void(std::int64_t, const char*)>& note,
             const std::function<std::int64_t()>& steadyMicros,
             const std::function<void()>& afterWait);

} // namespace quarn::simulator
