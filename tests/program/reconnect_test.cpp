// The whole program while a lost link is restored: the status box says "RECONNECTING" with what
// ended the link and the time since, and keeps Disconnect at hand, the read-outs come back with
// the same unit, another unit is named and not polled until the right one is back, and the
// setting lives in the status box's menu and in the settings file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "gui/settings_store.hpp"
#include "gui/shell/connection.hpp"
#include "platform/uart.hpp"
#include "support/program.hpp"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

class ReconnectProgram : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        panel().reconnectByItself(true);
    }
    std::string note() { return panel().statusBox->note(); }
    bool amber() { return panel().statusBox->color() == gui::StatusBox::silentColour; }
    void unplug() { simulator::detach(portName); }
    void plugIn() { simulator::attach(portName, device); }
    bool buttonsConnected() {
        return panel().disconnectButton->active() && !panel().connectButton->active() &&
               !panel().portInput->menubutton()->active();
    }
};

TEST_F(ReconnectProgram, StatusBoxCountsTheOutageAndTheValuesComeBack) {
    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return displayFull(); }, 6'000'000));
    const std::string serial = text(2);

    unplug();
    ASSERT_TRUE(runUntil([this] { return status() == "RECONNECTING"; }, 1'000'000));
    EXPECT_EQ(note(), "READ_FAILED 0 s ago");
    EXPECT_TRUE(amber());
    EXPECT_TRUE(buttonsConnected()) << "Disconnect stays at hand, Connect is not offered";
    runFor(2'500'000);
    EXPECT_EQ(status(), "RECONNECTING");
    EXPECT_EQ(note(), "READ_FAILED 2 s ago");
    EXPECT_FALSE(allEntriesHoldValues()) << "the values of the lost link are gone";

    plugIn();
    ASSERT_TRUE(runUntil([this] { return status() == "CONNECTED"; }, 1'500'000))
        << "the port is tried once a second";
    EXPECT_TRUE(note().empty()) << note();
    EXPECT_FALSE(amber());
    EXPECT_TRUE(buttonsConnected());
    EXPECT_EQ(text(2), serial);
    EXPECT_STREQ(panel().textBoxes[2]->label(), serial.c_str());
    EXPECT_TRUE(runUntil([this] { return displayFull(); }, 6'000'000)) << "values again, no click";
}

TEST_F(ReconnectProgram, AnotherUnitIsNamedAndDisconnectEndsIt) {
    ASSERT_TRUE(connectAndIdentify());
    unplug();
    ASSERT_TRUE(runUntil([this] { return status() == "RECONNECTING"; }, 1'000'000));
    device.inverter().setText(3, "SN-ANOTHER-7");
    plugIn();
    ASSERT_TRUE(runUntil([this] { return status() == "OTHER UNIT"; }, 2'000'000));
    EXPECT_EQ(note(), "another unit: not logged");
    EXPECT_STREQ(panel().textBoxes[2]->label(), "SN-ANOTHER-7") << "the unit found is shown";
    EXPECT_TRUE(buttonsConnected());
    const std::uint64_t sent = window->lineLog.counters.sent;
    runFor(3'000'000);
    EXPECT_EQ(window->lineLog.counters.sent, sent) << "the other unit is not polled";

    disconnect();
    EXPECT_EQ(status(), "NOT_CONNECTED");
    EXPECT_TRUE(note().empty());
    EXPECT_TRUE(panel().connectButton->active());
    runFor(1000);
    EXPECT_EQ(connection().state(), polling::SessionState::Offline);
}

