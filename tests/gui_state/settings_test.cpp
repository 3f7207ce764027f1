/*
 * Checks how Settings is read from and written to a flat map of key to text. settingsFrom reads
 * the map, entriesOf writes it back, and an entry that fails its check leaves only its own field
 * at the default while the other entries are still taken. A window place is read whole or dropped,
 * and placeOnScreens then fits a kept place onto the current screens or refuses it. The tests also
 * pin strict number parsing, the list of remembered network ports and the network allowance.
 */
#include <gtest/gtest.h>

#include "gui/shell/settings.hpp"

using namespace quarn::polling;

namespace {

// Every scalar here differs from its default (address 7 against "00", refresh 9 against 2, auto
// and reconnect 0 against true, and so on), so a field that falls back to its default always shows
// up as a difference.
SettingsEntries goodEntries() {
    return {
        {"port", "/dev/ttyUSB1"},  {"address", "7"},         {"auto", "0"},
        {"refresh", "9"},          {"csv-interval", "2"},    {"scale", "1.5"},
        {"main.x", "40"},          {"main.y", "-20"},        {"folder.csv-log", "/home/tech/logs"},
        {"window.line.open", "1"}, {"window.line.x", "700"}, {"window.line.y", "30"},
        {"window.line.w", "500"},  {"window.line.h", "300"}, {"csv-per-day", "1"},
        {"reconnect", "0"},        {"csv-pc-time", "1"}};
}

} // namespace

TEST(Settings, NothingStoredGivesTheDefaults) {
    const Settings s = settingsFrom({});
    // Reading nothing must give exactly a default-constructed Settings, so the defaults live in
    // one place.
    EXPECT_EQ(s, Settings{});
    EXPECT_EQ(s.port, "COM1");
    EXPECT_EQ(s.address, "00");
    EXPECT_TRUE(s.autoAddress);
    EXPECT_EQ(s.refreshStep, 2);
    EXPECT_EQ(s.csvIntervalIndex, 0);
    EXPECT_FALSE(s.csvFilesPerDay);
    EXPECT_FALSE(s.csvPcTime);
    // A default value is left out of the map, while goodEntries shows that a set csv-pc-time of
    // "1" is written and read back.
    EXPECT_FALSE(entriesOf(s).contains("csv-pc-time")) << "the default is not written";
    EXPECT_FALSE(s.mainWindow.has_value());
    EXPECT_EQ(s.scale, 1.0);
    EXPECT_TRUE(s.reconnect) << "a lost link is restored unless the technician says otherwise";
}

TEST(Settings, EveryGoodEntryIsTakenAndWrittenBackTheSame) {
    const Settings s = settingsFrom(goodEntries());
    EXPECT_EQ(s.port, "/dev/ttyUSB1");
    EXPECT_EQ(s.address, "7");
    EXPECT_FALSE(s.autoAddress);
    EXPECT_FALSE(s.reconnect);
    EXPECT_EQ(s.refreshStep, 9);
    EXPECT_EQ(s.csvIntervalIndex, 2);
    EXPECT_TRUE(s.csvFilesPerDay);
    EXPECT_TRUE(s.csvPcTime);
    EXPECT_EQ(s.scale, 1.5);
    ASSERT_TRUE(s.mainWindow.has_value());
    EXPECT_EQ(s.mainWindow->x, 40);
    EXPECT_EQ(s.mainWindow->y, -20);
    EXPECT_EQ(s.folders.at("csv-log"), "/home/tech/logs");
    EXPECT_EQ(s.windows.at("line"), (WindowPlace{true, 700, 30, 500, 300}));
    // The written map must match the good map key for key and text for text, with no extra keys
    // and no different spelling such as "1.50".
    EXPECT_EQ(entriesOf(s), goodEntries());
    // Reading what was written gives back an equal Settings, which closes the round trip.
    EXPECT_EQ(settingsFrom(entriesOf(s)), s);
}

