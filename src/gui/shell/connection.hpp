#pragma once
// The connection panel: port name, Connect and Disconnect, device address or automatic address
// search, link status and the three identification texts. It shows the session
// (polling/session.hpp), which owns the port and the scheduler, and forwards the clicks to it.

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>

#include "gui/label_text.hpp"
#include "gui/shell/port_choice.hpp"
#include "polling/scheduler.hpp"
#include "protocol/serial_port.hpp"
#include "session/session.hpp"

namespace quarn::gui {

// Status texts for the codes the status box can show.
const char* statusText(std::uint8_t shownStatus, bool portOpen);
// The status text of a session state: the two states of a lost link and a port still opening
// (CONNECTING) by their own names, the others as statusText.
const char* stateText(polling::SessionState state, std::uint8_t shownStatus, bool portOpen);
// What ended the link and how long ago, for the status box while the link is being restored:
// "READ_FAILED 12 s ago", "no answer 3 min 5 s ago", "WRITE_FAILED 2 h 10 min ago".
void formatLinkLost(const char* reason, std::int64_t seconds, char* out, std::size_t size);
// What ended a link the session restores by itself, from Session::linkLostError: the port's
// error name (READ_FAILED, WRITE_FAILED, ...), or "no answer" when the device fell silent.
const char* linkLostReason(std::uint8_t lostError);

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

// The status box: the status text as its label and, while the device has not answered for a
// while, a second line saying for how long ("no answer for 12 s") on a warning colour; while a
// lost link is being restored the second line names what ended it and since when ("READ_FAILED
// 12 s ago"). A click opens the line window (the callback); the right button opens the box's
// menu (`menu`).
class StatusBox : public ClickBox {
public:
    // The box's colour while nothing answers: amber, FLTK's red, green and blue bytes.
    static constexpr Fl_Color silentColour = 0xFFC00000;

    using ClickBox::ClickBox;
    // The second line; "" for none.
    const char* note() const { return noteText.data(); }
    // Shows the silence of `seconds` whole seconds; a negative number: none.
    void showSilence(std::int64_t seconds);
    // Shows that the link was lost `seconds` ago by `lostError` (Session::linkLostError) and is
    // being restored.
    void showLinkLost(std::int64_t seconds, std::uint8_t lostError);
    // Shows that another unit answered, whose values are not logged.
    void showOtherUnit();
    // Shows why the port could not be opened ("host name not found").
    void showCause(const char* cause);
    void draw() override;
    int handle(int event) override;

    // Opened by the right mouse button; none: the right button clicks as the left one.
    std::function<void()> menu;

private:
    enum class Note : std::uint8_t { None, Silence, LinkLost, OtherUnit, Cause };
    std::array<char, 40> noteText{};
    Note shownNote = Note::None;
    std::int64_t shownSeconds = -1;
    const char* shownReason = ""; // what ended the link, for Note::LinkLost
    const char* noteReason = "";  // the reason the note shows
    Fl_Color usualColour = FL_BACKGROUND_COLOR;

    void showNote(Note note, std::int64_t seconds);
};

class Connection : public Fl_Group {
public:
    static constexpr std::size_t textSize = polling::Session::textSize;

    polling::Session& session;

    PortChoice* portInput = nullptr; // typed, or chosen from the ports present
    Fl_Button* connectButton = nullptr;
    Fl_Button* disconnectButton = nullptr;
    StatusBox* statusBox = nullptr;
    Fl_Check_Button* autoButton = nullptr;
    Fl_Input* addressInput = nullptr;
    std::array<Fl_Box*, 3> textBoxes{};
    // Told when a choice the settings keep may have changed: the port text typed or picked,
    // the address typed, "auto" or "Reconnect by itself" clicked, the port opened by Connect,
    // and the port closed again (the fields are then the user's once more).
    std::function<void()> choicesChanged;

