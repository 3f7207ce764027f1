#pragma once
// The session: one line (line.hpp: the port, the scheduler with its link, the line's record,
// the request a client put forward) and its units (unit.hpp: the register cache, the trends,
// the device's models of device.hpp), with the polling pass that ties them together. A plain object
// with `now` passed in, so that it runs on a fake port and a virtual clock without any window; the
// program's window shows it and forwards the user's Connect and Disconnect.
//
// The pass: the scheduler moves the link one step, then every client in slot order sees the
// pass's answer and, in its turn, may put one request forward (polling/client.hpp).
//
// Reconnecting by itself (`reconnect`): once the unit has been identified after Connect, a port
// that fails (unplugged, a driver error) or a device that gives no answer at all for
// noAnswerLimit ends the link, and the session restores it by itself:
//
//   relink      | what happens                              | leads to
//   ------------+-------------------------------------------+------------------------------------
//   None        | port failure, or noAnswerLimit of silence | PortClosed: the port is closed, the
//               | while connected                           | CSV log held; LinkLost, Reconnecting
//   PortClosed  | every reopenEvery the same port name is   | Verifying, once it opens
//               | opened                                    |
//   Verifying   | texts 1 to 3 as at Connect, then the      | None for the same texts and version:
//               | software version, before any client turn  | DeviceIdentified, clients and log go
//               |                                           | on (LoggingResumed); else OtherUnit
//               | port failure, or noAnswerLimit of silence | PortClosed (the same outage)
//   OtherUnit   | the port is closed, nothing is polled or  | Verifying (a check, still shown as
//               | logged; the texts found are the session's | OtherUnit) every otherUnitCheckEvery:
//               | texts                                     | the same unit resumes as above;
//               |                                           | another unit, a port that does not
//               |                                           | open, fails or stays silent: back to
//               |                                           | OtherUnit, with events only for a
//               |                                           | unit not found before
//
// Disconnect ends every one of them. With `reconnect` off a failure ends the link as the status
// shows it, and silence is only shown.
//
// The CSV log while `reconnect` is on and the unit has been identified: a line holds every
// logged read-out. Held from the loss to the return (no line at all), then a due line waits
// until every logged read-out shows a value again; so does a line that falls due while a
// read-out is blank otherwise (a failed read, the silence before it counts as a loss). There is
// no time limit: should a read-out never fill again, no line is written, and the events file
// says after Device::waitNamedAfter which read-outs the log waits for (LoggingWaiting). Before
// the identification, after Disconnect and with `reconnect` off the log writes what the
// read-outs show, blank fields too.
//
// The technician's Connect (the port opened) and Disconnect go into the events file as well,
// with the next pass's wall clock.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "inverter/address.hpp"
#include "platform/device_port.hpp"
#include "polling/client.hpp"
#include "polling/line_log.hpp"
#include "polling/link_events.hpp"
#include "polling/pass.hpp"
#include "polling/register_cache.hpp"
#include "polling/scheduler.hpp"
#include "protocol/due.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"
#include "protocol/response_decoder.hpp"
#include "protocol/serial_port.hpp"
#include "records/csv_logger.hpp"
#include "session/device.hpp"
#include "session/line.hpp"
#include "session/unit.hpp"
#include "session/unit_session.hpp"
#include "trends/trends.hpp"

namespace quarn::polling {

// Where the session stands, as the connection's status shows it.
enum class SessionState : std::uint8_t {
    Offline,      // no port open, no error shown
    Opening,      // Connect is opening the port (a serial port opens at once, within connect)
    Identifying,  // the port is open, the three identification texts are being read
    Connected,    // identified: the clients take turns
    Failed,       // the port could not be opened, or failed; its error code is `status`
    Reconnecting, // the link was lost; the same port is opened again and the unit identified
    OtherUnit,    // the port came back with another unit: nothing is polled or logged
};

// Where the session stands in restoring a lost link (see the table at the top).
enum class Relink : std::uint8_t {
    None,       // no link lost since Connect, or the same unit is back
    PortClosed, // lost: the port is closed until the next attempt to open it
    Verifying,  // the port is open again: the unit is being identified
    OtherUnit,  // another unit answered: the port is closed, waiting for the technician
};

// A unit as identification tells it: its three texts and its software version.
struct UnitIdentity {
    std::array<std::array<char, 33>, 3> texts{};
    protocol::Response version; // the answer to the version's register; empty: not known

