// The whole program over the simulated inverter: connecting, identification with the address
// search, the register cache filling up, disconnect and a device that hangs up.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "gui/settings_store.hpp"
#include "support/program.hpp"

using namespace quarn;
using namespace quarn::test;
using simulator::Fault;
using simulator::FaultSwitch;

namespace {

class Identification : public ProgramTest {};

class DeviceAtAddress7 : public ProgramTest {
protected:
    DeviceAtAddress7() : ProgramTest(simulator::Config{.address = 7}) {}
};

} // namespace

TEST_F(Identification, ConnectShowsTheThreeTextsAndFillsEveryCacheEntry) {
    ASSERT_TRUE(connectAndIdentify());
    EXPECT_EQ(status(), "CONNECTED");
    EXPECT_EQ(text(0), "Quarn Energy Systems");
    EXPECT_EQ(text(1), "QBI-5000 Battery Inverter");
    EXPECT_FALSE(text(2).empty());
    EXPECT_STREQ(panel().textBoxes[0]->label(), "Quarn Energy Systems");
    EXPECT_EQ(panel().autoButton->value(), 0); // the address search is over
    EXPECT_FALSE(panel().autoButton->active());
    EXPECT_EQ(connection().scheduler.address, 1);
    EXPECT_STREQ(panel().addressInput->value(), "1");

    // 35 exchanges of at most about 60 ms each.
    EXPECT_TRUE(runUntil([this] { return allEntriesHoldValues(); }, 4'000'000));
    EXPECT_EQ(window->registerCache[polling::DeviceTypeEntry].response.words[0],
              82); // a battery device
}

TEST_F(DeviceAtAddress7, AddressSearchFindsTheDeviceStartingFromZero) {
    ASSERT_TRUE(connectAndIdentify());
    EXPECT_EQ(connection().scheduler.address, 7);
    EXPECT_STREQ(panel().addressInput->value(), "7");
    EXPECT_EQ(text(0), "Quarn Energy Systems");
}

// The search switches "auto" off in the window once it found the unit; the settings keep what the
// user ticked, so that the next start searches again for a unit at another address. A click on
// the button after the search is the user's choice again.
TEST_F(DeviceAtAddress7, SettingsKeepAutoAsTickedAfterTheSearchFoundTheUnit) {
    namespace fs = std::filesystem;
    const std::string folder =
        (fs::temp_directory_path() / ("ondrix-auto-" + std::to_string(getpid()))).string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto saved = [&] { return gui::SettingsStore::inFolder(folder)->settings(); };
    auto store = gui::SettingsStore::inFolder(folder);
    window = std::make_unique<Program>(portName, store.get());
    window->longestWait = 0;
    ASSERT_EQ(panel().autoButton->value(), 1);

    ASSERT_TRUE(connectAndIdentify());
    disconnect();
    window->noteSettings();
    EXPECT_EQ(panel().autoButton->value(), 0) << "the window shows the search over";
    EXPECT_TRUE(saved().autoAddress);
    EXPECT_EQ(saved().address, "7");

    panel().autoButton->value(1); // the user ticks it and unticks it again
    panel().autoButton->do_callback();
    panel().autoButton->value(0);
    panel().autoButton->do_callback();
    window->noteSettings();
    EXPECT_FALSE(saved().autoAddress);

    // Without the search nothing switches "auto" on behind the user's back.
    panel().addressInput->value("7");
    ASSERT_TRUE(connectAndIdentify());
    disconnect();
    window->noteSettings();
    EXPECT_FALSE(saved().autoAddress);

    window.reset();
    store.reset();
    fs::remove_all(folder);
}

TEST_F(DeviceAtAddress7, WithoutTheSearchAWrongAddressNeverIdentifies) {
    panel().autoButton->value(0);
    panel().autoButton->do_callback();
    panel().addressInput->value("3");
    connect();
    EXPECT_FALSE(runUntil([this] { return identified(); }, 3'000'000));
    EXPECT_EQ(connection().scheduler.address, 3); // tried again and again at the typed address
    EXPECT_EQ(status(), "CONNECTED");
}

