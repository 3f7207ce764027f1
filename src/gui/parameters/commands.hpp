#pragma once
// The "Commands" tab: inverter on or off, constant-voltage mode on (with a voltage) or off,
// reset, EEPROM write, and two lamps. A send button only stores its row's command in the
// polling::StoredCommand, which the polling cycle's Commands slot takes; the panel paints it. The
// lamps follow the event registers, not the answers to the commands.

#include <array>
#include <cstdint>
#include <limits>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Spinner.H>

#include "gui/led.hpp"
#include "polling/stored_command.hpp"
#include "protocol/request.hpp"

namespace quarn::gui {

// The commands the rows send.
protocol::Request cvModeCommand(bool on, double volts); // on: Command38 with tenths of a volt
protocol::Request inverterCommand(bool on);             // Command35 on, Command34 off
protocol::Request resetCommand();                       // write 1 to register index 55
protocol::Request eepromCommand();                      // write 1 to register index 54
// The voltage set point in tenths of a volt, truncated: 23.87 V is 238. The panel passes the
// spinner's value on its step grid, so 24.0 stepped down twice (23.799999999999997) is 238 too.
std::uint16_t tenthsOfVolt(double volts);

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