// The status box names what ended the link while it is restored; with the setting off it shows
// the failure as it always did.
TEST_F(ReconnectProgram, TheStatusKeepsWhatEndedTheLink) {
    struct Case {
        const char* name;
        bool reconnect;
        bool silence; // the device falls silent; else the port goes
        const char* status;
        const char* note; // 3 s after the status shows
    };
    const Case cases[] = {
        {"port gone", true, false, "RECONNECTING", "READ_FAILED 3 s ago"},
        {"no answer", true, true, "RECONNECTING", "no answer 3 s ago"},
        {"port gone, reconnect off", false, false, "READ_FAILED", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (panel().disconnectButton->active()) {
            disconnect();
        }
        plugIn();
        device.setFault(simulator::FaultSwitch{});
        panel().reconnectByItself(c.reconnect);
        ASSERT_TRUE(connectAndIdentify());
        runFor(1'000'000);
        if (c.silence) {
            device.setFault(simulator::FaultSwitch{.fault = simulator::Fault::NoAnswer});
        } else {
            unplug();
        }
        ASSERT_TRUE(runUntil([&] { return status() == c.status; }, 12'000'000)) << status();
        runFor(3'000'000);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(note(), c.note);
    }
    device.setFault(simulator::FaultSwitch{});
    plugIn();
}

// The plain text of the status box's second line while the link is restored.
TEST(LinkLostNote, NamesWhatEndedTheLinkAndSinceWhen) {
    const struct {
        std::uint8_t lostError;
        std::int64_t seconds;
        const char* note;
    } cases[] = {
        {platform::READ_FAILED, 12, "READ_FAILED 12 s ago"},
        {platform::WRITE_FAILED, 185, "WRITE_FAILED 3 min 5 s ago"},
        {protocol::noPortError, 7800, "no answer 2 h 10 min ago"},
    };
    for (const auto& c : cases) {
        std::array<char, 40> out{};
        gui::formatLinkLost(gui::linkLostReason(c.lostError), c.seconds, out.data(), out.size());
        EXPECT_STREQ(out.data(), c.note);
    }
}

// Another unit, then the right one back: polled and shown again without a click.
TEST_F(ReconnectProgram, TheRightUnitBackIsPolledAgainWithoutAClick) {
    ASSERT_TRUE(connectAndIdentify());
    const std::string serial = text(2);
    unplug();
    ASSERT_TRUE(runUntil([this] { return status() == "RECONNECTING"; }, 1'000'000));
    device.inverter().setText(3, "SN-ANOTHER-7");
    plugIn();
    ASSERT_TRUE(runUntil([this] { return status() == "OTHER UNIT"; }, 2'000'000));
    runFor(6'000'000);
    EXPECT_EQ(status(), "OTHER UNIT") << "still the other unit after a check";
    EXPECT_STREQ(panel().textBoxes[2]->label(), "SN-ANOTHER-7");
    device.inverter().setText(3, serial);
    ASSERT_TRUE(runUntil([this] { return status() == "CONNECTED"; }, 6'000'000));
    EXPECT_TRUE(note().empty()) << note();
    EXPECT_STREQ(panel().textBoxes[2]->label(), serial.c_str());
    EXPECT_TRUE(runUntil([this] { return displayFull(); }, 6'000'000)) << "values again";
}

TEST_F(ReconnectProgram, DisconnectWhileReconnectingEndsTheAttempts) {
    ASSERT_TRUE(connectAndIdentify());
    unplug();
    ASSERT_TRUE(runUntil([this] { return status() == "RECONNECTING"; }, 1'000'000));
    runFor(1'500'000);
    disconnect();
    EXPECT_EQ(status(), "NOT_CONNECTED");
    EXPECT_TRUE(note().empty());
    plugIn();
    const std::uint64_t sent = window->lineLog.counters.sent;
    runFor(3'000'000);
    EXPECT_EQ(window->lineLog.counters.sent, sent) << "nothing is opened after Disconnect";
    EXPECT_TRUE(panel().connectButton->active());
}

// The setting comes from the settings file (on when the file says nothing) and a change made
// in the status box's menu goes back into it.
TEST(ReconnectSetting, ComesFromTheSettingsFileAndGoesBackIntoIt) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const std::string folder =
        (fs::temp_directory_path() / ("ondrix-reconnect-" + std::to_string(getpid()))).string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    const struct {
        const char* file; // the entry in the file, "" for none
        bool on;
    } cases[] = {{"", true}, {"reconnect:0\n", false}, {"reconnect:1\n", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ofstream(folder + "/ondrix.prefs", std::ios::binary)
            << "; FLTK preferences file format 1.0\n; vendor: quarn\n; application: ondrix\n\n"
               "[.]\n\n"
            << c.file;
        auto store = gui::SettingsStore::inFolder(folder);
        auto window = std::make_unique<Program>("SIM1", store.get());
        window->longestWait = 0;
        EXPECT_EQ(window->session.reconnect, c.on);
        EXPECT_EQ(window->connection->reconnectsByItself(), c.on);
        window->connection->reconnectByItself(!c.on);
        window->noteSettings();
        EXPECT_EQ(gui::SettingsStore::inFolder(folder)->settings().reconnect, !c.on);
        window.reset();
    }
    fs::remove_all(folder);
}

} // namespace
