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
#include <string_view>

#include "inverter/device_tabs.hpp"
#include "polling/client.hpp"
#include "polling/device_parameters.hpp"
#include "polling/live_values.hpp"
#include "polling/pass.hpp"
#include "polling/register_cache.hpp"
#include "polling/stored_command.hpp"
#include "records/csv_logger.hpp"
#include "trends/trends.hpp"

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

    // What the device's part of a pass did to the CSV log.
    enum class LogStep : std::uint8_t {
        Nothing, // a line written or not due, as usual
        Resumed, // a held log was let go again: every logged read-out shows a value (resumeLog)
        StillWaiting, // a due line has waited waitNamedAfter for read-outs that stay blank:
                      // waitingFor() names them (once per wait)
    };
    // The device's part of a pass, after the clients: the CSV line when one is due and the log
    // is neither held nor waiting for the whole set.
    LogStep pass(const Pass& p);
    // The first moment the device's own part has something to do (the next CSV line, or the
    // moment a waiting line is named); never while the line waits for a read-out to fill, as a
    // read-out fills only with an answer, and every answer comes with a pass.
    std::int64_t nextDue() const;

    // While the session restores a lost link the live values hold nothing of the device, so
    // the CSV log writes no line at all (instead of lines of empty fields): held.
    void holdLog() {
        logGate = LogGate::Held;
        waitingSince = -1;
    }
    // The same unit is back: the log goes on with the first pass in which every logged read-out
    // shows a value again (a value or "----"). There is no time limit: a line with a blank field
    // is never written after a return. Should a read-out stay blank, the log waits, and the
    // events file says which read-outs it waits for (StillWaiting).
    void resumeLog() {
        logGate = LogGate::UntilShown;
        waitingSince = -1;
    }
    // The log writes its lines as usual (Connect, Disconnect).
    void releaseLog() {
        logGate = LogGate::Open;
        waitingSince = -1;
    }
    bool logHeld() const { return logGate != LogGate::Open; }
    // Whole lines only (the session sets it while it restores a lost link by itself and the
    // unit has been identified): a line that falls due while a logged read-out is blank (a
    // value lost to a failed read, the silence before the link counts as lost) waits until
    // every one shows again, as after a return. Off: a line holds what the read-outs show,
    // blank fields too (not connected, the link failed and not restored).
    bool wholeLinesOnly = false;
    // Every CSV column's read-out shows something (a value or "----").
    bool loggedValuesShown() const;
    // A due line waits this long (µs) for the whole set before the events file names what it
    // waits for.
    static constexpr std::int64_t waitNamedAfter = 30'000'000;
    // The captions of the logged read-outs a waiting line waits for, ", " between them (valid
    // until the next pass).
    std::string_view waitingFor() const { return {waitingText.data(), waitingLength}; }

private:
    enum class LogGate : std::uint8_t { Open, Held, UntilShown };

    RegisterCache& cache;
    DeviceTab shownTab = DeviceTab::None;
    LogGate logGate = LogGate::Open;
    // Monotonic µs: since when a due line waits for the whole set; -1 none.
    std::int64_t waitingSince = -1;
    bool waitNamed = false; // the wait has been named (StillWaiting) once
    std::array<char, 160> waitingText{};
    std::size_t waitingLength = 0;

    // Whether a due line waits at `now` for the whole set; names the wait once it is long.
    bool lineWaits(const Pass& p, LogStep& step);
};

} // namespace quarn::polling