    Connection(int x, int y, int w, int h, const char* portName, const char* label,
               polling::Session& shown)
        : Fl_Group(0, 0, 790, 130, label), session(shown) {
        portInput = new PortChoice(10, 10, 120, 50);
        portInput->value(portName);
        // Enter in the port field connects, as the Connect button does.
        portInput->input()->when(FL_WHEN_ENTER_KEY_ALWAYS);
        portInput->input()->callback(enterCallback, this);
        connectButton = new Fl_Button(140, 10, 100, 50, "Connect");
        connectButton->callback(connectCallback, this);
        disconnectButton = new Fl_Button(250, 10, 100, 50, "Disconnect");
        disconnectButton->callback(disconnectCallback, this);
        disconnectButton->deactivate();
        statusBox = new StatusBox(360, 10, 290, 50);
        statusBox->box(FL_DOWN_BOX);
        autoButton = new Fl_Check_Button(660, 10, 60, 50, "auto");
        autoButton->callback(autoCallback, this);
        autoButton->value(1);
        addressInput = new Fl_Input(730, 10, 50, 50);
        addressInput->value("00");
        addressInput->deactivate();
        addressInput->when(FL_WHEN_CHANGED);
        addressInput->callback(
            [](Fl_Widget*, void* self) { static_cast<Connection*>(self)->tell(); }, this);
        portInput->edited = [this] { tell(); };
        for (int i = 0; i < 3; ++i) {
            textBoxes[i] = new Fl_Box(10 + 260 * i, 70, 250, 50);
            textBoxes[i]->box(FL_DOWN_BOX);
            textBoxes[i]->label(shownTexts[i].data());
        }
        box(FL_UP_BOX);
        end();
        showStatus();
        session.portClosed = [this] { showPortState(); };
        statusBox->menu = [this] { openStatusMenu(); };
        Fl_Group::resize(x, y, w, h);
    }

    ~Connection() override { session.portClosed = nullptr; }

    // Reconnect by itself, as the status box's menu sets it.
    void reconnectByItself(bool on) {
        session.reconnect = on;
        tell();
    }
    bool reconnectsByItself() const { return session.reconnect; }

