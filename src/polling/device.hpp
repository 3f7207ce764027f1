#pragma once
// The device as the session keeps it, without any window: its live values (fed by the register
// cache), the parameters of the three device types, the Commands tab's stored command, the CSV
// log of the live values, and which device type's parameters are in use. The register cache and
// these models are the session's clients, in slot order (clientSlots); a window paints them and
// forwards the user's actions to them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "polling/client.hpp"
#include "polling/csv_logger.hpp"
#include "polling/device_parameters.hpp"
#include "polling/device_tabs.hpp"
#include "polling/live_values.hpp"
#include "polling/parameter_set.hpp"
#include "polling/pass.hpp"
#include "polling/register_cache.hpp"
#include "polling/stored_command.hpp"
#include "polling/trends.hpp"

namespace quarn::polling {

// The device's clients by slot: the slot a client sends in is its index here.
enum ClientSlot : std::uint8_t {
    CacheSlot,    // the register cache
    BatterySlot,  // the Battery parameters
    SolarSlot,    // the Solar parameters
    WindSlot,     // the Wind parameters
    CommandsSlot, // the Commands tab's stored command
    deviceClientCount
};

class Device {
public:
    static constexpr std::size_t clientCount = deviceClientCount;

    LiveValues liveValues;
    DeviceParameters battery{batteryDeviceType, batteryElements};
    DeviceParameters solar{solarDeviceType, solarElements};
    DeviceParameters wind{windDeviceType, windElements};
    StoredCommand storedCommand;
    CsvLogger csvLogger; // started and stopped by its user; a line per interval from pass()
    // The clients in slot order.
    const std::array<Client*, clientCount> clients;
    // Told after every updateTabs(), so that a window shows the tab in use; none: nobody.
    std::function<void()> tabsUpdated;

    // Wires itself to `cache` (its requests, the live values' callbacks, the device type's) and
    // to `trends` (a history per trend quantity); both outlive the device. The CSV log's lines
    // go through `writeLine` (none: no line is ever written).
    Device(RegisterCache& cache, Trends& trends, LineWriter writeLine);
    Device(const Device&) = delete; // the callbacks point into the device
    Device& operator=(const Device&) = delete;

    // The device type's tab (deviceTabFor over the cache's device type entry) is in use: its
    // parameters are enabled, so that they read their registers again, and the other two are
    // disabled. Every call enables or disables every parameter, changed tab or not. Called with
    // every response and drop of the device type entry.
    void updateTabs();
    DeviceTab tab() const { return shownTab; }
    // The parameters of a tab; null for none.
    DeviceParameters* parametersOf(DeviceTab which);
    const DeviceParameters* parametersOf(DeviceTab which) const;
    // True when the tab in use has read every one of its registers; false with none in use.
    bool tabHoldsValues() const;

    // The device's part of a pass, after the clients: the CSV line when one is due and the log
    // is not held. True in the pass in which a held log was let go again (see resumeLog).
    bool pass(const Pass& p);
    // The first moment the device's own part has something to do (the next CSV line, or the
    // latest moment a resumed log waits for).
    std::int64_t nextDue() const;

    // While the session restores a lost link the live values hold nothing of the device, so
    // the CSV log writes no line at all (instead of lines of empty fields): held.
    void holdLog() { logGate = LogGate::Held; }
    // The same unit is back: the log goes on with the first pass in which every logged read-out
    // shows a value again, and one logging interval after `now` at the latest (a value the
    // device no longer gives must not stop the log for good).
    void resumeLog(std::int64_t now);
    // The log writes its lines as usual (Connect, Disconnect).
    void releaseLog() { logGate = LogGate::Open; }
    bool logHeld() const { return logGate != LogGate::Open; }
    // Every CSV column's read-out shows something (a value or "----").
    bool loggedValuesShown() const;

private:
    enum class LogGate : std::uint8_t { Open, Held, UntilShown };

    RegisterCache& cache;
    DeviceTab shownTab = DeviceTab::None;
    LogGate logGate = LogGate::Open;
    std::int64_t resumeBy = 0; // monotonic µs: UntilShown lets go at the latest after this
};

} // namespace quarn::polling
