#pragma once
// The session of one unit: from a Connect whose port opened to the Disconnect, or the port
// failure that ended it. What the service report covers, so that its trends, events and failed
// exchanges are the unit's own and never an earlier unit's. A reconnect to the same unit goes
// on with the same session; the next Connect begins another. The trend store, the events ring
// and the line's rows keep what came before (the trend window shows it); the marks here say
// where this session's part begins.
//
// Plain data, set by the session: begin() at Connect, started() in the pass after it,
// identifiedAs() once the unit is identified, ended() at Disconnect or the failure. Nothing here
// allocates.

#include <array>
#include <cstdint>

namespace quarn::polling {

struct UnitSession {
    enum class Stage : std::uint8_t {
        None,     // no Connect has opened a port since the program started
        Starting, // Connect opened the port; the first pass has not run yet
        Running,  // connected, identifying, or restoring a lost link
        Ended,    // Disconnect, or a port failure not restored by the session
    };
    Stage stage = Stage::None;
    std::int64_t fromMs = 0;      // wall clock (ms since the epoch) of the first pass after Connect
    std::int64_t toMs = 0;        // wall clock of its end, once Ended
    std::uint64_t firstEvent = 0; // number of its first event in the session's EventRing
    bool identified = false;      // a unit was identified in it: `texts` holds its texts
    std::array<std::array<char, 33>, 3> texts{}; // identification texts 1 to 3, NUL-ended

    // Connect opened the port; the events from number `eventNumber` on are this session's.
    void begin(std::uint64_t eventNumber) {
        *this = UnitSession{};
        stage = Stage::Starting;
        firstEvent = eventNumber;
    }
    // A pass at `wallMicros`: the first one after Connect gives the session's start.
    void started(std::int64_t wallMicros) {
        if (stage == Stage::Starting) {
            fromMs = wallMicros / 1000;
            stage = Stage::Running;
        }
    }
    void identifiedAs(const std::array<std::array<char, 33>, 3>& unitTexts) {
        texts = unitTexts;
        identified = true;
    }
    // Disconnect or the failure at `wallMicros`; a session ends once.
    void ended(std::int64_t wallMicros) {
        if (stage == Stage::Starting || stage == Stage::Running) {
            if (stage == Stage::Starting) {
                fromMs = wallMicros / 1000;
            }
            toMs = wallMicros / 1000;
            stage = Stage::Ended;
        }
    }
};

} // namespace quarn::polling
