#pragma once
// The session with one device: the serial port, the scheduler with its link, the register
// cache, the line's record, the trends, the device's models (polling/device.hpp: live values,
// parameters, stored command, CSV log) and the request a client put forward, with the polling
// pass that ties them together. A plain object with `now` passed in, so that it runs on a fake
// port and a virtual clock without any window; the program's window shows it and forwards the
// user's Connect and Disconnect.
//
// The pass: the scheduler moves the link one step, then every client in slot order sees the
// pass's answer and, in its turn, may put one request forward (polling/client.hpp).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "polling/address.hpp"
#include "polling/client.hpp"
#include "polling/csv_logger.hpp"
#include "polling/device.hpp"
#include "polling/line_log.hpp"
#include "polling/pass.hpp"
#include "polling/register_cache.hpp"
#include "polling/scheduler.hpp"
#include "polling/trends.hpp"
#include "protocol/due.hpp"
#include "protocol/request.hpp"
#include "protocol/serial_port.hpp"

namespace quarn::polling {

// Where the session stands, as the connection's status shows it.
enum class SessionState : std::uint8_t {
    Offline,     // no port open, no error shown
    Opening,     // Connect is opening the port (a serial port opens at once, within connect)
    Identifying, // the port is open, the three identification texts are being read
    Connected,   // identified: the clients take turns
    Failed,      // the port could not be opened, or failed; its error code is `status`
};

// The device's line as the port's open takes it, in the port's selector numbers: 57600 baud,
// no parity, 8 data bits, one stop bit.
struct LineSettings {
    std::uint8_t baud;
    std::uint8_t parity;
    std::uint8_t dataBits;
    std::uint8_t stopBits;
};
inline constexpr LineSettings deviceLine{15, 2, 3, 0};

// What the session keeps whatever the port: the data the clients and views read.
class SessionData {
public:
    RegisterCache registerCache;
    LineLog lineLog;
    Trends trends;                    // the history of every numeric read-out
    Device device;                    // wired to the cache and the trends above
    protocol::Request pendingRequest; // put forward by a client, not yet taken by the scheduler
    // The clients in slot order; the slot that may send is an index into it.
    std::span<Client* const> clients;
    std::uint64_t previousSlot; // the slot the scheduler returned in the last pass
    // The error the connection shows: protocol::noPortError while none; set by a failed open
    // and by the link when the port fails, cleared by Connect and Disconnect.
    std::uint8_t status = protocol::noPortError;
    bool autoAddress = true; // the address search is on (goes off once the device is found)

    SessionData(std::uint64_t clientCount, LineWriter writeLine)
        : device(registerCache, trends, writeLine), previousSlot(clientCount) {}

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

template <protocol::SerialPort Port>
class Session : public SessionData {
public:
    static constexpr std::size_t textSize = Scheduler<Port>::textSize;

    Port port;
    Scheduler<Port> scheduler;
    // What changed in the last pass for the connection's display (texts, address, search).
    SchedulerStep lastStep;
    // Called when the link has closed the port after a failure (status holds its error).
    std::function<void()> portClosed;
    // What an answer over a network port may take beyond the line's deadline, µs (a setting).
    std::int64_t networkAllowance = protocol::defaultNetworkAllowance;

    // The session of the device's own clients (Device::clients); its CSV lines go through
    // `writeLine`.
    explicit Session(LineWriter writeLine) : Session(Device::clientCount, writeLine) {
        attach(device.clients);
    }
    // A session for `clientCount` clients that the caller attaches.
    explicit Session(std::uint64_t clientCount, LineWriter writeLine = nullptr)
        : SessionData(clientCount, writeLine),
          scheduler(
              &port, [this] { linkClosedPort(); }, clientCount) {
        activeSlot = clientCount;
        scheduler.line = &lineLog;
        scheduler.link.observer = &lineLog;
    }
    Session(const Session&) = delete; // the link and its callback point into the session
    Session& operator=(const Session&) = delete;
    ~Session() { port.close(); }

    // The clients in slot order; as many as the scheduler was made for.
    void attach(std::span<Client* const> inSlotOrder) { clients = inSlotOrder; }

