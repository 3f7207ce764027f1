// The Commands tab: switches, spinner and send buttons store one command, which the polling
// cycle takes at the Commands slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <FL/Fl_Spinner.H>
#include <FL/Fl_Window.H>

#include "gui/parameters/commands.hpp"
#include "live_window.hpp"

using quarn::gui::Commands;
using quarn::protocol::Request;
using quarn::protocol::RequestType;

namespace {

// Each test gets a fresh 700x800 window holding one Commands panel, which stores into `command`.
class CommandsPanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (xvfb-run)";
        window = std::make_unique<Fl_Window>(700, 800);
        // The panel is created before `end()`, so the window adopts it as a child and owns it.
        // `panel` is only a borrowed pointer.
        panel = new Commands(15, 260, 670, 535, command);
        window->end();
        window->show();
    }
    // A click on one side of a switch: FLTK's radio behaviour, then the button's callback.
    static void press(Fl_Button* button) {
        // `setonly` turns this button on and the other side of its radio group off, as a click
        // would. Only then does the callback run, so it reads the new state.
        button->setonly();
        button->do_callback();
    }
    void send(Commands::Row row) { panel->sendButtons[row]->do_callback(); }
    // Counts the visible send buttons. The tests expect all of them or none, and return true only
    // when all are shown. Sending hides them, and `takeRequest` shows them again.
    bool buttonsShown() const {
        int shown = 0;
        for (const Fl_Button* button : panel->sendButtons) {
            shown += button->visible() ? 1 : 0;
        }
        EXPECT_TRUE(shown == 0 || shown == Commands::rowCount) << "all four or none";
        return shown == Commands::rowCount;
    }

    std::unique_ptr<Fl_Window> window;
    quarn::polling::StoredCommand command;
    Commands* panel = nullptr;
};

// Packs the register index into the low 16 bits and the value above it. For example, `write(55,
// 1)` is 55 | 1 << 16 = 65591.
Request write(std::uint16_t index, std::uint16_t value) {
    return Request(RequestType::Write, index | std::uint64_t{value} << 16);
}

} // namespace

TEST_F(CommandsPanel, StartsIdleWithBothSwitchesOff) {
    for (const Commands::FlipButton* flip : {panel->cvModeSwitch, panel->inverterSwitch}) {
        EXPECT_FALSE(flip->isOn());
        EXPECT_EQ(flip->offButton->value(), 1);
        EXPECT_EQ(flip->offButton->labelcolor(), flip->normalColour);
        EXPECT_EQ(flip->onButton->labelcolor(), flip->dimmedColour);
        EXPECT_NE(flip->normalColour, flip->dimmedColour);
        EXPECT_EQ(flip->onButton->type(), FL_RADIO_BUTTON);
        EXPECT_EQ(flip->offButton->type(), FL_RADIO_BUTTON);
        EXPECT_EQ(flip->offButton->x(), flip->onButton->x() + 50); // side by side
    }
    // The range 0.1 to 6553.5 volts maps to tenths from 1 to 65535, which fits 16 bits.
    EXPECT_DOUBLE_EQ(panel->voltageSpinner->value(), 24.0);
    EXPECT_DOUBLE_EQ(panel->voltageSpinner->minimum(), 0.1);
    EXPECT_DOUBLE_EQ(panel->voltageSpinner->maximum(), 6553.5);
    for (const quarn::gui::Led* lamp : {panel->cvModeLamp, panel->relayLamp}) {
        EXPECT_FALSE(lamp->known);
        EXPECT_TRUE(lamp->indicator->visible());
        EXPECT_EQ(lamp->indicator->color(), FL_GRAY);
    }
    EXPECT_STREQ(panel->cvModeLamp->labelBox->label(), "CV MODE");
    EXPECT_STREQ(panel->relayLamp->labelBox->label(), "RELAY ON");
    const char* captions[] = {"CV Mode", "Inverter Control", "Reset Inverter",
                              "Write Eeprom (attention!)"};
    for (std::size_t row = 0; row < Commands::rowCount; ++row) {
        EXPECT_STREQ(panel->captions[row]->label(), captions[row]);
        EXPECT_STREQ(panel->sendButtons[row]->label(), "@+5>");
        EXPECT_EQ(panel->sendButtons[row]->x(), 380);
        // Send buttons start at y 305, 45 pixels apart, so row 3 is at 440.
        EXPECT_EQ(panel->sendButtons[row]->y(), 305 + 45 * static_cast<int>(row));
    }
    EXPECT_TRUE(buttonsShown());
    EXPECT_TRUE(panel->takeRequest().isEmpty());
}

TEST_F(CommandsPanel, SwitchDimsTheSideNotChosen) {
    Commands::FlipButton& flip = *panel->inverterSwitch;
    press(flip.onButton);
    EXPECT_TRUE(flip.isOn());
    EXPECT_EQ(flip.offButton->value(), 0);
    EXPECT_EQ(flip.onButton->labelcolor(), flip.normalColour);
    EXPECT_EQ(flip.offButton->labelcolor(), flip.dimmedColour);
    press(flip.offButton);
    EXPECT_FALSE(flip.isOn());
    EXPECT_EQ(flip.onButton->labelcolor(), flip.dimmedColour);
    EXPECT_EQ(flip.offButton->labelcolor(), flip.normalColour);
    EXPECT_FALSE(panel->cvModeSwitch->isOn()); // the other switch is its own radio group
    // Choosing a side sends nothing.
    press(flip.onButton);
    EXPECT_TRUE(panel->takeRequest().isEmpty());
    EXPECT_TRUE(buttonsShown());
}