    // The same texts, and the same version where both are known.
    bool sameUnitAs(const UnitIdentity& other) const {
        return texts == other.texts &&
               (version.isEmpty() || other.version.isEmpty() || version == other.version);
    }
};

// What the session keeps whatever the port: the line, its units and the data the clients and
// views read.
class SessionData {
public:
    Line line; // the port, the link, the line's record and the one pending request
    std::array<Unit, unitCapacity> units;
    std::size_t unitCount = 1; // the units in use, from the first
    // The line's and the first unit's parts, as the clients and views take them.
    Scheduler& scheduler = line.scheduler;
    LineLog& lineLog = line.lineLog;
    protocol::Request& pendingRequest = line.pendingRequest; // not yet taken by the scheduler
    RegisterCache& registerCache = units[0].registerCache;
    Trends& trends = units[0].trends; // the history of every numeric read-out
    Device& device = units[0].device; // wired to the cache and the trends above
    // The clients in slot order; the slot that may send is an index into it.
    std::span<Client* const> clients;
    std::uint64_t previousSlot; // the slot the scheduler returned in the last pass
    // The error the connection shows: protocol::noPortError while none; set by a failed open
    // and by the link when the port fails, cleared by Connect and Disconnect.
    std::uint8_t status = protocol::noPortError;
    // Why the port could not be opened, in the port's own few words ("host name not found"),
    // shown with `status`; "" when the port does not say or no error is shown.
    const char* statusCause = "";
    bool autoAddress = true; // the address search is on (goes off once the device is found)
    EventRing recentEvents;  // the link's latest events, for the service report
    UnitSession unitSession; // the unit's session since Connect: what the service report covers

    // The line on the ports `opener` opens (`portClosed`: the link has closed the port), one
    // unit whose CSV lines go through `writeLine`.
    SessionData(std::unique_ptr<platform::PortOpener> opener, std::function<void()> portClosed,
                std::uint64_t clientCount, LineWriter writeLine)
        : line(std::move(opener), std::move(portClosed), clientCount), units{Unit(writeLine)},
          previousSlot(clientCount) {}
    SessionData(const SessionData&) = delete;
    SessionData& operator=(const SessionData&) = delete;

    // Unit i (0 ..< unitCount).
    Unit& unit(std::size_t i = 0) { return units[i]; }
    const Unit& unit(std::size_t i = 0) const { return units[i]; }

    // True inside a held pass, when no further pass may run.
    bool heldPassRunning() const { return passDepth >= 2; }

    // The device type word while the cache holds one.
    std::optional<std::uint16_t> deviceType() const {
        const protocol::Response& type = registerCache[DeviceTypeEntry].response;
        if (!type.is(protocol::ResponseType::Value16)) {
            return std::nullopt;
        }
        return type.words[0];
    }

protected:
    int passDepth = 0;            // 1 inside a pass, 2 inside a held pass
    std::uint64_t activeSlot = 0; // the client being ticked by the (outer) pass
    bool activeMaySend = false;   // whether that client was allowed to send
};

class Session : public SessionData {
public:
    static constexpr std::size_t textSize = Scheduler::textSize;

    // What changed in the last pass for the connection's display (texts, address, search).
    SchedulerStep lastStep;
    // Called when the link has closed the port after a failure (status holds its error). Not
    // called for a failure the session restores by itself (`reconnect`).
    std::function<void()> portClosed;
    // Told of every step of the link: lost, reconnecting, identified, logging resumed, another
    // unit found; with a short detail (valid during the call only) and the pass's wall clock. The
    // same events go into the running CSV log's events file first.
    std::function<void(LinkEvent, std::string_view detail, std::int64_t wallMicros)> linkEvent;

    // Reconnect by itself after a port failure or noAnswerLimit of silence while connected.
    bool reconnect = false;
    // No answer at all for this long while connected ends the link (with `reconnect` on).
    static constexpr std::int64_t noAnswerLimit = 10'000'000;
    // While the link is lost the port is opened again this often.
    static constexpr std::int64_t reopenEvery = 1'000'000;
    // While a port is still opening (a network port: the lookup and the connect), a pass asks
    // it this often how far it got, µs.
    static constexpr std::int64_t openPollEvery = 20'000;
    // While another unit holds the port it is opened and the unit identified again this often
    // (a few requests, then the port is let go again).
    static constexpr std::int64_t otherUnitCheckEvery = 5'000'000;
    // What an answer over a network port may take beyond the line's deadline, µs (a setting).
    std::int64_t networkAllowance = protocol::defaultNetworkAllowance;