TEST_F(Identification, DisconnectBlanksTextsAndDropsEveryValue) {
    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return allEntriesHoldValues(); }, 4'000'000));
    int dropped = 0;
    window->registerCache[polling::AcCurrentScaleEntry].callback =
        [&](const protocol::Response& r) { dropped += r.isEmpty() ? 1 : 0; };
    disconnect();
    runFor(10'000);
    EXPECT_EQ(status(), "NOT_CONNECTED");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(text(i), "");
    }
    for (const polling::CacheEntry& e : window->registerCache.entries) {
        EXPECT_FALSE(e.holdsValue());
    }
    EXPECT_EQ(dropped, 1); // once, not in every offline pass
    EXPECT_EQ(window->previousSlot, gui::clientCount);
}

TEST_F(Identification, DisconnectDuringIdentificationClearsTextsAlreadyRead) {
    connect();
    ASSERT_TRUE(runUntil([this] { return !text(0).empty(); }, 1'000'000));
    disconnect();
    runFor(1000);
    EXPECT_EQ(text(0), "");
    EXPECT_EQ(connection().scheduler.phase, polling::Phase::Offline);
}

TEST_F(Identification, HangUpShowsReadFailedAndConnectWorksAgain) {
    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return allEntriesHoldValues(); }, 4'000'000));
    device.setFault(FaultSwitch{.fault = Fault::HangUp});
    ASSERT_TRUE(runUntil([this] { return status() == "READ_FAILED"; }, 2'000'000));
    runFor(1000);
    for (const polling::CacheEntry& e : window->registerCache.entries) {
        EXPECT_FALSE(e.holdsValue());
    }
    EXPECT_EQ(text(0), "");
    EXPECT_TRUE(panel().connectButton->active());
    EXPECT_FALSE(panel().disconnectButton->active());

    device.setFault(FaultSwitch{});
    ASSERT_TRUE(connectAndIdentify());
    EXPECT_EQ(status(), "CONNECTED");
    EXPECT_TRUE(runUntil([this] { return allEntriesHoldValues(); }, 4'000'000));
}

TEST_F(Identification, MissingPortShowsTheErrorAndConnectAgainReplacesIt) {
    connect("SIM9");
    EXPECT_EQ(status(), "COULD_NOT_OPEN_DEVICE");
    runFor(1000);
    EXPECT_EQ(connection().scheduler.phase, polling::Phase::Offline);
    connect();
    EXPECT_EQ(status(), "CONNECTED");
}

TEST_F(Identification, WrongAnswerDuringIdentificationStepsTheAddressByOne) {
    // The device's first answer comes from another address: with the search on, the address
    // steps on by one and register index 0 is asked for there. The rest of the wrong answer is
    // dropped and moves nothing.
    std::vector<std::vector<std::uint8_t>> frames;
    device.setFrameLog([&](const simulator::FrameEvent& e) {
        if (e.kind == simulator::FrameKind::OtherAddress) {
            frames.emplace_back(e.bytes.begin(), e.bytes.end());
        }
    });
    device.setFault(FaultSwitch{.fault = Fault::WrongAddress, .count = 1});
    panel().addressInput->value("1");
    connect();
    ASSERT_TRUE(runUntil([this] { return connection().scheduler.address == 2; }, 500'000));
    EXPECT_STREQ(panel().addressInput->value(), "2");
    ASSERT_TRUE(runUntil([&] { return !frames.empty(); }, 3'000'000));
    const std::vector<std::uint8_t> readText1 = {0x03, 0x9C, 0x44, 0x00, 0x10};
    EXPECT_EQ(frames[0][0], 2);
    EXPECT_TRUE(std::equal(readText1.begin(), readText1.end(), frames[0].begin() + 1));
    EXPECT_FALSE(identified());
}

TEST_F(Identification, FailureAfterTheFirstTextStillEndsWithEachTextInItsBox) {
    // Skip the answer to text 1, fail the request for text 2: text 2 is asked again and every
    // box still ends up with its own register's text.
    device.setFault(FaultSwitch{.fault = Fault::NoAnswer, .skip = 1, .count = 1});
    ASSERT_TRUE(connectAndIdentify());
    EXPECT_EQ(text(0), "Quarn Energy Systems");
    EXPECT_EQ(text(1), "QBI-5000 Battery Inverter");
    EXPECT_NE(text(2), text(0));
    EXPECT_EQ(connection().scheduler.address, 1); // a missing answer after text 1 does not step it
}
