// The state report of ondrix-sim's --state file: what a test outside the program compares the
// program's windows and files with.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "bench.hpp"
#include "protocol/register_map.hpp"
#include "simulator/state_report.hpp"

using namespace quarn::simulator;
using namespace quarn::simulator::test;

namespace {

// The value of the first line that starts with `key` and a space ("" when there is none).
std::string valueOf(const std::string& report, const std::string& key) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        // `rfind(..., 0) == 0` tests whether the line starts with the prefix. The trailing space
        // keeps "text 1" from matching "text 10". For example, key "register 38" and line
        // "register 38 5" give "5".
        if (line.rfind(key + " ", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    // A missing key and an empty value both give "", and the write-only check below relies on
    // that.
    return "";
}

} // namespace

TEST(StateReport, ShowsTextsSettingsAndCountersOfAFreshDevice) {
    // Address 7 and type Wind differ from the defaults, so the report must reflect the Config
    // rather than fixed values.
    const Bench bench(Config{.type = DeviceType::Wind, .address = 7});
    const std::string report = stateReport(bench.device);
    EXPECT_EQ(valueOf(report, "type"), "wind");
    EXPECT_EQ(valueOf(report, "address"), "7");
    EXPECT_EQ(valueOf(report, "relay"), "on");
    EXPECT_EQ(valueOf(report, "constant-voltage"), "off");
    EXPECT_EQ(valueOf(report, "text 0"), "Quarn Energy Systems");
    EXPECT_EQ(valueOf(report, "text 1"), "QWI-5000 Wind Inverter");
    EXPECT_EQ(valueOf(report, "text 2"), "V2.14.3");
    EXPECT_EQ(valueOf(report, "text 3"), "SN 0005-2303-000419");
    EXPECT_EQ(valueOf(report, "errors"), "0 3 0 1 12 0 0 2 0 0 5 0 0 0 1 0 0 0 7 0");
    EXPECT_EQ(valueOf(report, "register 38"), "5") << "device type";
    EXPECT_EQ(valueOf(report, "register 79"), "25") << "Z_PT1WINDUSOL";
    // The empty result means the line is absent, because valueOf returns "" when no line has the
    // key.
    EXPECT_EQ(valueOf(report, "register 114"), "") << "write-only indices are not listed";
}

TEST(StateReport, FollowsWritesCommandsAndRequests) {
    Bench bench;
    bench.exchange(writeFrame(quarn::protocol::registerAddress(120), 455)); // UDCLOW
    bench.exchange(withCrc({0x01, 0x34, 0x01, 0x01}));                      // inverter off
    // Data bytes 0x01 0x31 form 0x0131 = 305, which is 30.5 V in tenths; register 26 reports the
    // same 305.
    bench.exchange(withCrc({0x01, 0x38, 0x02, 0x01, 0x31})); // constant voltage 30.5 V
    bench.exchange(writeFrame(0x9D87, 1));                   // EEPROM write
    bench.exchange(withCrc({0x01, 0x40, 0x01, 0x01}));       // error counters
    const std::string report = stateReport(bench.device);
    EXPECT_EQ(valueOf(report, "register 50"), "455");
    EXPECT_EQ(valueOf(report, "relay"), "off");
    EXPECT_EQ(valueOf(report, "constant-voltage"), "on");
    EXPECT_EQ(valueOf(report, "register 26"), "305") << "DC voltage held at the set point";
    EXPECT_EQ(valueOf(report, "settings-saved"), "1");
    // The count is 5, one for each exchange above.
    EXPECT_EQ(valueOf(report, "requests"), "5");
    EXPECT_EQ(valueOf(report, "faults"), "0");

    std::istringstream uptime(valueOf(report, "register 60"));
    std::uint32_t high = 0, low = 0;
    // Reading two numbers succeeds only if the line holds a high word and a low word.
    ASSERT_TRUE(uptime >> high >> low) << "two-register values list both words";
    // The high word is shifted up 16 bits and combined with the low word into one 32-bit value,
    // which is then checked against a lower bound.
    EXPECT_GE(high << 16 | low, 12'345U);
}