    // Connect: opens `portName` on the device's line and starts identification at the address
    // `addressText` names (polling/address.hpp), searching on from it with `search`. False when
    // the port did not open: `status` then holds the error and the port stays closed.
    bool connect(std::string_view portName, const char* addressText, bool search) {
        opening = true;
        Port opened = Port::open(portName, deviceLine.baud, deviceLine.parity, deviceLine.dataBits,
                                 deviceLine.stopBits);
        port = std::move(opened); // closes the previous port, if any
        opening = false;
        status = port.error;
        lineLog.unansweredSince = -1;
        scheduler.link.answerAllowance = protocol::isNetworkPort(port) ? networkAllowance : 0;
        if (port.isOpen() && port.error == protocol::noPortError) {
            autoAddress = search;
            scheduler.start(parseAddress(addressText));
            return true;
        }
        port.close();
        port.error = protocol::noPortError;
        return false;
    }

    void disconnect() {
        port.close();
        port.error = protocol::noPortError;
        status = port.error;
    }

    SessionState state() const {
        if (opening) {
            return SessionState::Opening;
        }
        if (status < protocol::noPortError) {
            return SessionState::Failed;
        }
        if (!linkActive()) {
            return SessionState::Offline;
        }
        return scheduler.phase == Phase::ClientTurns ? SessionState::Connected
                                                     : SessionState::Identifying;
    }

    // The port is open, or has just failed and the error is not yet shown (the link's step in
    // that pass shows it), and no error is shown.
    bool linkActive() const {
        return (port.isOpen() || port.error < protocol::noPortError) &&
               status >= protocol::noPortError;
    }
    bool offersTurns() const { return scheduler.offersTurns(linkActive()); }

    // While identifying or connected, how long the requests sent have had no answer at `now`
    // (monotonic µs): from the first byte of the oldest unanswered request; 0 when the last
    // request was answered, none has failed since Connect, or the session is offline.
    std::int64_t unansweredFor(std::int64_t now) const {
        const std::int64_t since = lineLog.unansweredSince;
        return linkActive() && since >= 0 && now > since ? now - since : 0;
    }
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
        const bool held = passDepth == 1;
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        } depth(passDepth);
        Pass p;
        p.now = now;
        p.wallMicros = wallMicros;
        lastStep = scheduler.step(pendingRequest, now, linkActive(), autoAddress);
        if (lastStep.searchOver) {
            autoAddress = false;
        }
        p.result = lastStep.result;
        const ScheduleResult& result = p.result;
        bool busy = result.busy;
        if (result.taken) {
            pendingRequest = protocol::Request::empty();
        }
        trends.now = wallMicros / 1000;
        const std::uint64_t count = clients.size();
        for (std::uint64_t slot = 0; slot < count; ++slot) {
            if (held && slot == activeSlot) {
                continue;
            }
            const bool maySend = pendingRequest.isEmpty() && result.idle && previousSlot == slot &&
                                 !(held && activeMaySend);
            if (!held) {
                activeSlot = slot;
                activeMaySend = maySend;
            }
            const protocol::Request request =
                clients[slot]->tick(maySend, result.response, result.answered, now);
            if (!held) {
                activeSlot = count;
                activeMaySend = false;
            }
            if (!request.isEmpty()) {
                pendingRequest = request;
                busy = true;
            }
        }
        // The link has just left normal operation: every value is lost.
        if (previousSlot < count && result.slot >= count) {
            registerCache.invalidateAll();
        }
        previousSlot = result.slot;
        lineLog.wallOffset = wallMicros - now;
        p.connected = scheduler.phase == Phase::ClientTurns;
        p.deviceType = deviceType();
        device.pass(p);
        after(static_cast<const Pass&>(p));
        return busy;
    }
    bool pass(std::int64_t now, std::int64_t wallMicros) {
        return pass(now, wallMicros, [](const Pass&) {});
    }

    // The moment at which the next pass is due, as the session's objects tell it: the scheduler
    // with the link (pause, answer deadline, the codec's time-outs and quiet time), each
    // client's own moment (expiries, the end of a shown outcome), the device's (the next CSV
    // line); and, while the scheduler
    // offers turns, the first moment a client puts a request forward. A moment not later than
    // now means at once; never (protocol::neverDue) when nothing has a time.
    std::int64_t nextDue() const {
        std::int64_t wake =
            std::min(scheduler.nextDue(pendingRequest, linkActive()), device.nextDue());
        for (const Client* client : clients) {
            wake = std::min(wake, client->nextDue());
        }
        if (offersTurns()) {
            for (const Client* client : clients) {
                wake = std::min(wake, client->nextRequest());
            }
        }
        return wake;
    }

    const char* text(std::size_t i) const { return scheduler.texts[i].data(); }

private:
    bool opening = false;

    void linkClosedPort() {
        status = port.error;
        if (portClosed) {
            portClosed();
        }
    }
};

} // namespace quarn::polling
