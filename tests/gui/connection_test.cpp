// The connection panel's widgets and callbacks, with the real serial port on a pseudo-terminal,
// and with the network port opening.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "gui/label_text.hpp"
#include "gui/shell/connection.hpp"
#include "inverter/address.hpp"
#include "platform/port.hpp"
#include "platform/uart.hpp"
#include "support/pseudo_terminal.hpp"

using namespace quarn::gui;
using quarn::polling::parseAddress;
using quarn::polling::Phase;
using quarn::test::PseudoTerminal;
using Panel = Connection;
using Session = quarn::polling::Session;

TEST(Address, TypedTextsGiveTheirAddress) {
    struct Case {
        const char* text;
        int address;
    };
    const Case cases[] = {
        {"7", 7},
        {"007", 7},
        {"150", 100},
        {"100", 100},
        {"101", 100},
        {"12a", 0},
        {"", 0},
        {" 5", 0},
        {"-1", 0},
        {"5 ", 0},
        {"0", 0},
        {"00", 0},
        {"99", 99},
        {"255", 100},
        {"256", 100},
        {"x", 0},
        {"99999999999999999999999999999999999999999999", 100},
        {"00000000000000000000000000000000000000000042", 42},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseAddress(c.text), c.address) << '"' << c.text << '"';
    }
    EXPECT_EQ(parseAddress(nullptr), 0);
}

TEST(LabelText, DeviceTextsShowLiterally) {
    struct Case {
        const char* text;
        const char* label;
    };
    const Case cases[] = {
        {"INVERTER 5000", "INVERTER 5000"},
        {"@->", "@@->"},
        {"a@b@", "a@@b@@"},
        {"&Save", "&Save"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[65];
        toLiteralLabel(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.label);
    }
    char small[4];
    toLiteralLabel("ab@c", small, sizeof small);
    EXPECT_STREQ(small, "ab"); // a doubled '@' is never split
}

TEST(LabelText, PortNamesShowLiterallyInMenus) {
    // A menu reads '&' as a shortcut mark as well, a label does not.
    const std::pair<const char*, const char*> cases[] = {
        {"COM3", "COM3"}, {"/tmp/a@b", "/tmp/a@@b"}, {"R&D port", "R&&D port"}, {"@&", "@@&&"}};
    for (const auto& [text, menu] : cases) {
        EXPECT_EQ(literalMenuText(text), menu) << text;
    }
}

namespace {

class ConnectionPanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (xvfb-run)";
        window = std::make_unique<Fl_Window>(700, 200);
        session = std::make_unique<Session>(quarn::platform::portsOf<quarn::platform::Uart>(), 5);
        panel = new Panel(10, 10, 680, 130, "COM1", nullptr, *session);
        window->end();
        window->show();
    }
    std::string status() const { return panel->statusBox->label(); }
    void connectTo(const std::string& port) {
        panel->portInput->value(port.c_str());
        panel->connectButton->do_callback();
    }

    // One pass of the session at `now`; the panel shows what it changed.
    quarn::polling::ScheduleResult pass(std::int64_t now) {
        quarn::polling::ScheduleResult result;
        session->pass(now, now, [&](const quarn::polling::Pass& p) {
            result = p.result;
            panel->showPass();
        });
        return result;
    }

    std::unique_ptr<Session> session; // owns the port; outlives the panel that shows it
    std::unique_ptr<Fl_Window> window;
    Panel* panel = nullptr; // owned by the window
};

} // namespace

TEST_F(ConnectionPanel, StartsNotConnectedWithAutoAddress) {
    EXPECT_EQ(status(), "NOT_CONNECTED");
    EXPECT_STREQ(panel->portInput->value(), "COM1");
    EXPECT_TRUE(panel->connectButton->active());
    EXPECT_FALSE(panel->disconnectButton->active());
    EXPECT_EQ(panel->autoButton->value(), 1);
    EXPECT_FALSE(panel->addressInput->active());
    EXPECT_STREQ(panel->addressInput->value(), "00");
    EXPECT_EQ(session->scheduler.phase, Phase::Offline);
    // Built at 790 wide and scaled into the rectangle it was given.
    EXPECT_EQ(panel->x(), 10);
    EXPECT_EQ(panel->w(), 680);
    EXPECT_LT(panel->addressInput->x() + panel->addressInput->w(), 10 + 680 + 1);
}

