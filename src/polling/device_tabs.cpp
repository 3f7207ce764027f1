/*
 * Maps a device-type answer to a tab: only a Value16 answer counts, and only its first word
 * decides; any other answer or word shows no tab.
 */
#include "device_tabs.hpp"

namespace quarn::polling {

DeviceTab deviceTabFor(const protocol::Response& deviceType) {
    if (!deviceType.is(protocol::ResponseType::Value16)) {
        return DeviceTab::None;
    }
    switch (deviceType.words[0]) {
    case 82:
        return DeviceTab::Battery;
    case 4:
        return DeviceTab::Solar;
    case 5:
        return DeviceTab::Wind;
    default:
        return DeviceTab::None;
    }
}

} // namespace quarn::polling