    // The session of the device's own clients (Device::clients) on the ports `opener` opens;
    // its CSV lines go through `writeLine`.
    Session(std::unique_ptr<platform::PortOpener> opener, LineWriter writeLine);
    // A session for `clientCount` clients that the caller attaches.
    Session(std::unique_ptr<platform::PortOpener> opener, std::uint64_t clientCount,
            LineWriter writeLine = nullptr);
    Session(const Session&) = delete; // the link and its callback point into the session
    Session& operator=(const Session&) = delete;
    ~Session();

    // The port opened last (closed before the first Connect).
    platform::DevicePort& port() { return line.port(); }
    const platform::DevicePort& port() const { return line.port(); }

    // The clients in slot order; as many as the scheduler was made for.
    void attach(std::span<Client* const> inSlotOrder) { clients = inSlotOrder; }

    // Connect: opens `portName` on the device's line and starts identification at the address
    // `addressText` names (polling/address.hpp), searching on from it with `search`. False when
    // the port did not open: `status` then holds the error (`statusCause` why) and the port
    // stays closed. A port that takes a while to open (a network port) is Opening until the
    // passes find it open, and only then is the first request sent; should its open fail,
    // `status` and `statusCause` tell as here and `portClosed` is called.
    bool connect(std::string_view portName, const char* addressText, bool search);
    // Connect at the device address `firstAddress` (any of 0..255, beyond what the window's
    // address field takes).
    bool connectAt(std::string_view portName, std::uint8_t firstAddress, bool search);

    // A new network allowance (µs), for the next Connect and, over a network port, for the
    // exchanges from the next request on.
    void takeNetworkAllowance(std::int64_t allowance);

    void disconnect();

    SessionState state() const;

    // The port is open (no longer opening), or has just failed and the error is not yet shown
    // (the link's step in that pass shows it), and no error is shown.
    bool linkActive() const;
    bool offersTurns() const;

    Relink relinkState() const { return relink; }
    // While reconnecting or holding another unit: how long ago (µs) the link was lost; else 0.
    std::int64_t linkLostFor(std::int64_t now) const;
    // While reconnecting or holding another unit: the port's error code that ended the link
    // (READ_FAILED, WRITE_FAILED, ...), or protocol::noPortError when the device gave no
    // answer at all for noAnswerLimit.
    std::uint8_t linkLostError() const { return lostError; }
    // The unit identified since Connect (texts empty: none yet), and the one found instead of
    // it while OtherUnit.
    const UnitIdentity& expectedUnit() const { return expected; }
    const UnitIdentity& foundUnit() const { return found; }
    // The port name the last Connect opened or tried to open (opened again while the link is
    // restored); empty before the first Connect. The report names it.
    const std::string& connectedPortName() const { return connectedPort; }

    // While identifying or connected, how long the requests sent have had no answer at `now`
    // (monotonic µs): from the first byte of the oldest unanswered request; 0 when the last
    // request was answered, none has failed since Connect, or the session is offline.
    std::int64_t unansweredFor(std::int64_t now) const;
    // A silence this long is shown as such. The device answers many times a second while it
    // is polled: three seconds without any answer is a line or an address that does not work,
    // not a hiccup.
    static constexpr std::int64_t silenceShownAfter = 3'000'000;

    // One pass at `now` (monotonic, µs) and `wallMicros` (wall clock, µs since the epoch): the
    // link's step, the clients, the device's own part (the CSV line); then `after(pass)` still
    // inside the pass (the caller's own part: painting, views). True when something moved.
    //
    // Re-entry: a pass never starts inside another pass. The one way into a pass from inside
    // one is a dialog opened by the pass's client code (a client's tick, a cache callback, the
    // caller's part): the dialog's loop then runs passes. Such a held pass runs the safe part
    // only: the link moves its bytes, the scheduler takes a waiting request, every client sees
    // the answers and expiries, and `after` runs, but the client whose code opened the dialog
    // is not ticked, and nobody may send while that client itself was allowed to (its request,
    // returned after the dialog, goes into pendingRequest). A pass inside a held pass does
    // nothing. After the dialog the outer pass goes on with its own (older) result: each later
    // client sees that answer once more, which matches no request it still awaits.
    template <class After>
    bool pass(std::int64_t now, std::int64_t wallMicros, After&& after) {
        if (passDepth >= 2) {
            return false;
        }
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        } depth(passDepth);
        Pass p;
        const bool busy = passInside(now, wallMicros, p);
        after(static_cast<const Pass&>(p));
        return busy;
    }
    bool pass(std::int64_t now, std::int64_t wallMicros);