// 4/3 has no short decimal form, so equality after reading proves the text carries enough digits
// for an exact round trip, and the missing comma proves the decimal point does not follow the
// locale.
TEST(Settings, ScaleIsWrittenInTheCLocaleAndReadBackExactly) {
    Settings s;
    s.scale = 4.0 / 3.0;
    const SettingsEntries e = entriesOf(s);
    EXPECT_EQ(e.at("scale").find(','), std::string::npos);
    EXPECT_EQ(settingsFrom(e).scale, s.scale);
}

// One wrong entry falls back to its default; every other entry is still taken.
TEST(Settings, AWrongEntryKeepsItsDefaultAndTheRestIsTaken) {
    // The baseline is the good settings, so each case can expect exactly one field to change back
    // to its default.
    const Settings good = settingsFrom(goodEntries());
    const Settings defaults;
    struct Case {
        const char* key;
        const char* value;
        const char* what;
    } cases[] = {
        {"port", "", "empty port"},
        {"port", "COM\x01", "control character in the port"},
        {"address", "abc", "address not a number"},
        {"address", "1234", "address too long"},
        {"address", "-1", "negative address"},
        {"address", "+5", "signed address"},
        {"auto", "2", "auto out of range"},
        {"auto", "yes", "auto of the wrong kind"},
        {"reconnect", "2", "reconnect out of range"},
        {"reconnect", "off", "reconnect of the wrong kind"},
        {"refresh", "11", "refresh above the slider"},
        {"refresh", "-1", "refresh below the slider"},
        {"refresh", "2.5", "refresh not whole"},
        {"refresh", "9x", "refresh with a tail"},
        {"refresh", "99999999999999999999999", "refresh overflowing"},
        {"csv-interval", "4", "CSV interval beyond the list"},
        {"csv-interval", "", "CSV interval empty"},
        {"csv-per-day", "2", "files per day out of range"},
        {"csv-per-day", "on", "files per day of the wrong kind"},
        {"csv-pc-time", "yes", "PC time column of the wrong kind"},
        {"scale", "0.1", "scale too small"},
        {"scale", "7", "scale too large"},
        {"scale", "1,5", "scale in a comma locale"},
        {"scale", "nan", "scale not a number"},
        {"scale", "inf", "scale infinite"},
        {"main.x", "200000", "main window far off"},
        {"main.y", "top", "main window y of the wrong kind"},
    };
    // Each case breaks only one key of an otherwise good map and resets only the matching field in
    // the expected value.
    for (const Case& c : cases) {
        SettingsEntries e = goodEntries();
        e[c.key] = c.value;
        const Settings s = settingsFrom(e);
        Settings expected = good;
        const std::string key = c.key;
        if (key == "port") {
            expected.port = defaults.port;
        } else if (key == "address") {
            expected.address = defaults.address;
        } else if (key == "auto") {
            expected.autoAddress = defaults.autoAddress;
        } else if (key == "reconnect") {
            expected.reconnect = defaults.reconnect;
        } else if (key == "refresh") {
            expected.refreshStep = defaults.refreshStep;
        } else if (key == "csv-interval") {
            expected.csvIntervalIndex = defaults.csvIntervalIndex;
        } else if (key == "csv-per-day") {
            expected.csvFilesPerDay = defaults.csvFilesPerDay;
        } else if (key == "csv-pc-time") {
            expected.csvPcTime = defaults.csvPcTime;
        } else if (key == "scale") {
            expected.scale = defaults.scale;
        } else {
            // For main.x or main.y a bad value drops the whole main window place instead of
            // defaulting one coordinate.
            expected.mainWindow.reset(); // a place is taken whole or not at all
        }
        EXPECT_EQ(s, expected) << c.what;
    }
}