TEST_F(ConnectionPanel, MissingPortShowsTheErrorAndStaysOffline) {
    connectTo("/dev/ondrix-no-such-port");
    EXPECT_EQ(status(), "COULD_NOT_OPEN_DEVICE");
    EXPECT_TRUE(panel->connectButton->active());
    EXPECT_FALSE(panel->disconnectButton->active());
    EXPECT_FALSE(session->port().isOpen());
    EXPECT_EQ(session->port().error, 10);
    EXPECT_EQ(session->scheduler.phase, Phase::Offline);

    // A second attempt replaces the error shown.
    PseudoTerminal pty;
    connectTo(pty.name);
    EXPECT_EQ(status(), "CONNECTED");
}

TEST_F(ConnectionPanel, ConnectStartsIdentificationAndDisconnectRestores) {
    PseudoTerminal pty;
    panel->autoButton->value(0);
    panel->autoButton->do_callback();
    EXPECT_TRUE(panel->addressInput->active());
    panel->addressInput->value("007");
    connectTo(pty.name);

    EXPECT_EQ(status(), "CONNECTED");
    EXPECT_FALSE(panel->connectButton->active());
    EXPECT_TRUE(panel->disconnectButton->active());
    EXPECT_FALSE(panel->autoButton->active());
    EXPECT_FALSE(panel->addressInput->active());
    EXPECT_STREQ(panel->addressInput->value(), "7");
    EXPECT_EQ(session->scheduler.address, 7);
    EXPECT_EQ(session->scheduler.phase, Phase::Text1);
    EXPECT_EQ(session->scheduler.link.transmitRequest, quarn::protocol::Request::read(0));

    panel->disconnectButton->do_callback();
    EXPECT_EQ(status(), "NOT_CONNECTED");
    EXPECT_FALSE(session->port().isOpen());
    EXPECT_TRUE(panel->connectButton->active());
    EXPECT_FALSE(panel->disconnectButton->active());
    EXPECT_TRUE(panel->autoButton->active());
    EXPECT_TRUE(panel->addressInput->active()); // auto is off
}

TEST_F(ConnectionPanel, DisconnectWithAutoOnKeepsTheAddressInputInactive) {
    PseudoTerminal pty;
    connectTo(pty.name);
    EXPECT_STREQ(panel->addressInput->value(), "0");
    panel->disconnectButton->do_callback();
    EXPECT_TRUE(panel->autoButton->active());
    EXPECT_FALSE(panel->addressInput->active());
}

TEST_F(ConnectionPanel, HungUpPortIsShownByTheLink) {
    PseudoTerminal pty;
    connectTo(pty.name);
    pty.closeMaster();
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
        failed = pass(1'000'000 + i * 200).slot == 5 && !session->port().isOpen();
    }
    EXPECT_EQ(status(), "READ_FAILED");
    EXPECT_TRUE(panel->connectButton->active());
    EXPECT_FALSE(panel->disconnectButton->active());
    // The next pass finds the link inactive and goes offline.
    pass(2'000'000);
    EXPECT_EQ(session->scheduler.phase, Phase::Offline);
}

