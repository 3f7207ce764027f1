#pragma once
// The connection panel: port name, Connect and Disconnect, device address or automatic address
// search, link status and the three identification texts. Its object is also the home of the
// serial port, the link driver and the scheduler, which decides each pass who may talk to the
// device.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>

#include "gui/shell/address.hpp"
#include "gui/shell/label_text.hpp"
#include "gui/shell/port_choice.hpp"
#include "protocol/due.hpp"
#include "protocol/link.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"
#include "protocol/response_decoder.hpp"
#include "windows/idle_wait.hpp"

namespace quarn::gui {

// What one pass of the scheduler gives the polling cycle.
struct ScheduleResult {
    std::uint64_t slot = 0;        // client slot 0..clientCount-1, or clientCount: nobody may send
    protocol::Request answered;    // the request answered (or failed) in this pass
    protocol::Response response;   // its answer; empty when none came or it failed
    bool idle = false;             // no request in flight after this pass
    bool taken = false;            // the pending request was sent in this pass
    bool busy = false;             // the link moved data in this pass
};

// Status texts for the codes the status box can show.
const char* statusText(std::uint8_t shownStatus, bool portOpen);

template <class Uart>
class Connection : public Fl_Group {
public:
    static constexpr std::uint8_t noError = 10;
    static constexpr std::size_t textSize = 33;  // 32 characters and the closing NUL

    Uart port;
    protocol::Link<Uart> link;
    std::uint64_t clientCount;
    std::uint64_t turn;
    protocol::Request requestInFlight;
    std::array<std::array<char, textSize>, 3> texts{};  // identification texts 1, 2, 3
    std::uint8_t address = 0;
    std::uint8_t shownStatus = noError;

    PortChoice* portInput = nullptr;  // typed, or chosen from the ports present
    Fl_Button* connectButton = nullptr;
    Fl_Button* disconnectButton = nullptr;
    Fl_Box* statusBox = nullptr;
    Fl_Check_Button* autoButton = nullptr;
    Fl_Input* addressInput = nullptr;
    std::array<Fl_Box*, 3> textBoxes{};

    Connection(int x, int y, int w, int h, const char* portName, const char* label,
               std::uint64_t clients)
        : Fl_Group(0, 0, 790, 130, label), link(&port, [this] { showPortState(); }),
          clientCount(clients), turn(clients + 1) {
        portInput = new PortChoice(10, 10, 120, 50);
        portInput->value(portName);
        connectButton = new Fl_Button(140, 10, 100, 50, "Connect");
        connectButton->callback(connectCallback, this);
        disconnectButton = new Fl_Button(250, 10, 100, 50, "Disconnect");
        disconnectButton->callback(disconnectCallback, this);
        disconnectButton->deactivate();
        statusBox = new Fl_Box(360, 10, 290, 50);
        statusBox->box(FL_DOWN_BOX);
        autoButton = new Fl_Check_Button(660, 10, 60, 50, "auto");
        autoButton->callback(autoCallback, this);
        autoButton->value(1);
        addressInput = new Fl_Input(730, 10, 50, 50);
        addressInput->value("00");
        addressInput->deactivate();
        for (int i = 0; i < 3; ++i) {
            textBoxes[i] = new Fl_Box(10 + 260 * i, 70, 250, 50);
            textBoxes[i]->box(FL_DOWN_BOX);
            textBoxes[i]->label(shownTexts[i].data());
        }
        box(FL_UP_BOX);
        end();
        showStatus();
        Fl_Group::resize(x, y, w, h);
    }

    ~Connection() override { port.close(); }

    // The widgets after the port has been closed (Disconnect, or a failure seen by the link).
    void showPortState() {
        connectButton->activate();
        disconnectButton->deactivate();
        portInput->menubutton()->activate();
        shownStatus = port.error;
        showStatus();
        autoButton->activate();
        if (autoButton->value() == 0) {
            addressInput->activate();
        }
    }

    void connect() {
        Uart opened = Uart::open(portInput->value(), 15, 2, 3, 0);  // 57600 baud, 8N1
        port = std::move(opened);  // closes the previous port, if any
        shownStatus = port.error;
        showStatus();
        if (port.isOpen() && port.error == noError) {
            connectButton->deactivate();
            disconnectButton->activate();
            portInput->menubutton()->deactivate();  // no port list while connected
            turn = clientCount + 2;
            address = parseAddress(addressInput->value());
            showAddress();
            addressInput->deactivate();
            autoButton->deactivate();
            link.submit(protocol::Request::read(0));
        } else {
            // The status box goes on showing the error.
            port.close();
            port.error = noError;
        }
    }

    void disconnect() {
        port.close();
        port.error = noError;
        showPortState();
    }

    ScheduleResult schedule(const protocol::Request& pending, std::int64_t now);