    // The moment at which the next pass is due, as the session's objects tell it: the scheduler
    // with the link (pause, answer deadline, the codec's time-outs and quiet time), each
    // client's own moment (expiries, the end of a shown outcome), the device's (the next CSV
    // line); and, while the scheduler
    // offers turns, the first moment a client puts a request forward. A moment not later than
    // now means at once; never (protocol::neverDue) when nothing has a time.
    std::int64_t nextDue() const;

    // Identification text i: the one read, or while OtherUnit the other unit's.
    const char* text(std::size_t i) const;

private:
    bool opening = false;         // the port is still opening (Connect's, or again while lost)
    std::uint8_t openAddress = 0; // where Connect's identification starts once the port is open
    std::int64_t openDue = 0;     // monotonic µs: when a pass next asks the opening port
    std::string connectedPort;    // the name Connect opened, opened again while reconnecting
    Relink relink = Relink::None;
    bool identified = false; // the unit has been identified since Connect: `expected` holds it
    bool portLost = false;   // the link closed the port in this pass's step
    bool versionAsked = false;
    // The port is open again while OtherUnit, to see whether the unit has changed: shown as
    // OtherUnit.
    bool checkingOther = false;
    bool connectedDue = false;    // Connect opened the port: Connected goes out with the next pass
    bool disconnectedDue = false; // the same for Disconnect
    std::string disconnectedFrom; // the port Disconnect closed
    std::uint8_t lostError = protocol::noPortError;   // what ended the link (linkLostError)
    std::uint8_t failedError = protocol::noPortError; // the port's error as the link closed it
    std::int64_t lostAt = 0;                          // monotonic µs: when the link was lost
    std::int64_t passWall = 0; // the wall clock of the pass running (µs since the epoch)
    std::int64_t reopenAt = 0; // monotonic µs: the next attempt to open the port
    UnitIdentity expected;
    UnitIdentity found;
    UnitIdentity candidate; // the unit being identified while Verifying
    std::array<char, 4 * textSize + 64> detail{};

    // The pass inside its depth (1, or 2 when held): all but the caller's own part.
    bool passInside(std::int64_t now, std::int64_t wallMicros, Pass& p);

    // Opens `portName` on the device's line in place of the port held.
    void openOnTheLine(std::string_view portName);

    // While the port opens, at `now`: how far it got.
    void moveOpen(std::int64_t now);

    // Connect's port is open or failed: identification starts, or its error and cause are
    // kept for the status and the port is closed. False when it failed.
    bool openEnded();

    // The software version's register, read last when the port comes back.
    static protocol::Request versionRequest() { return protocol::Request::read(2); }

    void linkClosedPort();

    // Every event of the link goes into the CSV log's events file (while logging), then to the
    // hook.
    void report(LinkEvent event, std::string_view text, std::int64_t wallMicros);

    // The detail of an identification: the three texts and the version (once read), " | "
    // between them.
    std::string_view describe(const UnitIdentity& unit);

    // The technician's Connect and Disconnect since the last pass, Disconnect first.
    void reportConnectAndDisconnect(std::int64_t wallMicros);

    void endRelink();

    // The port is closed and nothing is shown as an error; the next pass goes offline.
    void closePort();

    // The link is lost (`why`: "port gone", "no answer"); the first time in an outage the
    // unit's version is taken from the cache, before leaving normal operation drops it.
    void loseLink(std::int64_t now, std::int64_t wallMicros, const char* why,
                  std::uint8_t error = protocol::noPortError);

    // Before the scheduler's step: silence that ends the link, and the attempt to open the port.
    void relinkBeforeStep(std::int64_t now, std::int64_t wallMicros);

    // Opens the port again (the link lost, or a check while another unit held it).
    void reopen(std::int64_t now);

    // While the link is lost: the port has opened again, or failed to.
    void returnedPortOpened(std::int64_t now);

    // Another unit holds the port (found now, or still there at a check): the port is let go
    // until the next check.
    void backToOtherUnit(std::int64_t now);

    // After the scheduler's step: a port the link lost, the identification read in full, and
    // the version's answer.
    void relinkAfterStep(std::int64_t now, std::int64_t wallMicros);

    // The version is read before any client's turn: the session puts it forward itself.
    void askVersion();

    std::int64_t relinkNextDue() const;
};

} // namespace quarn::polling
