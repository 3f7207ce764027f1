#pragma once
// Which of the three device tabs fits the device type that register index 38 reports.

#include <cstdint>

#include "protocol/response.hpp"

namespace quarn::polling {

enum class DeviceTab : std::uint8_t { None, Battery, Solar, Wind };

// The device type counts only as a Value16: 82 battery, 4 solar, 5 wind; anything else, or no
// value, shows none of the three tabs.
DeviceTab deviceTabFor(const protocol::Response& deviceType);

} // namespace quarn::polling