    // The first moment at which schedule(pending, ...) does something without a byte arriving
    // from the port: at once while the step into offline is still to be made or a pending
    // request can be taken; the link's own moment while the link is active; else never.
    std::int64_t nextDue(const protocol::Request& pending) const {
        if (!linkActive()) {
            return turn != clientCount + 1 ? std::numeric_limits<std::int64_t>::min()
                                           : protocol::neverDue;
        }
        if (offersTurns() && !pending.isEmpty()) {
            return std::numeric_limits<std::int64_t>::min();
        }
        return link.nextDue(address);
    }
    // Normal operation with nothing in flight: the next passes offer the clients their turns.
    bool offersTurns() const {
        return linkActive() && turn < clientCount && requestInFlight.isEmpty();
    }
    // The descriptor whose bytes the link reads in its steps, for the event loop to watch;
    // -1 while the link reads nothing (offline, or paused after a failure, when a byte must
    // not end the wait) or the port cannot be watched.
    int watchedDescriptor() const {
        return linkActive() && !link.paused ? port.readableDescriptor() : -1;
    }
    windows::LineWait lineWait() const {
        if (!linkActive() || link.paused) {
            return windows::LineWait::Quiet;
        }
        if (link.codec.receivesAnswer()) {
            return windows::LineWait::AnswerArriving;
        }
        return link.codec.awaitsAnswer() ? windows::LineWait::AnswerAwaited
                                         : windows::LineWait::Quiet;
    }

    void restartIdentification(bool bump) {
        if (bump && autoButton->value() != 0) {
            ++address;  // 255 wraps to 0
            showAddress();
        }
        link.resetExchange();
        link.submit(protocol::Request::read(0));
    }

    const char* text(int i) const { return texts[static_cast<std::size_t>(i)].data(); }

private:
    std::array<std::array<char, 2 * textSize>, 3> shownTexts{};  // texts as the boxes show them
    std::array<char, 4> addressText{};

    void showStatus() { statusBox->label(statusText(shownStatus, port.isOpen())); }

    void showAddress() {
        std::snprintf(addressText.data(), addressText.size(), "%u", unsigned{address});
        addressInput->value(addressText.data());
    }

    void setText(std::size_t i, const char* value) {
        std::fill(texts[i].begin(), texts[i].end(), '\0');
        for (std::size_t k = 0; k + 1 < textSize && value[k] != '\0'; ++k) {
            texts[i][k] = value[k];
        }
        toLiteralLabel(texts[i].data(), shownTexts[i].data(), shownTexts[i].size());
        textBoxes[i]->label(shownTexts[i].data());
        textBoxes[i]->redraw();
    }

    bool linkActive() const {
        return (port.isOpen() || port.error < noError) && shownStatus >= noError;
    }

    static void connectCallback(Fl_Widget*, void* data) { static_cast<Connection*>(data)->connect(); }
    static void disconnectCallback(Fl_Widget*, void* data) {
        static_cast<Connection*>(data)->disconnect();
    }
    static void autoCallback(Fl_Widget*, void* data) {
        auto* self = static_cast<Connection*>(data);
        if (self->autoButton->value() != 0) {
            self->addressInput->deactivate();
        } else {
            self->addressInput->activate();
        }
    }
};

template <class Uart>
ScheduleResult Connection<Uart>::schedule(const protocol::Request& pending, std::int64_t now) {
    using protocol::Request;
    using protocol::Response;
    using protocol::ResponseType;
    ScheduleResult result;
    bool offerTurn = false;

    if (!linkActive()) {
        if (turn != clientCount + 1) {
            link.pauseUntil(now + 50000);
            for (std::size_t i = 0; i < 3; ++i) {
                setText(i, "");
            }
            link.reset();
            turn = clientCount + 1;
        }
    } else {
        const protocol::LinkResult step = link.step(now, address);
        result.busy = step.busy;
        const bool answered = !step.response.isEmpty();
        const bool isText = step.response.is(ResponseType::Text32);
        if (turn < clientCount) {
            if (step.failed || answered) {
                result.answered = requestInFlight;
                result.response = step.failed ? Response::empty() : step.response;
                requestInFlight = Request::empty();
                turn = (turn + 1) % clientCount;
                offerTurn = true;
            } else {
                offerTurn = requestInFlight.isEmpty();
            }
        } else if (turn >= clientCount + 2 && turn <= clientCount + 4) {
            const std::size_t step_ = static_cast<std::size_t>(turn - (clientCount + 2));
            // Identification: texts 1, 2, 3 from register indices 0, 1 and 3.
            constexpr std::uint8_t nextRead[] = {1, 3};
            if (step.failed && !(port.isOpen() && port.error == noError)) {
                // The port failed: the next pass goes offline, the address stays.
            } else if (step.failed || (answered && !isText)) {
                // An attempt is a request that went out completely; only a failed attempt for
                // text 1 moves the address on (with "auto" on), by one. After text 1 the device
                // has been found at this address. Identification starts again from text 1, so
                // that each text is always the one of its own register.
                restartIdentification(step_ == 0);
                turn = clientCount + 2;
            } else if (isText) {
                const auto value = protocol::textOf(step.response);
                setText(step_, value.data());
                if (step_ < 2) {
                    ++turn;
                    link.submit(Request::read(nextRead[step_]));
                } else {
                    turn = 0;
                    autoButton->value(0);
                    requestInFlight = Request::empty();
                    offerTurn = true;
                }
            }
        }
    }

    if (offerTurn && turn < clientCount) {
        if (!pending.isEmpty()) {
            link.submit(pending);
            requestInFlight = pending;
            result.taken = true;
        } else {
            turn = (turn + 1) % clientCount;
        }
    }
    result.slot = std::min(turn, clientCount);
    result.idle = requestInFlight.isEmpty();
    return result;
}

}  // namespace quarn::gui