TEST(Settings, AWindowPlaceWithAWrongPartIsDroppedWhole) {
    for (const char* field : {"x", "y", "w", "h"}) {
        SettingsEntries e = goodEntries();
        // A zero width or height, or a coordinate of "x", removes the "line" place entirely.
        e[std::string("window.line.") + field] = field[0] == 'w' || field[0] == 'h' ? "0" : "x";
        EXPECT_EQ(settingsFrom(e).windows.count("line"), 0U) << field;
    }
    SettingsEntries e = goodEntries();
    // Without "open" the place is still read, with open false and its geometry kept.
    e.erase("window.line.open"); // "open" missing: known place, closed
    EXPECT_EQ(settingsFrom(e).windows.at("line"), (WindowPlace{false, 700, 30, 500, 300}));
}

// Keys that are unknown or badly formed, such as an empty or spaced folder name, an empty folder
// path or an empty window name, change nothing.
TEST(Settings, UnknownKeysAndBadNamesAreIgnored) {
    SettingsEntries e = goodEntries();
    e["something-else"] = "1";
    e["folder."] = "/tmp";
    e["folder.a b"] = "/tmp";
    e["folder.trend-data"] = "";
    e["window..x"] = "1";
    e["\xff\xfe"] = "\x01\x02";
    const Settings s = settingsFrom(e);
    EXPECT_EQ(s, settingsFrom(goodEntries()));
}

TEST(Settings, StrictNumbers) {
    // Both bounds are inclusive, and whitespace on either side or an empty text gives nullopt
    // instead of being trimmed.
    EXPECT_EQ(integerIn("10", 0, 10), 10);
    EXPECT_EQ(integerIn(" 1", 0, 10), std::nullopt);
    EXPECT_EQ(integerIn("1 ", 0, 10), std::nullopt);
    EXPECT_EQ(integerIn("", 0, 10), std::nullopt);
    EXPECT_EQ(decimalIn("0.5", 0.5, 3), 0.5);
    // Any value over the upper bound is refused, however small the excess, while exponent notation
    // such as "1e0" is accepted.
    EXPECT_EQ(decimalIn("3.0000001", 0.5, 3), std::nullopt);
    EXPECT_EQ(decimalIn("1e0", 0.5, 3), 1.0);
}

