#pragma once
// The connection panel: port name, Connect and Disconnect, device address or automatic address
// search, link status and the three identification texts. Its object is also the home of the
// serial port and of the scheduler with its link driver (scheduler.hpp), which decides each pass
// who may talk to the device; the panel shows what the scheduler's steps change.

#include <array>
#include <cstdint>
#include <cstdio>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>

#include "gui/label_text.hpp"
#include "gui/shell/port_choice.hpp"
#include "polling/address.hpp"
#include "polling/scheduler.hpp"
#include "protocol/request.hpp"
#include "protocol/serial_port.hpp"
#include "windows/idle_wait.hpp"
#include "windows/uart.hpp"

namespace quarn::gui {

// Status texts for the codes the status box can show.
const char* statusText(std::uint8_t shownStatus, bool portOpen);

// A box that calls its callback when clicked: the status box opens the line window.
class ClickBox : public Fl_Box {
public:
    using Fl_Box::Fl_Box;
    int handle(int event) override {
        if (event == FL_PUSH) {
            do_callback();
            return 1;
        }
        return Fl_Box::handle(event);
    }
};

template <protocol::SerialPort Uart>
class Connection : public Fl_Group {
public:
    static constexpr std::size_t textSize = polling::Scheduler<Uart>::textSize;

    Uart port;
    polling::Scheduler<Uart> scheduler;
    std::uint8_t shownStatus = protocol::noPortError;

    PortChoice* portInput = nullptr; // typed, or chosen from the ports present
    Fl_Button* connectButton = nullptr;
    Fl_Button* disconnectButton = nullptr;
    Fl_Box* statusBox = nullptr;
    Fl_Check_Button* autoButton = nullptr;
    Fl_Input* addressInput = nullptr;
    std::array<Fl_Box*, 3> textBoxes{};

    Connection(int x, int y, int w, int h, const char* portName, const char* label,
               std::uint64_t clients)
        : Fl_Group(0, 0, 790, 130, label), scheduler(
                                               &port, [this] { showPortState(); }, clients) {
        portInput = new PortChoice(10, 10, 120, 50);
        portInput->value(portName);
        connectButton = new Fl_Button(140, 10, 100, 50, "Connect");
        connectButton->callback(connectCallback, this);
        disconnectButton = new Fl_Button(250, 10, 100, 50, "Disconnect");
        disconnectButton->callback(disconnectCallback, this);
        disconnectButton->deactivate();
        statusBox = new ClickBox(360, 10, 290, 50);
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
        // The device's line: 57600 baud, 8 data bits, no parity, one stop bit.
        Uart opened = Uart::open(portInput->value(), windows::baud57600, windows::parityNone,
                                 windows::dataBits8, windows::stopBits1);
        port = std::move(opened); // closes the previous port, if any
        shownStatus = port.error;
        showStatus();
        if (port.isOpen() && port.error == protocol::noPortError) {
            connectButton->deactivate();
            disconnectButton->activate();
            portInput->menubutton()->deactivate(); // no port list while connected
            scheduler.start(polling::parseAddress(addressInput->value()));
            showAddress();
            addressInput->deactivate();
            autoButton->deactivate();
        } else {
            // The status box goes on showing the error.
            port.close();
            port.error = protocol::noPortError;
        }
    }

    void disconnect() {
        port.close();
        port.error = protocol::noPortError;
        showPortState();
    }

    // One pass of the scheduler; the panel shows the texts, the address and the end of the
    // address search as the step changed them.
    polling::ScheduleResult schedule(const protocol::Request& pending, std::int64_t now) {
        const polling::SchedulerStep step =
            scheduler.step(pending, now, linkActive(), autoButton->value() != 0);
        for (std::size_t i = 0; i < step.textChanged.size(); ++i) {
            if (step.textChanged[i]) {
                showText(i);
            }
        }
        if (step.addressChanged) {
            showAddress();
        }
        if (step.searchOver) {
            autoButton->value(0);
        }
        return step.result;
    }

    std::int64_t nextDue(const protocol::Request& pending) const {
        return scheduler.nextDue(pending, linkActive());
    }
    bool offersTurns() const { return scheduler.offersTurns(linkActive()); }
    // The descriptor whose bytes the link reads in its steps, for the event loop to watch;
    // -1 while the link reads nothing (offline, or paused after a failure, when a byte must
    // not end the wait) or the port cannot be watched.
    int watchedDescriptor() const {
        return linkActive() && !scheduler.link.paused ? port.readableDescriptor() : -1;
    }
    windows::LineWait lineWait() const {
        using protocol::LinkState;
        const LinkState link = linkActive() ? scheduler.link.state() : LinkState::Paused;
        if (link == LinkState::Receiving) {
            return windows::LineWait::AnswerArriving;
        }
        return link == LinkState::AwaitingAnswer ? windows::LineWait::AnswerAwaited
                                                 : windows::LineWait::Quiet;
    }

    const char* text(int i) const { return scheduler.texts[static_cast<std::size_t>(i)].data(); }

private:
    std::array<std::array<char, 2 * textSize>, 3> shownTexts{}; // texts as the boxes show them
    std::array<char, 4> addressText{};

    void showStatus() { statusBox->label(statusText(shownStatus, port.isOpen())); }

    void showAddress() {
        std::snprintf(addressText.data(), addressText.size(), "%u", unsigned{scheduler.address});
        addressInput->value(addressText.data());
    }

    void showText(std::size_t i) {
        toLiteralLabel(scheduler.texts[i].data(), shownTexts[i].data(), shownTexts[i].size());
        textBoxes[i]->label(shownTexts[i].data());
        textBoxes[i]->redraw();
    }

    // The port is open, or has just failed and the error is not yet shown (the link's step in
    // that pass shows it), and the panel shows no error.
    bool linkActive() const {
        return (port.isOpen() || port.error < protocol::noPortError) &&
               shownStatus >= protocol::noPortError;
    }

    static void connectCallback(Fl_Widget*, void* data) {
        static_cast<Connection*>(data)->connect();
    }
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

} // namespace quarn::gui
