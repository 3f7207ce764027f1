// The program's shortcuts reach it whatever text field has the keyboard focus: the keys go in
// through FLTK's own event handling (Fl::handle), as the window system delivers them.
#include <gtest/gtest.h>

#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Input_.H>

#include "support/program.hpp"

using namespace quarn;

namespace {

class Shortcuts : public test::ProgramTest {
protected:
    // Ctrl + `letter` into the main window, with the text a terminal would give (Ctrl+L is a
    // form feed, Ctrl+P 0x10). True when someone took the key.
    bool pressCtrl(char letter) {
        static char text[2] = {};
        text[0] = static_cast<char>(letter - 'a' + 1);
        Fl::e_keysym = letter;
        Fl::e_state = FL_CTRL;
        Fl::e_text = text;
        Fl::e_length = 1;
        const bool taken = Fl::handle(FL_KEYBOARD, window.get()) != 0;
        Fl::e_state = 0;
        Fl::e_keysym = 0;
        return taken;
    }
    static std::string textOf(const Fl_Widget* field) {
        return static_cast<const Fl_Input_*>(field)->value();
    }
    Fl_Window* opened(char letter) {
        switch (letter) {
        case 'l':
            return window->lineWindow;
        case 'r':
            return window->reportWindow;
        default:
            return window->parameterSetWindow;
        }
    }
    enum class Field { Port, Address, Editor };
    Fl_Widget* fieldOf(Field field) {
        switch (field) {
        case Field::Port:
            return panel().portInput->input();
        case Field::Address:
            return panel().addressInput;
        case Field::Editor: // the text inside the first battery editor's spinner
            return window->battery->singles[0]->editor->spinner->child(0);
        }
        return nullptr;
    }
};

} // namespace

TEST_F(Shortcuts, CtrlLAndCtrlPOpenTheirWindowsWhicheverTextFieldHasTheFocus) {
    struct Case {
        const char* name;
        char letter;
        bool connected;
        Field field;
        bool opens; // Ctrl+P opens the parameter set only while a device tab is shown
    };
    const Case cases[] = {
        {"Ctrl+L in the port field at start", 'l', false, Field::Port, true},
        {"Ctrl+L in the address field", 'l', false, Field::Address, true},
        {"Ctrl+P in the address field, no device tab", 'p', false, Field::Address, false},
        {"Ctrl+R in the port field at start", 'r', false, Field::Port, true},
        {"Ctrl+L in the port field while connected", 'l', true, Field::Port, true},
        {"Ctrl+P in the port field while connected", 'p', true, Field::Port, true},
        {"Ctrl+L in a device editor", 'l', true, Field::Editor, true},
        {"Ctrl+P in a device editor", 'p', true, Field::Editor, true},
        {"Ctrl+R in a device editor", 'r', true, Field::Editor, true},
    };
    panel().autoButton->value(0);
    panel().autoButton->do_callback(); // the address field takes the focus only with "auto" off
    panel().addressInput->value("1");
    for (const Case& c : cases) {
        if (c.connected && !identified()) {
            ASSERT_TRUE(connectAndIdentify());
            ASSERT_TRUE(runUntil([this] { return displayFull(); }, 10'000'000));
            window->tabs->value(window->tabGroups[gui::BatteryTab]); // the device tab on show
        }
        Fl_Widget* field = fieldOf(c.field);
        ASSERT_TRUE(field->active()) << c.name;
        Fl::focus(field);
        ASSERT_EQ(Fl::focus(), field) << c.name;
        const std::string before = textOf(field);
        if (Fl_Window* open = opened(c.letter)) {
            open->hide();
        }

        const bool taken = pressCtrl(c.letter);
        EXPECT_EQ(textOf(field), before) << c.name << ": the key went into the text";
        Fl_Window* open = opened(c.letter);
        if (c.opens) {
            EXPECT_TRUE(taken) << c.name;
            ASSERT_NE(open, nullptr) << c.name;
            EXPECT_TRUE(open->shown()) << c.name;
        } else {
            EXPECT_TRUE(open == nullptr || !open->shown()) << c.name;
        }
        pass();
    }
    EXPECT_STREQ(panel().portInput->value(), portName);
}
