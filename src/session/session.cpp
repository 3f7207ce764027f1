// The session (session.hpp): Connect and Disconnect, the pass, and restoring a lost link.

#include "session/session.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

namespace quarn::polling {

// The device's client array lives in the first unit, so it can only be attached once the delegated
// constructor has built SessionData.
Session::Session(std::unique_ptr<platform::PortOpener> opener, LineWriter writeLine)
    : Session(std::move(opener), Device::clientCount, writeLine) {
    attach(device.clients);
}

// The link's port-closed callback goes to linkClosedPort, which decides whether the session
// restores the failure itself or reports it.
Session::Session(std::unique_ptr<platform::PortOpener> opener, std::uint64_t clientCount,
                 LineWriter writeLine)
    : SessionData(
          std::move(opener), [this] { linkClosedPort(); }, clientCount, writeLine) {
    // activeSlot equal to the client count means no client is being ticked.
    activeSlot = clientCount;
}

Session::~Session() {
    port().close();
}

bool Session::connect(std::string_view portName, const char* addressText, bool search) {
    return connectAt(portName, parseAddress(addressText), search);
}

bool Session::connectAt(std::string_view portName, std::uint8_t firstAddress, bool search) {
    reportConnectAndDisconnect(passWall); // a Disconnect not yet told belongs to its session
    // The unit session opened below starts at this event, so events recorded during this Connect
    // count towards it.
    const std::uint64_t firstEvent = recentEvents.recorded();
    // Ends any earlier outage, which also releases a held CSV log.
    endRelink();
    connectedPort.assign(portName);
    // While the open runs, state() reports Opening and linkActive() is false.
    opening = true;
    openOnTheLine(portName); // closes the previous port, if any
    opening = false;
    status = port().error;
    statusCause = port().problem();
    lineLog.unansweredSince = -1;
    // Only a network port gets an allowance beyond the answer deadline; a serial port gets none.
    scheduler.link.answerAllowance = port().isNetwork() ? networkAllowance : 0;
    lineLog.overNetwork = port().isNetwork();
    lineLog.networkAllowance = scheduler.link.answerAllowance;
    ++lineLog.changes; // the line window shows the round trips for a network port only
    // For a port still opening, the lowest possible openDue makes nextDue call for a pass at once,
    // and moveOpen finishes the open there.
    if (port().isOpen() && port().error == protocol::noPortError) {
        autoAddress = search;
        unitSession.begin(firstEvent);
        openAddress = firstAddress;
        opening = port().stillOpening();
        openDue = std::numeric_limits<std::int64_t>::min();
        if (!opening) {
            return openEnded();
        }
        return true;
    }
    // After a failed open, status and statusCause alone carry the failure; the port is closed and
    // its own error cleared.
    port().close();
    port().error = protocol::noPortError;
    unitSession.ended(passWall); // the port held before is closed as well
    return false;
}

void Session::takeNetworkAllowance(std::int64_t allowance) {
    networkAllowance = allowance;
    // The new figure reaches the link at once only over a network port; otherwise it waits for the
    // next Connect.
    if (lineLog.overNetwork) {
        scheduler.link.answerAllowance = allowance;
        lineLog.networkAllowance = allowance;
        ++lineLog.changes;
    }
}

// The unit session ends first, while passWall still holds the last pass's wall clock.
void Session::disconnect() {
    unitSession.ended(passWall);
    // Disconnected goes with a Connected: not for a port that was still opening.
    if ((port().isOpen() && !opening) || relink != Relink::None) {
        disconnectedFrom = connectedPort;
        disconnectedDue = true;
        connectedDue = false;
    }
    // Ending the outage releases the CSV log, so a Disconnect during an outage lets it write lines
    // again.
    endRelink();
    opening = false;
    port().close();
    port().error = protocol::noPortError;
    status = port().error;
    statusCause = "";
}

// The checks run in priority order, so a check of the port while another unit holds it still reads
// as OtherUnit rather than Reconnecting.
SessionState Session::state() const {
    if (relink == Relink::OtherUnit || checkingOther) {
        return SessionState::OtherUnit;
    }
    if (relink != Relink::None) {
        return SessionState::Reconnecting;
    }
    if (opening) {
        return SessionState::Opening;
    }
    // A status below noPortError is a port error code.
    if (status < protocol::noPortError) {
        return SessionState::Failed;
    }
    if (!linkActive()) {
        return SessionState::Offline;
    }
    // With the link active, only the ClientTurns phase counts as Connected; every other phase is
    // still identification.
    return scheduler.phase == Phase::ClientTurns ? SessionState::Connected
                                                 : SessionState::Identifying;
}

// A port that has just failed still counts as active until its error reaches status, so the
// scheduler's step in that pass can show the failure.
bool Session::linkActive() const {
    return !opening && (port().isOpen() || port().error < protocol::noPortError) &&
           status >= protocol::noPortError;
}

bool Session::offersTurns() const {
    return relink == Relink::None && scheduler.offersTurns(linkActive());
}

// Zero outside an outage, and zero while now is not after lostAt, so the figure is never negative.
std::int64_t Session::linkLostFor(std::int64_t now) const {
    return relink != Relink::None && now > lostAt ? now - lostAt : 0;
}

// An unansweredSince of -1 means nothing is outstanding.
std::int64_t Session::unansweredFor(std::int64_t now) const {
    const std::int64_t since = lineLog.unansweredSince;
    return linkActive() && since >= 0 && now > since ? now - since : 0;
}

bool Session::pass(std::int64_t now, std::int64_t wallMicros) {
    return pass(now, wallMicros, [](const Pass&) {});
}

// A queued Connected or Disconnected makes a pass due at once, so the event carries the next
// pass's wall clock.
std::int64_t Session::nextDue() const {
    if (connectedDue || disconnectedDue) {
        return std::numeric_limits<std::int64_t>::min();
    }
    // While the port opens, openDue paces the polls of its progress; otherwise the open adds no
    // moment.
    std::int64_t wake = std::min({scheduler.nextDue(pendingRequest, linkActive()), device.nextDue(),
                                  relinkNextDue(), opening ? openDue : protocol::neverDue});
    for (const Client* client : clients) {
        wake = std::min(wake, client->nextDue());
    }
    // A client's next request counts only while turns are offered, because in other passes no
    // client may send.
    if (offersTurns()) {
        for (const Client* client : clients) {
            wake = std::min(wake, client->nextRequest());
        }
    }
    return wake;
}

// While another unit holds the port, or is being checked, the texts come from `found`.
const char* Session::text(std::size_t i) const {
    return relink == Relink::OtherUnit || checkingOther ? found.texts[i].data()
                                                        : scheduler.texts[i].data();
}

bool Session::passInside(std::int64_t now, std::int64_t wallMicros, Pass& p) {
    // A depth of 2 means this pass runs inside a dialog opened by the outer pass's client code.
    const bool held = passDepth == 2;
    p.now = now;
    p.wallMicros = wallMicros;
    // passWall keeps this pass's wall clock for later calls from outside any pass, such as Connect
    // and Disconnect.
    passWall = wallMicros;
    unitSession.started(wallMicros);
    // The order matters: the open moves on, queued events go out, the outage may close or reopen
    // the port, and only then does the scheduler step on the port as this pass left it.
    moveOpen(now);
    reportConnectAndDisconnect(wallMicros);
    relinkBeforeStep(now, wallMicros);
    lastStep = scheduler.step(pendingRequest, now, linkActive(), autoAddress);
    relinkAfterStep(now, wallMicros);
    // Once the search is over, later steps no longer search.
    if (lastStep.searchOver) {
        autoAddress = false;
    }
    p.result = lastStep.result;
    const ScheduleResult& result = p.result;
    bool busy = result.busy;
    // The scheduler took the waiting request, which leaves room for a client's next one.
    if (result.taken) {
        pendingRequest = protocol::Request::empty();
    }
    // Trends take wall-clock milliseconds: 5'432'100 µs gives 5'432.
    trends.now = wallMicros / 1000;
    const std::uint64_t count = clients.size();
    // Every client is ticked each pass, even one that may not send, so that each sees the answer
    // and its own expiries.
    for (std::uint64_t slot = 0; slot < count; ++slot) {
        // This client's tick is still running in the outer pass, where its code opened the dialog.
        if (held && slot == activeSlot) {
            continue;
        }
        // Only the slot the scheduler returned in the previous pass may send, and only while no
        // request waits, the scheduler is idle and no outage is being restored; in a held pass
        // nobody sends while the outer client was allowed to, since its request arrives after the
        // dialog.
        const bool maySend = pendingRequest.isEmpty() && result.idle && previousSlot == slot &&
                             !(held && activeMaySend) && relink == Relink::None;
        // Only the outer pass records the client being ticked, so a held pass can recognise and
        // skip it.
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
        // A client's request replaces whatever pendingRequest held and marks the pass busy.
        if (!request.isEmpty()) {
            pendingRequest = request;
            busy = true;
        }
    }
    // The link has just left normal operation: every value is lost.
    if (previousSlot < count && result.slot >= count) {
        registerCache.invalidateAll();
    }
    // The next pass compares against this slot both to choose who may send and to notice the link
    // leaving normal operation.
    previousSlot = result.slot;
    // The difference between the wall clock and the monotonic clock.
    lineLog.wallOffset = wallMicros - now;
    p.connected = scheduler.phase == Phase::ClientTurns;
    p.deviceType = deviceType();
    // Whole lines are demanded only while the session restores links itself and the unit has been
    // identified.
    device.wholeLinesOnly = reconnect && identified;
    const Device::LogStep logged = device.pass(p);
    // The log's resume and wait events are reported only while a CSV log runs.
    if (device.csvLogger.logging()) {
        if (logged == Device::LogStep::Resumed) {
            report(LinkEvent::LoggingResumed, device.csvLogger.path(), wallMicros);
        } else if (logged == Device::LogStep::StillWaiting) {
            report(LinkEvent::LoggingWaiting, device.waitingFor(), wallMicros);
        }
    }
    return busy;
}

void Session::openOnTheLine(std::string_view portName) {
    line.open(portName);
}

void Session::moveOpen(std::int64_t now) {
    if (!opening) {
        return;
    }
    // The next poll is scheduled before the port is asked, so a port still opening is asked again
    // after openPollEvery.
    openDue = protocol::addSaturating(now, openPollEvery);
    if (port().stillOpening()) {
        return;
    }
    opening = false;
    // An open made during an outage or a check carries on the restoring; Connect's own open starts
    // identification, and a failure there is told to portClosed.
    if (relink == Relink::PortClosed || relink == Relink::OtherUnit) {
        returnedPortOpened(now);
    } else if (!openEnded()) {
        if (portClosed) {
            portClosed();
        }
    }
}

bool Session::openEnded() {
    if (port().isOpen() && port().error == protocol::noPortError) {
        // Identification starts at the address Connect gave, and Connected is queued for the next
        // pass.
        scheduler.start(openAddress);
        connectedDue = true;
        return true;
    }
    // The error and its cause are read before the port is closed and its error cleared.
    status = port().error;
    statusCause = port().problem();
    port().close();
    port().error = protocol::noPortError;
    unitSession.ended(passWall);
    return false;
}

void Session::linkClosedPort() {
    // With reconnect on after identification, or during an outage, the loss is only noted here;
    // relinkAfterStep handles it after the step, and status stays free of any error.
    if ((reconnect && identified) || relink != Relink::None) {
        portLost = true; // restored by the session: no error shown
        failedError = port().error;
        return;
    }
    // LinkLost is reported only for the first failure while no error is shown, and only for an
    // identified unit.
    const bool first = status >= protocol::noPortError;
    status = port().error;
    unitSession.ended(passWall);
    if (first && identified) {
        report(LinkEvent::LinkLost, "port gone", passWall);
    }
    if (portClosed) {
        portClosed();
    }
}

void Session::report(LinkEvent event, std::string_view text, std::int64_t wallMicros) {
    recentEvents.record(event, text, wallMicros);
    device.csvLogger.event(event, text, wallMicros);
    if (linkEvent) {
        linkEvent(event, text, wallMicros);
    }
}

std::string_view Session::describe(const UnitIdentity& unit) {
    // The version appears only for a Text16 answer; any other non-empty answer still adds the
    // separator, with an empty part after it.
    const protocol::Text version = unit.version.is(protocol::ResponseType::Text16)
                                       ? protocol::textOf(unit.version)
                                       : protocol::Text{};
    const int n = std::snprintf(detail.data(), detail.size(), "%s | %s | %s%s%s",
                                unit.texts[0].data(), unit.texts[1].data(), unit.texts[2].data(),
                                unit.version.isEmpty() ? "" : " | ", version.data());
    // snprintf returns the length it wanted; a negative result counts as nothing, and a longer
    // text is cut to the buffer less its terminator.
    const std::size_t length = n < 0 ? 0 : static_cast<std::size_t>(n);
    return {detail.data(), std::min(length, detail.size() - 1)};
}

void Session::reportConnectAndDisconnect(std::int64_t wallMicros) {
    if (disconnectedDue) {
        disconnectedDue = false;
        report(LinkEvent::Disconnected, disconnectedFrom, wallMicros);
    }
    if (connectedDue) {
        connectedDue = false;
        report(LinkEvent::Connected, connectedPort, wallMicros);
    }
}

// Clears all restoring state and both identities, so the next Connect identifies the unit anew.
void Session::endRelink() {
    relink = Relink::None;
    checkingOther = false;
    lostError = protocol::noPortError;
    identified = false;
    portLost = false;
    versionAsked = false;
    expected = UnitIdentity{};
    found = UnitIdentity{};
    device.releaseLog();
}

void Session::closePort() {
    line.close();
}

void Session::loseLink(std::int64_t now, std::int64_t wallMicros, const char* why,
                       std::uint8_t error) {
    closePort();
    pendingRequest = protocol::Request::empty(); // asked of the lost link
    versionAsked = false;
    lineLog.unansweredSince = -1;
    // The first attempt to reopen the port comes after reopenEvery.
    reopenAt = protocol::addSaturating(now, reopenEvery);
    if (checkingOther) {
        backToOtherUnit(now); // the check failed: the other unit's outage goes on
        return;
    }
    if (relink != Relink::None) {
        relink = Relink::PortClosed; // the same outage goes on
        return;
    }
    // The version is taken only on the first loss and only if not already known, before the
    // scheduler leaves normal operation and the cache drops every value.
    const CacheEntry& version = registerCache[SoftwareVersionEntry];
    if (expected.version.isEmpty() && version.holdsValue()) {
        expected.version = version.response;
    }
    relink = Relink::PortClosed;
    lostAt = now;
    lostError = error;
    device.holdLog();
    report(LinkEvent::LinkLost, why, wallMicros);
    report(LinkEvent::Reconnecting, connectedPort, wallMicros);
}

void Session::relinkBeforeStep(std::int64_t now, std::int64_t wallMicros) {
    // In None, silence ends the link only after identification with reconnect on and while clients
    // take turns; at other times it is only shown.
    const bool silent = unansweredFor(now) >= noAnswerLimit;
    switch (relink) {
    case Relink::None:
        if (reconnect && identified && silent && scheduler.phase == Phase::ClientTurns) {
            loseLink(now, wallMicros, "no answer");
        }
        break;
    case Relink::Verifying:
        if (silent) {
            loseLink(now, wallMicros, "no answer");
        }
        break;
    // Both outage states wait for reopenAt, and never while an earlier reopen is still opening.
    case Relink::PortClosed:
        if (!opening && now >= reopenAt) {
            reopen(now);
        }
        break;
    case Relink::OtherUnit:
        if (!opening && now >= reopenAt) {
            reopen(now);
        }
        break;
    }
}

// A port that opens at once goes straight to returnedPortOpened; one still opening is finished by
// moveOpen in a later pass.
void Session::reopen(std::int64_t now) {
    openOnTheLine(connectedPort);
    opening = port().isOpen() && port().error == protocol::noPortError && port().stillOpening();
    openDue = protocol::addSaturating(now, openPollEvery);
    if (!opening) {
        returnedPortOpened(now);
    }
}

void Session::returnedPortOpened(std::int64_t now) {
    if (!port().isOpen() || port().error != protocol::noPortError) {
        closePort();
        // The next attempt: soon for a lost link, at the next check for another unit.
        reopenAt = protocol::addSaturating(now, relink == Relink::OtherUnit ? otherUnitCheckEvery
                                                                            : reopenEvery);
        return;
    }
    // A check of the port while another unit held it: the boxes go on showing that unit.
    checkingOther = relink == Relink::OtherUnit;
    relink = Relink::Verifying;
    // Silence is measured afresh from the reopened port's first request.
    lineLog.unansweredSince = -1;
    // Identification as at Connect, at the address found then: text 1 first.
    scheduler.restartIdentification(false);
}

// With the port closed and any request dropped, nothing is polled until the next check,
// otherUnitCheckEvery away.
void Session::backToOtherUnit(std::int64_t now) {
    closePort();
    pendingRequest = protocol::Request::empty();
    versionAsked = false;
    lineLog.unansweredSince = -1;
    relink = Relink::OtherUnit;
    checkingOther = false;
    reopenAt = protocol::addSaturating(now, otherUnitCheckEvery);
}

void Session::relinkAfterStep(std::int64_t now, std::int64_t wallMicros) {
    // A port lost in this step ends the link only in None or Verifying; in the other states the
    // outage is already under way.
    if (portLost) {
        portLost = false;
        if (relink == Relink::None || relink == Relink::Verifying) {
            loseLink(now, wallMicros, "port gone", failedError);
        }
        return;
    }
    // After Connect, the texts read become the expected unit; while Verifying they form a
    // candidate whose version is asked before any client's turn.
    if (lastStep.searchOver) {
        if (relink == Relink::None) {
            identified = true;
            expected = UnitIdentity{};
            expected.texts = scheduler.texts;
            unitSession.identifiedAs(expected.texts);
            report(LinkEvent::DeviceIdentified, describe(expected), wallMicros);
        } else if (relink == Relink::Verifying) {
            candidate = UnitIdentity{};
            candidate.texts = scheduler.texts;
            askVersion();
        }
        return;
    }
    const ScheduleResult& result = lastStep.result;
    // Only the answer to the version request, in an idle step while Verifying, moves the check on.
    if (relink != Relink::Verifying || !versionAsked || !(result.answered == versionRequest()) ||
        !result.idle) {
        return;
    }
    if (result.response.isEmpty()) {
        askVersion(); // failed: asked again, until the silence limit ends it
        return;
    }
    versionAsked = false;
    candidate.version = result.response;
    const bool wasChecking = checkingOther;
    if (wasChecking) {
        // The boxes showed the other unit during the check: every text is shown anew.
        lastStep.textChanged = {true, true, true};
    }
    // A unit whose version is not known on one side matches on its texts alone.
    if (candidate.sameUnitAs(expected)) {
        report(LinkEvent::DeviceIdentified, describe(candidate), wallMicros);
        expected.version = candidate.version;
        relink = Relink::None;
        checkingOther = false;
        device.resumeLog();
        return;
    }
    // A check that finds the unit found before says nothing new.
    const bool known =
        wasChecking && candidate.texts == found.texts && candidate.version == found.version;
    // `found` takes the candidate, so text() shows that unit while OtherUnit.
    found = candidate;
    backToOtherUnit(now);
    if (!known) {
        report(LinkEvent::DeviceIdentified, describe(found), wallMicros);
        report(LinkEvent::OtherUnitFound, describe(found), wallMicros);
    }
}

void Session::askVersion() {
    // The request goes forward as if from a client; versionAsked marks its answer for
    // relinkAfterStep.
    pendingRequest = versionRequest();
    versionAsked = true;
}

// PortClosed waits for reopenAt, or, while opening, for openDue, which nextDue adds itself;
// OtherUnit waits for its next check. Verifying, and None with reconnect on after identification,
// wake when the silence limit is reached: unanswered since 2'000'000 gives 12'000'000.
std::int64_t Session::relinkNextDue() const {
    switch (relink) {
    case Relink::PortClosed:
        return opening ? protocol::neverDue : reopenAt; // opening: openDue
    case Relink::None:
        if (!reconnect || !identified) {
            return protocol::neverDue;
        }
        break;
    case Relink::Verifying:
        break;
    case Relink::OtherUnit:
        return reopenAt;
    }
    const std::int64_t since = lineLog.unansweredSince;
    return linkActive() && since >= 0 ? protocol::addSaturating(since, noAnswerLimit)
                                      : protocol::neverDue;
}

} // namespace quarn::polling
