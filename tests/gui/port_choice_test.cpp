// The port field's drop-down, opened with the real mouse (xdotool) on the connection panel: it
// lists the ports present at each opening, choosing one fills the field, and it is not offered
// while connected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "gui/shell/connection.hpp"
#include "platform/serial_ports.hpp"
#include "platform/uart.hpp"
#include "support/pseudo_terminal.hpp"

using namespace quarn::gui;
using quarn::platform::SerialPort;
using quarn::test::PseudoTerminal;
using Panel = Connection;

namespace {

// What the drop-down showed while it was open.
struct Opened {
    bool shown = false;
    std::vector<std::string> labels;
    std::vector<bool> active;
};

class PortDropDown : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (xvfb-run)";
        ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "needs xdotool";
        window = std::make_unique<Fl_Window>(300, 500, 700, 200);
        panel = new Panel(10, 10, 680, 130, "COM1", nullptr, session);
        window->end();
        panel->portInput->lister([this] {
            ++listings;
            return present;
        });
        window->show();
        for (int i = 0; i < 20 || !window->visible(); ++i) {
            Fl::wait(0.02);
        }
    }

    // Clicks the drop-down button, notes what the open menu shows, then types `keys` into it.
    Opened clickDropDown(const std::string& keys) {
        Probe probe{panel->portInput, keys, {}};
        Fl::add_timeout(0.05, watchMenu, &probe);
        const Fl_Widget* button = panel->portInput->menubutton();
        const int x = window->x() + button->x() + button->w() / 2;
        const int y = window->y() + button->y() + button->h() / 2;
        const std::string click =
            "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
        EXPECT_EQ(std::system(click.c_str()), 0);
        while (!probe.done) {
            Fl::wait(0.05);
        }
        for (int i = 0; i < 5; ++i) {
            Fl::wait(0.02);
        }
        return probe.seen;
    }

    quarn::polling::Session session{quarn::platform::portsOf<quarn::platform::Uart>(), 5};
    std::unique_ptr<Fl_Window> window;
    Panel* panel = nullptr; // owned by the window
    std::vector<SerialPort> present;
    int listings = 0;

private:
    struct Probe {
        PortChoice* choice;
        std::string keys;
        Opened seen;
        int polls = 0;
        bool done = false;
    };

    // Runs inside the menu's own event loop once the menu holds the grab.
    static void watchMenu(void* data) {
        auto* probe = static_cast<Probe*>(data);
        if (Fl::grab() != nullptr) {
            probe->seen.shown = true;
            const Fl_Menu_Item* items = probe->choice->menubutton()->menu();
            for (int i = 0; items != nullptr && items[i].label() != nullptr; ++i) {
                probe->seen.labels.emplace_back(items[i].label());
                probe->seen.active.push_back(items[i].active() != 0);
            }
            const std::string press = "xdotool key " + probe->keys;
            EXPECT_EQ(std::system(press.c_str()), 0);
            probe->done = true;
        } else if (++probe->polls < 60) {
            Fl::repeat_timeout(0.05, watchMenu, data);
        } else {
            probe->done = true; // no menu within three seconds
        }
    }
};

using Labels = std::vector<std::string>;

} // namespace

TEST_F(PortDropDown, ListsThePortsPresentAtEachOpeningAndChoosingFillsTheField) {
    int askedEarly = 0;
    const PortChoice unopened(0, 0, 120, 50, [&askedEarly] {
        ++askedEarly;
        return std::vector<SerialPort>{};
    });
    EXPECT_EQ(askedEarly, 0) << "no port is asked anything before the list is opened";

    present = {{"/dev/ttyUSB0", "/dev/ttyUSB0"}};
    Opened first = clickDropDown("Escape");
    EXPECT_EQ(listings, 1);
    EXPECT_TRUE(first.shown);
    EXPECT_EQ(first.labels, Labels({"/dev/ttyUSB0"}));
    EXPECT_STREQ(panel->portInput->value(), "COM1") << "closing the menu changes nothing";

    // A by-id link appears and the USB adapter is gone: the next opening shows that. An '@'
    // in a device name is shown literally.
    present = {{"/dev/serial/by-id/usb-FTDI_A@1-if00-port0",
                "/dev/serial/by-id/usb-FTDI_A@1-if00-port0 -> /dev/ttyUSB1"},
               {"/dev/ttyACM0", "/dev/ttyACM0"},
               {"/dev/ttyS0", "/dev/ttyS0"}};
    const int before = listings;
    Opened second = clickDropDown("Down Return");
    EXPECT_EQ(listings, before + 1);
    EXPECT_TRUE(second.shown);
    EXPECT_EQ(second.labels, Labels({"/dev/serial/by-id/usb-FTDI_A@@1-if00-port0 -> /dev/ttyUSB1",
                                     "/dev/ttyACM0", "/dev/ttyS0"}));
    // The field gets the name, not the text shown beside it.
    EXPECT_STREQ(panel->portInput->value(), "/dev/serial/by-id/usb-FTDI_A@1-if00-port0");

    clickDropDown("Down Down Down Return");
    EXPECT_STREQ(panel->portInput->value(), "/dev/ttyS0");
    // Choosing the same entry again after typing fills the field again.
    panel->portInput->value("COM7");
    clickDropDown("Down Down Down Return");
    EXPECT_STREQ(panel->portInput->value(), "/dev/ttyS0");

    present.clear();
    Opened none = clickDropDown("Escape");
    EXPECT_TRUE(none.shown);
    EXPECT_EQ(none.labels, Labels({"(no serial ports found)"}));
    EXPECT_EQ(none.active, std::vector<bool>({false}));
}

TEST_F(PortDropDown, ChosenPortConnectsAndNoListIsOfferedWhileConnected) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.name.empty());
    present = {{"/dev/ttyS0", "/dev/ttyS0"}, {pty.name, pty.name}};
    clickDropDown("Down Down Return");
    ASSERT_EQ(panel->portInput->value(), pty.name);

    panel->connectButton->do_callback();
    EXPECT_STREQ(panel->statusBox->label(), "CONNECTED");
    EXPECT_FALSE(panel->portInput->menubutton()->active());
    const int before = listings;
    Opened whileConnected = clickDropDown("Escape");
    EXPECT_FALSE(whileConnected.shown);
    EXPECT_EQ(listings, before) << "nothing is listed while connected";
    EXPECT_EQ(panel->portInput->value(), pty.name);

    panel->disconnectButton->do_callback();
    EXPECT_TRUE(panel->portInput->menubutton()->active());
    EXPECT_TRUE(clickDropDown("Escape").shown);

    // The list is offered again when the link fails on its own, too.
    panel->connectButton->do_callback();
    ASSERT_STREQ(panel->statusBox->label(), "CONNECTED");
    pty.closeMaster();
    for (int i = 0; i < 200 && session.port().isOpen(); ++i) {
        session.pass(1'000'000 + i * 200, 0);
    }
    EXPECT_STREQ(panel->statusBox->label(), "READ_FAILED");
    EXPECT_TRUE(panel->portInput->menubutton()->active());
}