TEST_F(ConnectionPanel, TheSessionsDestructionClosesThePort) {
    PseudoTerminal pty;
    connectTo(pty.name);
    const int fd = static_cast<quarn::platform::Uart&>(session->port()).handle;
    window.reset(); // the panel only shows the session
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    session.reset();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

namespace {

// A host name lookup in place of the system's that finds no host, once the test lets it answer.
std::atomic<bool> lookupMayAnswer{false};
quarn::platform::HostAddresses lookUpWhenLet(const quarn::platform::NetworkAddress&) {
    lookupMayAnswer.wait(false);
    quarn::platform::HostAddresses none;
    none.problem = "host name not found";
    return none;
}

// The program's port with that lookup.
struct GatedLookupPort : quarn::platform::Port {
    static GatedLookupPort open(std::string_view name, std::uint8_t baud, std::uint8_t parity,
                                std::uint8_t dataBits, std::uint8_t stopBits) {
        GatedLookupPort port;
        static_cast<quarn::platform::Port&>(port) =
            quarn::platform::Port::open(name, baud, parity, dataBits, stopBits, lookUpWhenLet);
        return port;
    }
};

// A key pressed in the panel's window, as the window system delivers it.
void pressKey(Fl_Window* window, int key) {
    static char text[] = "\r";
    Fl::e_keysym = key;
    Fl::e_state = 0;
    Fl::e_text = text;
    Fl::e_length = 1;
    Fl::handle(FL_KEYBOARD, window);
    Fl::e_keysym = 0;
}

} // namespace

TEST(NetworkConnectionPanel, ShowsConnectingThenWhyThePortCouldNotBeOpened) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (xvfb-run)";
    lookupMayAnswer = false;
    quarn::polling::Session session(quarn::platform::portsOf<GatedLookupPort>(), 5);
    Fl_Window window(700, 200);
    auto* panel = new Connection(10, 10, 680, 130, "", nullptr, session);
    window.end();
    const auto pass = [&](std::int64_t now) {
        session.pass(now, now, [&](const quarn::polling::Pass&) { panel->showPass(); });
        panel->showSilence(now);
    };

    // Connect returns while the host is being looked up: CONNECTING, Disconnect offered.
    panel->portInput->value("tcp://device-server.example:4001");
    panel->connectButton->do_callback();
    EXPECT_STREQ(panel->statusBox->label(), "CONNECTING");
    EXPECT_STREQ(panel->statusBox->note(), "");
    EXPECT_TRUE(panel->disconnectButton->active());
    pass(1'000'000);
    EXPECT_STREQ(panel->statusBox->label(), "CONNECTING");

    // The lookup answers: the port's error, and why on the second line.
    lookupMayAnswer = true;
    lookupMayAnswer.notify_all();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (std::int64_t now = 1'000'000; session.state() == quarn::polling::SessionState::Opening &&
                                       std::chrono::steady_clock::now() < limit;
         now += 20'000) {
        pass(now);
        std::this_thread::yield(); // the lookup's thread answers in real time
    }
    EXPECT_STREQ(panel->statusBox->label(), "COULD_NOT_OPEN_DEVICE");
    EXPECT_STREQ(panel->statusBox->note(), "host name not found");
    EXPECT_TRUE(panel->connectButton->active());
    EXPECT_FALSE(panel->disconnectButton->active());
    pass(5'000'000);
    EXPECT_STREQ(panel->statusBox->note(), "host name not found") << "kept by the next passes";

    // A malformed address is refused at once, saying what is wrong.
    panel->portInput->value("tcp://device-server.example:4001/");
    panel->connectButton->do_callback();
    EXPECT_STREQ(panel->statusBox->label(), "COULD_NOT_OPEN_DEVICE");
    EXPECT_STREQ(panel->statusBox->note(), "no path allowed after the address");

    panel->disconnectButton->do_callback();
    EXPECT_STREQ(panel->statusBox->label(), "NOT_CONNECTED");
    EXPECT_STREQ(panel->statusBox->note(), "");
}

// Enter in the port field connects as the Connect button does; while connected it does nothing.
TEST_F(ConnectionPanel, EnterInThePortFieldConnects) {
    PseudoTerminal pty;
    panel->portInput->value(pty.name.c_str());
    ASSERT_NE(panel->portInput->input()->take_focus(), 0);
    for (const int key : {FL_Enter, FL_KP_Enter}) {
        pressKey(window.get(), key);
        EXPECT_EQ(status(), "CONNECTED") << key;
        EXPECT_TRUE(session->port().isOpen()) << key;
        const int handle = static_cast<quarn::platform::Uart&>(session->port()).handle;
        pressKey(window.get(), key); // connected: the port stays as it is
        EXPECT_EQ(static_cast<quarn::platform::Uart&>(session->port()).handle, handle) << key;
        EXPECT_TRUE(panel->disconnectButton->active()) << key;
        panel->disconnectButton->do_callback();
        ASSERT_EQ(Fl::focus(), panel->portInput->input());
    }
}

// A long network address shows its start while the field is out of the keyboard's hands, and
// its tooltip holds the whole text; typing keeps the cursor's end in view.
TEST_F(ConnectionPanel, ThePortFieldShowsTheStartOfALongAddress) {
    const char* address = "tcp://inverter-north.plant.example:4001";
    Fl_Input* field = panel->portInput->input();
    panel->portInput->value(address);
    EXPECT_EQ(field->insert_position(), 0);
    ASSERT_NE(field->tooltip(), nullptr);
    EXPECT_STREQ(field->tooltip(), address);

    // Typed in the field, then the keyboard leaves it.
    ASSERT_NE(field->take_focus(), 0);
    field->value("");
    field->insert(address); // as typed: the cursor at the end
    EXPECT_EQ(field->insert_position(), static_cast<int>(std::strlen(address)));
    ASSERT_NE(panel->connectButton->take_focus(), 0);
    EXPECT_EQ(field->insert_position(), 0);
    EXPECT_STREQ(field->tooltip(), address);

    panel->portInput->value("");
    EXPECT_EQ(field->tooltip(), nullptr);
}