TEST_F(CommandsPanel, SendButtonsStoreTheirRowsCommand) {
    struct Case {
        bool cvOn;
        bool inverterOn;
        double volts;
        Commands::Row row;
        Request expected;
    };
    // With CV on, the CV row sends Command38 with the volts in tenths. With CV off it sends
    // Command39 with 0, whatever the voltage or inverter. The inverter row sends Command35 when
    // the inverter is on and Command34 when it is off. Reset writes 1 to index 55, and Eeprom
    // writes 1 to index 54.
    const Case cases[] = {
        {true, false, 24.0, Commands::CvModeRow, Request(RequestType::Command38, 240)},
        {true, false, 6553.5, Commands::CvModeRow, Request(RequestType::Command38, 65535)},
        {true, false, 0.1, Commands::CvModeRow, Request(RequestType::Command38, 1)},
        // 24.0 stepped down twice is 23.799999999999997, shown as 23.8.
        {true, false, 24.0 - 0.1 - 0.1, Commands::CvModeRow, Request(RequestType::Command38, 238)},
        {false, false, 24.0, Commands::CvModeRow, Request(RequestType::Command39, 0)},
        {false, true, 100.0, Commands::CvModeRow, Request(RequestType::Command39, 0)},
        {false, true, 24.0, Commands::InverterRow, Request(RequestType::Command35, 0)},
        {true, false, 24.0, Commands::InverterRow, Request(RequestType::Command34, 0)},
        {true, true, 24.0, Commands::ResetRow, write(55, 1)},
        {true, true, 24.0, Commands::EepromRow, write(54, 1)},
    };
    // After a send, the buttons stay hidden until the stored command is taken. A second take is
    // empty, so a command is handed out only once.
    for (const Case& c : cases) {
        press(c.cvOn ? panel->cvModeSwitch->onButton : panel->cvModeSwitch->offButton);
        press(c.inverterOn ? panel->inverterSwitch->onButton : panel->inverterSwitch->offButton);
        panel->voltageSpinner->value(c.volts);
        send(c.row);
        EXPECT_FALSE(buttonsShown()) << "row " << int{c.row};
        EXPECT_EQ(panel->takeRequest(), c.expected) << "row " << int{c.row} << ' ' << c.volts;
        EXPECT_TRUE(buttonsShown());
        EXPECT_TRUE(panel->takeRequest().isEmpty());
    }
}

// The set point is the value the spinner shows, truncated to tenths: arrow clicks add binary
// fractions (24.0 down twice is 23.799999999999997), a typed 23.87 is still 238.
TEST_F(CommandsPanel, VoltageIsTheShownValueTruncatedToTenths) {
    struct Case {
        double typed;
        int steps; // arrow clicks, up when positive
        std::uint16_t tenths;
    };
    const Case cases[] = {
        {24.0, 0, 240},   {24.0, -2, 238},     {24.0, -7, 233},      {24.0, 1, 241},
        {40.3, -1, 402},  {0.1, 5, 6},         {23.87, 0, 238},      {23.87, 1, 239},
        {23.87, -3, 235}, {6553.5, -1, 65534}, {6553.5, -25, 65510}, {0.15, 2, 3},
    };
    // The CV switch must be on, or the CV row sends Command39 instead of Command38.
    press(panel->cvModeSwitch->onButton);
    Fl_Spinner& spinner = *panel->voltageSpinner;
    // The up arrow is child 1 and the down arrow is child 2; the y order checks this.
    ASSERT_EQ(spinner.children(), 3); // the input, the up arrow, the down arrow
    ASSERT_LT(spinner.child(1)->y(), spinner.child(2)->y());
    for (const Case& c : cases) {
        spinner.value(c.typed);
        for (int i = 0; i < std::abs(c.steps); ++i) {
            // Each arrow callback moves the value by one tenth. For example, 0.15 up twice gives
            // 0.35, which sends 3 tenths. 6553.5 down 25 times gives 6551.0, which sends 65510.
            spinner.child(c.steps > 0 ? 1 : 2)->do_callback();
        }
        send(Commands::CvModeRow);
        EXPECT_EQ(panel->takeRequest(), Request(RequestType::Command38, c.tenths))
            << c.typed << " stepped " << c.steps;
    }
}

TEST_F(CommandsPanel, ResetThenEepromAreTwoWrites) {
    // Each stored command is taken before the next send, so the two writes come out in order.
    send(Commands::ResetRow);
    EXPECT_EQ(panel->takeRequest(), write(55, 1));
    send(Commands::EepromRow);
    EXPECT_EQ(panel->takeRequest(), write(54, 1));
    EXPECT_TRUE(panel->takeRequest().isEmpty());
}

TEST(CommandsInWindow, CommandWaitsWhileTheLinkIsDown) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (xvfb-run)";
    // A live window on "COM1", where the link stays down.
    auto window = std::make_unique<quarn::test::LiveWindow>("COM1");
    window->longestWait = 0; // the clock is virtual: no real waiting
    Commands& commands = *window->commands;
    // Reset is pressed, then 50 passes run with the virtual clock moved on by 100'000 after each.
    // The command stays stored, its button stays hidden, and no request is handed to the link.
    commands.sendButtons[Commands::ResetRow]->do_callback();
    for (int i = 0; i < 50; ++i) {
        window->pass();
        quarn::test::VirtualTime::advance(100'000);
    }
    EXPECT_EQ(commands.command.stored, write(55, 1));
    EXPECT_FALSE(commands.sendButtons[Commands::ResetRow]->visible());
    EXPECT_TRUE(window->pendingRequest.isEmpty());
}