// A kept window place against the screens as they are now: one 1280 × 1024 screen with a task
// bar of 40 at the bottom, and a second 1920 × 1080 screen to its right, 100 higher.
TEST(WindowPlaces, AKeptPlaceIsKeptOnAScreenWithinItsSizeOrNotTaken) {
    // Each area is x, y, width and height. The first screen is 1024 − 40 = 984 high without its
    // task bar, and the second spans x 1280 to 3200 and y −100 to 980. For the right-edge case,
    // 3200 − 700 gives x 2500. For the task-bar case, 984 − 300 gives y 684. For the case across
    // both screens, 1280 − 500 gives x 780. A place whose corner lies on a screen but is larger
    // than it is cut to that screen's size and put at its corner.
    const ScreenArea screens[] = {{0, 0, 1280, 984}, {1280, -100, 1920, 1080}};
    struct Case {
        const char* name;
        WindowPlace kept;
        std::optional<WindowPlace> used;
    };
    const Case cases[] = {
        {"wholly on the first screen",
         {true, 100, 50, 600, 400},
         WindowPlace{true, 100, 50, 600, 400}},
        {"wholly on the second screen",
         {false, 1500, -80, 800, 600},
         WindowPlace{false, 1500, -80, 800, 600}},
        {"absurdly large: the screen's size, at its corner",
         {true, 0, 0, 100000, 100000},
         WindowPlace{true, 0, 0, 1280, 984}},
        {"absurdly large on the second screen",
         {true, 1300, 0, 34464, 34464},
         WindowPlace{true, 1280, -100, 1920, 1080}},
        {"hanging over the right edge: moved back",
         {true, 3000, 500, 700, 400},
         WindowPlace{true, 2500, 500, 700, 400}},
        {"hanging below the task bar: moved up",
         {true, 200, 900, 500, 300},
         WindowPlace{true, 200, 684, 500, 300}},
        {"corner on the first screen, body across both: moved onto the first",
         {true, 1200, 100, 500, 300},
         WindowPlace{true, 780, 100, 500, 300}},
        {"corner above the second screen's top, on no screen", {true, 1500, -200, 400, 300}, {}},
        {"far away", {true, 100000, 100000, 400, 300}, {}},
        {"left of every screen", {true, -600, 100, 500, 300}, {}},
        {"corner in the first screen's task bar", {true, 100, 990, 400, 300}, {}},
        {"too small to be a window", {true, 100, 100, 20, 10}, {}},
        {"no size at all", {true, 100, 100, 0, 0}, {}},
        {"negative size", {true, 100, 100, -500, 300}, {}},
        {"at the far corner of int", {true, 2147483600, 2147483600, 500, 300}, {}},
        {"the smallest window, kept",
         {true, 10, 10, smallestWindowWidth, smallestWindowHeight},
         WindowPlace{true, 10, 10, smallestWindowWidth, smallestWindowHeight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WindowPlace> used = placeOnScreens(c.kept, screens);
        // Presence is checked first with ASSERT so that *used is only read when a place was
        // returned.
        ASSERT_EQ(used.has_value(), c.used.has_value());
        if (used) {
            EXPECT_EQ(*used, *c.used)
                << used->x << "," << used->y << " " << used->w << "x" << used->h;
        }
    }
    // No screen at all (none reported): nothing is taken.
    EXPECT_FALSE(placeOnScreens({true, 0, 0, 600, 400}, {}));
}

TEST(Settings, NetworkPortsAreRememberedNewestFirstAndKeptOnce) {
    Settings s;
    rememberNetworkPort(s, "tcp://10.0.0.5:4001");
    rememberNetworkPort(s, "COM3"); // a serial port is not a network port
    rememberNetworkPort(s, "tcp://gateway:502");
    rememberNetworkPort(s, "tcp://10.0.0.5:4001");
    EXPECT_EQ(s.networkPorts,
              (std::vector<std::string>{"tcp://10.0.0.5:4001", "tcp://gateway:502"}));
    for (int i = 0; i < 20; ++i) {
        rememberNetworkPort(s, "tcp://host" + std::to_string(i) + ":1");
    }
    // After 20 new hosts the list runs from host19 down to host12, eight entries newest first,
    // with older ones dropped.
    ASSERT_EQ(s.networkPorts.size(), Settings::networkPortsKept);
    EXPECT_EQ(s.networkPorts.front(), "tcp://host19:1");
    EXPECT_EQ(s.networkPorts.back(), "tcp://host12:1");
    s.networkAllowanceMs = 1200;
    // The ports and the allowance survive a write and a read.
    EXPECT_EQ(settingsFrom(entriesOf(s)), s);
}

TEST(Settings, WrongNetworkEntriesAreNotTaken) {
    const Settings s = settingsFrom({{"network-port.0", "tcp://a:1"},
                                     {"network-port.1", "COM1"},
                                     {"network-port.2", "tcp://a:1"},
                                     {"network-port.3", "tcp://b:\x01"},
                                     {"network-port.4", "tcp://c:2"},
                                     {"network-port.8", "tcp://beyond:3"},
                                     {"network-allowance-ms", "20000"}});
    // The duplicate of index 0, the serial port, the entry with a control character and index 8,
    // which lies past the eight slots, are all skipped.
    EXPECT_EQ(s.networkPorts, (std::vector<std::string>{"tcp://a:1", "tcp://c:2"}));
    // An allowance out of range keeps the default of 500, while 0 is accepted and −1 is not.
    EXPECT_EQ(s.networkAllowanceMs, 500);
    EXPECT_EQ(settingsFrom({{"network-allowance-ms", "0"}}).networkAllowanceMs, 0);
    EXPECT_EQ(settingsFrom({{"network-allowance-ms", "-1"}}).networkAllowanceMs, 500);
}
