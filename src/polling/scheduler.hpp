#pragma once
// The scheduler: only one request may be on the serial line at a time, and several clients
// want to talk to the device. Each pass it lets the link move data, collects the answer to the
// request in flight, gives the clients their turns in slot order and sends the one request a
// client put forward. After Connect it first reads the three identification texts; when the
// link goes inactive it returns everything to offline. A plain object: the connection panel
// calls `step` and shows what the step changed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

#include "polling/line_log.hpp"
#include "protocol/due.hpp"
#include "protocol/link.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"
#include "protocol/response_decoder.hpp"
#include "protocol/serial_port.hpp"

namespace quarn::polling {

// What one pass of the scheduler gives the polling cycle.
struct ScheduleResult {
    std::uint64_t slot = 0;      // client slot 0..clientCount-1, or clientCount: nobody may send
    protocol::Request answered;  // the request answered (or failed) in this pass
    protocol::Response response; // its answer; empty when none came or it failed
    bool idle = false;           // no request in flight after this pass
    bool taken = false;          // the pending request was sent in this pass
    bool busy = false;           // the link moved data in this pass
};

// Where the scheduler stands. Connect leads from Offline to Text1; each identification text
// read leads to the next phase; a link that goes inactive leads back to Offline from any phase.
enum class Phase : std::uint8_t {
    Offline,     // no exchange; the identification texts are empty
    Text1,       // identification: text 1 from register index 0
    Text2,       // text 2 from register index 1
    Text3,       // text 3 from register index 3
    ClientTurns, // the clients take turns in slot order
};

// One pass of the scheduler: the result for the polling cycle and what the panel shows anew.
struct SchedulerStep {
    ScheduleResult result;
    std::array<bool, 3> textChanged{}; // identification text i was set (or emptied)
    bool addressChanged = false;       // the address search moved on to the next address
    bool searchOver = false;           // the device has been identified: "auto" goes off
};

class Scheduler {
public:
    static constexpr std::size_t textSize = 33; // 32 characters and the closing NUL
    // On going offline the link rests this long (µs): a Connect within it starts its first
    // request only when the pause is over.
    static constexpr std::int64_t offlinePause = 50000;

    protocol::Link link;
    std::uint64_t clientCount;
    Phase phase = Phase::Offline;
    std::uint64_t turn = 0; // the client slot whose turn it is, in Phase::ClientTurns
    protocol::Request requestInFlight;
    std::array<std::array<char, textSize>, 3> texts{}; // identification texts 1, 2, 3
    std::uint8_t address = 0;                          // device address of every frame
    // Where the link's records go, told who asked for each request; none: nothing is recorded.
    LineLog* line = nullptr;

    // `portStateChanged` is called when a write or read of the link has closed the port.
    Scheduler(protocol::DevicePort* port, std::function<void()> portStateChanged,
              std::uint64_t clients)
        : link(port, std::move(portStateChanged)), clientCount(clients) {}

    // Connect: identification starts at `firstAddress` with text 1.
    void start(std::uint8_t firstAddress);

    // The client slot that may send: `turn` in client turns, else clientCount (nobody).
    std::uint64_t slot() const { return phase == Phase::ClientTurns ? turn : clientCount; }

    // One pass at `now`. `linkActive`: the port is open, or has just failed and its error is not
    // yet shown; otherwise the scheduler goes offline. `addressSearch`: a failed attempt at
    // text 1 moves on to the next address.
    SchedulerStep step(const protocol::Request& pending, std::int64_t now, bool linkActive,
                       bool addressSearch);

    // The first moment at which step(pending, ...) does something without a byte arriving from
    // the port: at once while the step into offline is still to be made or a pending request can
    // be taken; the link's own moment while the link is active; else never.
    std::int64_t nextDue(const protocol::Request& pending, bool linkActive) const;

    // Normal operation with nothing in flight: the next passes offer the clients their turns.
    bool offersTurns(bool linkActive) const;

    // Asks for text 1 again, after the next address when `bump` (255 wraps to 0). True when the
    // address moved.
    bool restartIdentification(bool bump);

    // Attempts at text 1 in a row that something answered but spoiled, after which the address
    // search moves on all the same.
    static constexpr int maxSpoiledAtAddress = 4;

private:
    int spoiledAtAddress = 0; // failed attempts in a row at this address that something answered

    // The register of the identification text being read.
    std::uint8_t textIndex() const;

    // Asks for the text of the phase again, text 1 after the next address when `bump` (255
    // wraps to 0). True when the address moved.
    bool askAgain(bool bump);

    void setText(std::size_t i, const char* value);

    void goOffline(std::int64_t now, SchedulerStep& s);
    void identify(const protocol::LinkResult& step, bool addressSearch, SchedulerStep& s,
                  bool& offerTurn);
};

} // namespace quarn::polling
