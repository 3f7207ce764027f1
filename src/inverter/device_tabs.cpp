/*
 * Maps the device type word to a name and to the tab that shows it, and both recognise the same
 * three words. deviceTabFor first requires a Value16 answer, so an empty or different reply shows
 * no tab.
 */
#include "device_tabs.hpp"

namespace quarn::polling {

const char* deviceTypeName(std::uint16_t deviceType) {
    switch (deviceType) {
    case batteryDeviceType:
        return "Battery";
    case solarDeviceType:
        return "Solar";
    case windDeviceType:
        return "Wind";
    default:
        return "unknown";
    }
}

DeviceTab deviceTabFor(const protocol::Response& deviceType) {
    if (!deviceType.is(protocol::ResponseType::Value16)) {
        return DeviceTab::None;
    }
    switch (deviceType.words[0]) {
    case batteryDeviceType:
        return DeviceTab::Battery;
    case solarDeviceType:
        return DeviceTab::Solar;
    case windDeviceType:
        return DeviceTab::Wind;
    default:
        return DeviceTab::None;
    }
}

} // namespace quarn::polling
