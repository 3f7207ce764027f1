// The scheduler (scheduler.hpp): identification, the clients' turns and going offline.

#include "polling/scheduler.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace quarn::polling {

void Scheduler::start(std::uint8_t firstAddress) {
    if (line != nullptr) {
        line->startCounters();
    }
    phase = Phase::Text1;
    address = firstAddress;
    spoiledAtAddress = 0;
    link.submit(protocol::Request::read(0));
}

std::int64_t Scheduler::nextDue(const protocol::Request& pending, bool linkActive) const {
    if (!linkActive) {
        return phase != Phase::Offline ? std::numeric_limits<std::int64_t>::min()
                                       : protocol::neverDue;
    }
    if (offersTurns(linkActive) && !pending.isEmpty()) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return link.nextDue(address);
}

bool Scheduler::offersTurns(bool linkActive) const {
    return linkActive && phase == Phase::ClientTurns && requestInFlight.isEmpty();
}

bool Scheduler::restartIdentification(bool bump) {
    phase = Phase::Text1;
    spoiledAtAddress = 0;
    return askAgain(bump);
}

std::uint8_t Scheduler::textIndex() const {
    switch (phase) {
    case Phase::Text2:
        return 1;
    case Phase::Text3:
        return 3;
    case Phase::Offline:
    case Phase::Text1:
    case Phase::ClientTurns:
        break;
    }
    return 0;
}

bool Scheduler::askAgain(bool bump) {
    if (bump) {
        ++address;
        phase = Phase::Text1;
    }
    link.resetExchange();
    link.submit(protocol::Request::read(textIndex()));
    return bump;
}

void Scheduler::setText(std::size_t i, const char* value) {
    texts[i].fill('\0');
    for (std::size_t k = 0; k + 1 < textSize && value[k] != '\0'; ++k) {
        texts[i][k] = value[k];
    }
}

SchedulerStep Scheduler::step(const protocol::Request& pending, std::int64_t now, bool linkActive,
                              bool addressSearch) {
    using protocol::Request;
    using protocol::Response;
    SchedulerStep s;
    ScheduleResult& result = s.result;
    bool offerTurn = false;

    if (!linkActive) {
        if (phase != Phase::Offline) {
            goOffline(now, s);
        }
    } else {
        if (line != nullptr && phase >= Phase::Text1 && phase <= Phase::Text3) {
            const bool search = phase == Phase::Text1 && addressSearch;
            line->asker = search ? Asker::AddressSearch : Asker::Identification;
            line->askerDetail = static_cast<std::uint8_t>(
                static_cast<std::uint8_t>(phase) - static_cast<std::uint8_t>(Phase::Text1) + 1);
        }
        const protocol::LinkResult step = link.step(now, address);
        result.busy = step.busy;
        switch (phase) {
        case Phase::ClientTurns:
            if (step.failed || !step.response.isEmpty()) {
                result.answered = requestInFlight;
                result.response = step.failed ? Response::empty() : step.response;
                requestInFlight = Request::empty();
                turn = (turn + 1) % clientCount;
                offerTurn = true;
            } else {
                offerTurn = requestInFlight.isEmpty();
            }
            break;
        case Phase::Text1:
        case Phase::Text2:
        case Phase::Text3:
            identify(step, addressSearch, s, offerTurn);
            break;
        case Phase::Offline:
            break;
        }
    }

    if (offerTurn && phase == Phase::ClientTurns) {
        if (!pending.isEmpty()) {
            if (line != nullptr) {
                line->asker = Asker::Client;
                line->askerDetail = static_cast<std::uint8_t>(turn);
            }
            link.submit(pending);
            requestInFlight = pending;
            result.taken = true;
        } else {
            turn = (turn + 1) % clientCount;
        }
    }
    result.slot = slot();
    result.idle = requestInFlight.isEmpty();
    return s;
}

// Texts, link and phase back to their start. The request in flight stays: it is neither
// answered nor failed, and is emptied without an answer when the next identification succeeds.
void Scheduler::goOffline(std::int64_t now, SchedulerStep& s) {
    link.pauseUntil(now + offlinePause);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        setText(i, "");
        s.textChanged[i] = true;
    }
    link.reset();
    phase = Phase::Offline;
}

// Identification: texts 1, 2, 3 from register indices 0, 1 and 3. Answers go to the scheduler
// only; the clients see nothing of them.
void Scheduler::identify(const protocol::LinkResult& step, bool addressSearch, SchedulerStep& s,
                         bool& offerTurn) {
    const bool answered = !step.response.isEmpty();
    const bool isText = step.response.is(protocol::ResponseType::Text32);
    if (step.failed && !link.portReady()) {
        // The port failed: the next pass goes offline, the address stays.
    } else if (step.failed || (answered && !isText)) {
        // An attempt is a request that went out completely. A failed step is asked again, as
        // the clients' requests are: the texts read so far stay, and since a request to the
        // same register is the same question, a late answer to the failed one gives the right
        // text. Only text 1 with the search on may move the address on, by one: when not one
        // byte answered, or when something answered but spoiled maxSpoiledAtAddress times in a
        // row (a unit that never answers well must not hold the search). After text 1 the
        // device has been found at this address.
        const bool heard = answered || step.answerBegan;
        spoiledAtAddress = heard ? spoiledAtAddress + 1 : 0;
        const bool moveOn = phase == Phase::Text1 && addressSearch &&
                            (!heard || spoiledAtAddress >= maxSpoiledAtAddress);
        if (moveOn) {
            spoiledAtAddress = 0;
        }
        s.addressChanged = askAgain(moveOn);
    } else if (isText) {
        spoiledAtAddress = 0;
        const auto value = protocol::textOf(step.response);
        switch (phase) {
        case Phase::Text1:
            setText(0, value.data());
            s.textChanged[0] = true;
            phase = Phase::Text2;
            link.submit(protocol::Request::read(1));
            break;
        case Phase::Text2:
            setText(1, value.data());
            s.textChanged[1] = true;
            phase = Phase::Text3;
            link.submit(protocol::Request::read(3));
            break;
        case Phase::Text3:
            setText(2, value.data());
            s.textChanged[2] = true;
            phase = Phase::ClientTurns;
            turn = 0;
            s.searchOver = true;
            requestInFlight = protocol::Request::empty();
            offerTurn = true;
            break;
        case Phase::Offline:
        case Phase::ClientTurns:
            break;
        }
    }
}

} // namespace quarn::polling
