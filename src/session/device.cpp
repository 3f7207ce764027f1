/*
 * Ties the register cache, the three parameter tables and the CSV logger to one device. The
 * constructor sets the cache's requests, adds the live trends, attaches the live values and hooks
 * the device-type entry so the tabs follow each new type. pass gates the CSV logger: Held never
 * logs; UntilShown waits until every CSV column shows a value and then opens for good; Open waits
 * too, but only with wholeLinesOnly. nextDue gives the time of the next pass this gating needs.
 */
#include "device.hpp"

#include "protocol/due.hpp"

namespace quarn::polling {

Device::Device(RegisterCache& cache_, Trends& trends, LineWriter writeLine)
    : csvLogger(writeLine), clients{&cache_, &battery, &solar, &wind, &storedCommand},
      cache(cache_) {
    cache.setRequests();
    addLiveTrends(trends);
    liveValues.attach(cache, &trends);
    // The callback captures this, so every new device-type response re-runs updateTabs.
    cache[DeviceTypeEntry].callback = [this](const protocol::Response&) { updateTabs(); };
    // This first call makes the tabs match whatever the cache already holds at construction.
    updateTabs();
}

void Device::updateTabs() {
    shownTab = deviceTabFor(cache[DeviceTypeEntry].response);
    const std::array<std::pair<DeviceTab, DeviceParameters*>, 3> tabs = {
        {{DeviceTab::Battery, &battery}, {DeviceTab::Solar, &solar}, {DeviceTab::Wind, &wind}}};
    for (const auto& [which, parameters] : tabs) {
        // Only the shown tab's parameters are enabled. With DeviceTab::None, all three are
        // disabled.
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

Device::LogStep Device::pass(const Pass& p) {
    LogStep step = LogStep::Nothing;
    switch (logGate) {
    case LogGate::Held:
        return step;
    case LogGate::UntilShown:
        if (lineWaits(p, step) || !loggedValuesShown()) {
            return step;
        }
        // The gate opens only once no line is waiting and every logged value shows. Resumed is
        // reported once, on this pass, and the same pass logs.
        logGate = LogGate::Open;
        step = LogStep::Resumed;
        break;
    case LogGate::Open:
        if (wholeLinesOnly && lineWaits(p, step)) {
            return step;
        }
        break;
    }
    csvLogger.pass(p.now, p.wallMicros, liveValues);
    return step;
}

bool Device::lineWaits(const Pass& p, LogStep& step) {
    // The line is not waiting while it is not yet due or once every value shows. Resetting
    // waitingSince makes the next wait start fresh.
    if (csvLogger.nextDue() > p.now || loggedValuesShown()) {
        waitingSince = -1;
        return false;
    }
    if (waitingSince < 0) {
        waitingSince = p.now;
        waitNamed = false;
    }
    // After waitNamedAfter of waiting, the blank columns are named once as StillWaiting. waitNamed
    // keeps this from repeating until the wait is reset.
    if (!waitNamed && p.now - waitingSince >= waitNamedAfter) {
        waitNamed = true;
        waitingLength = 0;
        const auto put = [this](std::string_view text) {
            for (const char c : text) {
                // One byte is always kept for the terminating null, so a longer list is cut short.
                if (waitingLength + 1 < waitingText.size()) {
                    waitingText[waitingLength++] = c;
                }
            }
        };
        for (std::size_t i = 0; i < csvColumnCount; ++i) {
            const auto column = static_cast<CsvColumn>(i);
            if (liveValues.columnText(column).isBlank()) {
                put(waitingLength == 0 ? "" : ", ");
                put(quantity::rows[quantity::csvColumns[i]].caption);
            }
        }
        waitingText[waitingLength] = '\0';
        step = LogStep::StillWaiting;
    }
    return true;
}

std::int64_t Device::nextDue() const {
    if (logGate == LogGate::Held) {
        return protocol::neverDue;
    }
    const std::int64_t due = csvLogger.nextDue();
    // While a line waits, the first pass comes at the line's due time, then at the naming
    // deadline. After naming, neverDue leaves it to a change in the values to start the next pass.
    if ((logGate == LogGate::UntilShown || wholeLinesOnly) && !loggedValuesShown()) {
        // The pass at the line's moment starts the wait; then only its naming has a time.
        if (waitingSince < 0) {
            return due;
        }
        return waitNamed ? protocol::neverDue
                         : protocol::addSaturating(waitingSince, waitNamedAfter);
    }
    return due;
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
    // The const overload reuses the non-const switch; the pointer it gets back is returned as
    // const.
    return const_cast<Device*>(this)->parametersOf(which);
}

bool Device::tabHoldsValues() const {
    const DeviceParameters* parameters = parametersOf(shownTab);
    return parameters != nullptr && parameters->holdsValues();
}

} // namespace quarn::polling
