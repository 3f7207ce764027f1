#pragma once
// The port as the link sees it (platform/device_port.hpp), and the network's answer allowance.

#include <cstdint>

#include "platform/device_port.hpp"

namespace quarn::protocol {

using platform::DevicePort;
using platform::noPortError;

// The time an answer over the network may take beyond the line's deadline, µs, until set.
inline constexpr std::int64_t defaultNetworkAllowance = 500000;

} // namespace quarn::protocol
