#pragma once
// Which of the three device tabs fits the device type that register index 38 reports.

#include <cstdint>

#include "protocol/response.hpp"

namespace quarn::polling {

// Device type words of register index 38.
inline constexpr std::uint16_t batteryDeviceType = 82;
inline constexpr std::uint16_t solarDeviceType = 4;
inline constexpr std::uint16_t windDeviceType = 5;
// "Battery", "Solar", "Wind", or "unknown".
const char* deviceTypeName(std::uint16_t deviceType);

enum class DeviceTab : std::uint8_t { None, Battery, Solar, Wind };

// The device type counts only as a Value16: 82 battery, 4 solar, 5 wind; anything else, or no
// value, shows none of the three tabs.
DeviceTab deviceTabFor(const protocol::Response& deviceType);

} // namespace quarn::polling
