#pragma once
// The "Commands" tab: inverter on or off, constant-voltage mode on (with a voltage) or off,
// reset, EEPROM write, and two lamps. A send button only stores its row's command, built below
// the window (inverter/commands.hpp), in the polling::StoredCommand, which the polling cycle's
// Commands slot takes; the panel paints it. The lamps follow the event registers, not the
// answers to the commands.

#include <array>
#include <cstdint>
#include <limits>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Spinner.H>

#include "gui/led.hpp"
#include "inverter/commands.hpp"
#include "polling/stored_command.hpp"
#include "protocol/request.hpp"

namespace quarn::gui {

using polling::tenthsOfVolt;

class Commands : public Fl_Group {
public:
    // An On/Off switch: two radio buttons that read as one segmented control. The selected
    // side has the normal label colour, the other one a dimmed one.
    class FlipButton : public Fl_Group {
    public:
        Fl_Button* onButton = nullptr;
        Fl_Button* offButton = nullptr;
        Fl_Color normalColour;
        Fl_Color dimmedColour;

        FlipButton(int x, int y); // starts with "Off" selected
        bool isOn() const { return onButton->value() != 0; }

    private:
        static void onPressed(Fl_Widget*, void* data);
        static void offPressed(Fl_Widget*, void* data);
    };

    // One row per command, in the order of polling::DeviceCommand.
    enum Row : std::uint8_t { CvModeRow, InverterRow, ResetRow, EepromRow, rowCount };

    std::array<Fl_Box*, rowCount> captions{};
    FlipButton* cvModeSwitch = nullptr;
    FlipButton* inverterSwitch = nullptr;
    Fl_Spinner* voltageSpinner = nullptr; // constant-voltage set point in volts
    std::array<Fl_Button*, rowCount> sendButtons{};
    Led* cvModeLamp = nullptr;
    Led* relayLamp = nullptr;
    polling::StoredCommand& command; // where the send buttons store their row's command

    // `command` outlives the panel.
    Commands(int x, int y, int w, int h, polling::StoredCommand& command);

    // Hands over the stored command, if any, and shows the send buttons again.
    protocol::Request takeRequest();
    // The send buttons follow the command: hidden while one waits.
    void paint();

    // The command of a row from the switches and the spinner as they stand.
    protocol::Request commandOf(Row row) const;

private:
    static void sendPressed(Fl_Widget* button, void* data);
};

} // namespace quarn::gui