    // The status box's menu: "Reconnect by itself" (a check item) and the line window.
    void openStatusMenu() {
        Fl_Menu_Item items[] = {
            {"Reconnect by itself", 0, nullptr, nullptr,
             FL_MENU_TOGGLE | (session.reconnect ? FL_MENU_VALUE : 0), 0, 0, 0, 0},
            {"Line window", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
            {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        };
        const Fl_Menu_Item* chosen = items->popup(Fl::event_x(), Fl::event_y());
        if (chosen == &items[0]) {
            reconnectByItself(!session.reconnect);
        } else if (chosen == &items[1]) {
            statusBox->do_callback();
        }
    }

    // The widgets after the port has been closed (Disconnect, or a failure seen by the link).
    void showPortState() {
        connectButton->activate();
        disconnectButton->deactivate();
        portInput->menubutton()->activate();
        showStatus();
        autoButton->activate();
        if (autoButton->value() == 0) {
            addressInput->activate();
        }
        tell();
    }

    void connect() {
        const bool opened =
            session.connect(portInput->value(), addressInput->value(), autoButton->value() != 0);
        showStatus(); // on failure the status box goes on showing the error
        if (opened) {
            connectButton->deactivate();
            disconnectButton->activate();
            portInput->menubutton()->deactivate(); // no port list while connected
            showAddress();
            addressInput->deactivate();
            autoButton->deactivate();
            tell();
        }
    }

    void disconnect() {
        session.disconnect();
        showPortState();
    }

    // After each pass: the texts, the address and the end of the address search as the pass
    // changed them.
    void showPass() {
        const polling::SchedulerStep& step = session.lastStep;
        for (std::size_t i = 0; i < step.textChanged.size(); ++i) {
            if (step.textChanged[i]) {
                showText(i);
            }
        }
        if (step.addressChanged) {
            showAddress();
        }
        if (step.searchOver) {
            searchUnticked = searchUnticked || autoButton->value() != 0;
            autoButton->value(0);
        }
        // A lost link being restored, another unit found, or the port's open ended shows in the
        // status's text; the buttons stay as they are until Disconnect.
        const polling::SessionState state = session.state();
        if (state != shownState && (isLinkLost(state) || isLinkLost(shownState) ||
                                    shownState == polling::SessionState::Opening)) {
            showStatus();
            statusBox->redraw();
        }
        shownState = state;
    }

    // After each pass at `now` (monotonic µs): how long nothing has answered, once that is
    // longer than the session's silenceShownAfter; cleared by the next answer and offline.
    void showSilence(std::int64_t now) {
        if (showCause()) {
            return;
        }
        if (session.state() == polling::SessionState::Reconnecting) {
            statusBox->showLinkLost(session.linkLostFor(now) / 1000000, session.linkLostError());
            return;
        }
        if (session.state() == polling::SessionState::OtherUnit) {
            statusBox->showOtherUnit();
            return;
        }
        const std::int64_t silent = session.unansweredFor(now);
        statusBox->showSilence(silent >= polling::Session::silenceShownAfter ? silent / 1000000
                                                                             : -1);
    }

    const char* text(int i) const { return session.text(static_cast<std::size_t>(i)); }

    // "auto" as the user ticked it: on after a search that found the device and switched the
    // button off, until the user clicks the button again. The settings keep this, so that the
    // next start searches again for a unit that may sit at another address.
    bool autoChosen() const { return autoButton->value() != 0 || searchUnticked; }

private:
    std::array<std::array<char, 2 * textSize>, 3> shownTexts{}; // texts as the boxes show them
    std::array<char, 4> addressText{};
    polling::SessionState shownState = polling::SessionState::Offline;
    bool searchUnticked = false; // the search, not the user, switched "auto" off

    void tell() {
        if (choicesChanged) {
            choicesChanged();
        }
    }

    static bool isLinkLost(polling::SessionState state) {
        return state == polling::SessionState::Reconnecting ||
               state == polling::SessionState::OtherUnit;
    }

    void showStatus() {
        shownState = session.state();
        statusBox->label(stateText(shownState, session.status, session.port().isOpen()));
        statusBox->showSilence(-1); // a new Connect, Disconnect or failure: no silence yet
        showCause();
    }

    // Why the port could not be opened, on the status's second line; false when not shown.
    bool showCause() {
        if (session.state() != polling::SessionState::Failed || session.statusCause[0] == '\0') {
            return false;
        }
        statusBox->showCause(session.statusCause);
        return true;
    }

    void showAddress() {
        std::snprintf(addressText.data(), addressText.size(), "%u",
                      unsigned{session.scheduler.address});
        addressInput->value(addressText.data());
    }

    void showText(std::size_t i) {
        toLiteralLabel(session.text(i), shownTexts[i].data(), shownTexts[i].size());
        textBoxes[i]->label(shownTexts[i].data());
        textBoxes[i]->redraw();
    }

    static void connectCallback(Fl_Widget*, void* data) {
        static_cast<Connection*>(data)->connect();
    }
    static void enterCallback(Fl_Widget*, void* data) {
        auto* self = static_cast<Connection*>(data);
        if (self->connectButton->active()) {
            self->connect();
        }
    }
    static void disconnectCallback(Fl_Widget*, void* data) {
        static_cast<Connection*>(data)->disconnect();
    }
    static void autoCallback(Fl_Widget*, void* data) {
        auto* self = static_cast<Connection*>(data);
        self->searchUnticked = false;
        if (self->autoButton->value() != 0) {
            self->addressInput->deactivate();
        } else {
            self->addressInput->activate();
        }
        self->tell();
    }
};

} // namespace quarn::gui
