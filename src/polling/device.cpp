/*
 * Holds the session's device model and wires it to the register cache and the trends. The
 * constructor sets up requests, trend quantities and a device-type callback, then calls updateTabs
 * once so a tab is chosen before any response arrives. updateTabs enables only the parameters of
 * the tab in use. pass and nextDue share a three-state gate: Held writes nothing, UntilShown waits
 * until every logged column shows text or resumeBy has passed, and Open hands on to the CsvLogger.
 */
#include "device.hpp"

#include "protocol/due.hpp"

namespace quarn::polling {

Device::Device(RegisterCache& cache_, Trends& trends, LineWriter writeLine)
    : csvLogger(writeLine), clients{&cache_, &battery, &solar, &wind, &storedCommand},
      cache(cache_) {
    cache.setRequests();
    LiveValues::addTrendQuantities(trends);
    liveValues.attach(cache, &trends);
    // The callback captures this, which is why the device cannot be copied.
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

bool Device::pass(const Pass& p) {
    bool resumed = false;
    switch (logGate) {
    case LogGate::Held:
        return false;
    case LogGate::UntilShown:
        // With resumeLog at 10 s and a 1 s interval, the gate opens at the first pass in which all
        // columns show text, or at the first pass after 11 s.
        if (!loggedValuesShown() && p.now <= resumeBy) {
            return false;
        }
        logGate = LogGate::Open;
        resumed = true;
        break;
    case LogGate::Open:
        break;
    }
    csvLogger.pass(p.now, p.wallMicros, liveValues);
    return resumed;
}

std::int64_t Device::nextDue() const {
    switch (logGate) {
    case LogGate::Held:
        return protocol::neverDue;
    case LogGate::UntilShown:
        // A read-out that fills comes with an answer, and every answer comes with a pass.
        return protocol::momentAfter(resumeBy);
    case LogGate::Open:
        break;
    }
    return csvLogger.nextDue();
}

void Device::resumeLog(std::int64_t now) {
    logGate = LogGate::UntilShown;
    // addSaturating keeps resumeBy at the limit, rather than wrapping, when the logger's interval
    // is neverDue.
    resumeBy = protocol::addSaturating(now, csvLogger.intervalMicros());
}

bool Device::loggedValuesShown() const {
    for (std::size_t i = 0; i < csvColumnCount; ++i) {
        if (liveValues.columnText(static_cast<CsvColumn>(i)).isBlank()) {
            return false;
        }
    }
    return true;
}

const DeviceParameters* Device::parametersOf(DeviceTab which) const {
    // Reuses the non-const lookup; the return type makes the pointer const again.
    return const_cast<Device*>(this)->parametersOf(which);
}

bool Device::tabHoldsValues() const {
    const DeviceParameters* parameters = parametersOf(shownTab);
    return parameters != nullptr && parameters->holdsValues();
}

} // namespace quarn::polling
