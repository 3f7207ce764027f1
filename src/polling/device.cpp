#include "device.hpp"

namespace quarn::polling {

Device::Device(RegisterCache& cache_, Trends& trends, LineWriter writeLine)
    : csvLogger(writeLine), clients{&cache_, &battery, &solar, &wind, &storedCommand},
      cache(cache_) {
    cache.setRequests();
    LiveValues::addTrendQuantities(trends);
    liveValues.attach(cache, &trends);
    cache[DeviceTypeEntry].callback = [this](const protocol::Response&) { updateTabs(); };
    updateTabs();
}

void Device::updateTabs() {
    shownTab = deviceTabFor(cache[DeviceTypeEntry].response);
    const std::array<std::pair<DeviceTab, DeviceParameters*>, 3> tabs = {
        {{DeviceTab::Battery, &battery}, {DeviceTab::Solar, &solar}, {DeviceTab::Wind, &wind}}};
    for (const auto& [which, parameters] : tabs) {
        if (which == shownTab) {
            parameters->enable();
        } else {
            parameters->disable();
        }
    }
    if (tabsUpdated) {
        tabsUpdated();
    }
}

DeviceParameters* Device::parametersOf(DeviceTab which) {
    switch (which) {
    case DeviceTab::Battery:
        return &battery;
    case DeviceTab::Solar:
        return &solar;
    case DeviceTab::Wind:
        return &wind;
    case DeviceTab::None:
        break;
    }
    return nullptr;
}

const DeviceParameters* Device::parametersOf(DeviceTab which) const {
    return const_cast<Device*>(this)->parametersOf(which);
}

bool Device::tabHoldsValues() const {
    const DeviceParameters* parameters = parametersOf(shownTab);
    return parameters != nullptr && parameters->holdsValues();
}

} // namespace quarn::polling
