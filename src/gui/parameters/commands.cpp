/*
 * Builds the Commands tab: four rows for CV mode, inverter control, inverter reset and EEPROM
 * write, each with a send button. The first two rows have an On/Off pair, and the CV row also has
 * a voltage spinner. A send press turns its row and the current switch and spinner state into a
 * request through polling::commandRequest and stores it in the shared StoredCommand. takeRequest
 * hands that request on, and paint hides every send button while the command waits.
 */
#include "commands.hpp"

#include <algorithm>

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include "gui/parameters/converters.hpp"
#include "polling/live_values.hpp"

namespace quarn::gui {

using polling::CommandChoice;
using polling::commandRequest;
using polling::DeviceCommand;
using protocol::Request;

namespace {

// commandOf casts a row number straight to DeviceCommand, so the rows must follow the enum's
// order.
static_assert(Commands::rowCount == polling::deviceCommandCount &&
              static_cast<std::uint8_t>(polling::DeviceCommand::Eeprom) == Commands::EepromRow);

constexpr const char* rowCaptions[Commands::rowCount] = {
    "CV Mode", "Inverter Control", "Reset Inverter", "Write Eeprom (attention!)"};
// The EEPROM row's longer caption gets twice the width.
constexpr int captionWidths[Commands::rowCount] = {130, 130, 130, 260};

#if FL_API_VERSION >= 10400
void makeCompact(Fl_Button* button) {
    button->compact(1);
}
#else
// FLTK 1.3 has no compact buttons: the two radio buttons simply stand side by side.
void makeCompact(Fl_Button*) {}
#endif

} // namespace

// Each pair is its own group because FLTK radio buttons release only their siblings; Off starts
// selected and On dimmed.
Commands::FlipButton::FlipButton(int x, int y) : Fl_Group(x, y, 100, 45) {
    onButton = new Fl_Button(x, y, 50, 45, "On");
    onButton->type(FL_RADIO_BUTTON);
    // Both colours come from the untouched default label colour, before any dimming.
    normalColour = onButton->labelcolor();
    dimmedColour = fl_inactive(normalColour);
    makeCompact(onButton);
    onButton->callback(onPressed, this);
    onButton->labelcolor(dimmedColour);
    offButton = new Fl_Button(x + 50, y, 50, 45, "Off");
    offButton->type(FL_RADIO_BUTTON);
    offButton->value(1);
    makeCompact(offButton);
    offButton->callback(offPressed, this);
    end();
}

// Only the label colours change here; FLTK already flips the radio values.
void Commands::FlipButton::onPressed(Fl_Widget*, void* data) {
    auto* flip = static_cast<FlipButton*>(data);
    flip->onButton->labelcolor(flip->normalColour);
    flip->offButton->labelcolor(flip->dimmedColour);
    flip->redraw();
}

void Commands::FlipButton::offPressed(Fl_Widget*, void* data) {
    auto* flip = static_cast<FlipButton*>(data);
    flip->onButton->labelcolor(flip->dimmedColour);
    flip->offButton->labelcolor(flip->normalColour);
    flip->redraw();
}

Commands::Commands(int x, int y, int w, int h, polling::StoredCommand& command_)
    : Fl_Group(x, y, w, h), command(command_) {
    // Column offsets: c1 = x+155, c2 = x+260, c3 = x+365, c4 = x+400.
    const int c0 = x + 20;
    const int c1 = c0 + 135;
    const int c2 = c1 + 105;
    const int c3 = c2 + 105;
    const int c4 = c3 + 35;
    const int rows[rowCount] = {y + 45, y + 90, y + 135, y + 180};

    for (std::size_t row = 0; row < rowCount; ++row) {
        captions[row] = new Fl_Box(c0, rows[row], captionWidths[row], 45, rowCaptions[row]);
        captions[row]->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    }
    cvModeSwitch = new FlipButton(c1, rows[CvModeRow]);
    inverterSwitch = new FlipButton(c1, rows[InverterRow]);

    voltageSpinner = new Fl_Spinner(c2, rows[CvModeRow], 100, 45);
    voltageSpinner->type(FL_FLOAT_INPUT);
    voltageSpinner->range(0.1, 6553.5);
    voltageSpinner->step(0.1);
    voltageSpinner->value(24.0);

    for (std::size_t row = 0; row < rowCount; ++row) {
        // Every send button shares one callback; sendPressed finds its row by the button's
        // position in the array.
        sendButtons[row] = new Fl_Button(c3, rows[row], 30, 45, "@+5>");
        sendButtons[row]->callback(sendPressed, this);
    }

    cvModeLamp = new Led({c4, y + 58, 98, 19}, {c4 + 5, y + 60, 65, 15}, {c4 + 75, y + 60, 15, 15},
                         polling::lampCaption(polling::Lamp::CvMode));
    relayLamp = new Led({c4, y + 103, 98, 19}, {c4 + 5, y + 105, 65, 15},
                        {c4 + 75, y + 105, 15, 15}, polling::lampCaption(polling::Lamp::RelayOn));
    // The captions must fit the 65 pixels before the lamp.
    cvModeLamp->labelBox->labelsize(11);
    relayLamp->labelBox->labelsize(11);
    end();
}

Request Commands::takeRequest() {
    // Repaints only after a non-empty request was taken, so the buttons' visibility follows the
    // command's waiting state.
    const Request taken = command.take();
    if (!taken.isEmpty()) {
        paint();
    }
    return taken;
}

void Commands::paint() {
    for (Fl_Button* button : sendButtons) {
        // While a command waits, all four send buttons are hidden, so no other command can be
        // stored over it.
        if (command.waiting()) {
            button->hide();
        } else {
            button->show();
        }
    }
}

Request Commands::commandOf(Row row) const {
    // A row of 4 or more, such as the result of a failed button lookup, gives an empty request.
    if (row >= rowCount) {
        return Request::empty();
    }
    // Rows other than CV mode take the inverter switch's state, and the spinner's shown value goes
    // with every row's choice.
    const CommandChoice choice{row == CvModeRow ? cvModeSwitch->isOn() : inverterSwitch->isOn(),
                               shownValue(*voltageSpinner)};
    return commandRequest(static_cast<DeviceCommand>(row), choice);
}

void Commands::sendPressed(Fl_Widget* button, void* data) {
    auto* commands = static_cast<Commands*>(data);
    const auto& buttons = commands->sendButtons;
    const auto row =
        static_cast<Row>(std::find(buttons.begin(), buttons.end(), button) - buttons.begin());
    // Storing the request and then painting hides the buttons at once if the command now waits.
    commands->command.store(commands->commandOf(row));
    commands->paint();
}

} // namespace quarn::gui
