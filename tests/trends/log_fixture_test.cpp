// CSV logs written by the program open in the trend window with the same points, now and after
// any change to the reader. The files under logs/ were written by the program itself (ondrix-cli
// log against ondrix-sim, and the window's logging in an end-to-end run); the points expected
// below are read off those files by hand, not worked out by the reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "trends/csv_log.hpp"
#include "trends/trends.hpp"

namespace {

// One column as the trend window draws it: each point "seconds=value", a gap "seconds=gap".
struct Series {
    std::string name;
    std::string unit;
    std::vector<std::string> points;
};

struct Opened {
    bool ok = false;
    std::string message;
    std::size_t lines = 0;
    std::vector<Series> series;
};

// Opens `file` of logs/ the way the trend window does (the reader in steps over the open file,
// then the histories it hands over). The one place to adapt when the reader's types change.
Opened openAsTheTrendWindowDoes(const std::string& file) {
    const std::string path = std::string(ONDRIX_LOGS_DIR) + "/" + file;
    std::FILE* handle = std::fopen(path.c_str(), "rb");
    if (handle == nullptr) {
        return {false, "cannot open " + path, 0, {}};
    }
    quarn::polling::CsvLogReader reader(path, handle);
    while (!reader.step(std::size_t{64} << 20)) {
    }
    std::fclose(handle);
    Opened opened{reader.result.ok, reader.result.message, reader.result.lines, {}};
    for (const quarn::polling::TrendQuantity& q : reader.result.trends.quantities) {
        Series series{q.name, q.unit, {}};
        for (std::size_t i = 0; i < q.history.size(); ++i) {
            const quarn::polling::TrendPoint p = q.history[i];
            char text[48];
            std::snprintf(text, sizeof text, "%lld=%.10g", static_cast<long long>(p.time / 1000),
                          p.value);
            series.points.push_back(p.isGap() ? std::to_string(p.time / 1000) + "=gap" : text);
        }
        opened.series.push_back(std::move(series));
    }
    return opened;
}

// ondrix-cli log --interval 1 for 24 s on the simulated solar inverter, its cable pulled for
// 5 s after 9 s: 15 whole lines, the operating time (03h:25m:48s = 12348 s) as the axis, two lines
// in one second, no line while the link was lost and no gap for it.
TEST(LogFixture, CliLogOfTheSolarInverterAcrossAPulledCable) {
    const Opened log = openAsTheTrendWindowDoes("cli-solar.csv");
    ASSERT_TRUE(log.ok) << log.message;
    EXPECT_EQ(log.lines, 15u);
    struct Column {
        const char* name;
        const char* unit;
        const char* first;
        const char* last;
    };
    const Column columns[] = {
        {"AC Power", "W", "12348=2320", "12370=1621"},
        {"DC Voltage", "V", "12348=302.9", "12370=331.8"},
        {"Op.State", "", "12348=3", "12370=3"},
        {"Temp", "°C", "12348=39.5", "12370=39"},
        {"AC Voltage", "V", "12348=230.5", "12370=227.7"},
        {"Energy", "Wh", "12348=12345679", "12370=12345689"},
    };
    ASSERT_EQ(log.series.size(), std::size(columns));
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        const Series& s = log.series[i];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.name, columns[i].name);
        EXPECT_EQ(s.unit, columns[i].unit);
        ASSERT_EQ(s.points.size(), 15u) << "a point per line, no gap";
        EXPECT_EQ(s.points.front(), columns[i].first);
        EXPECT_EQ(s.points.back(), columns[i].last);
    }
    const std::vector<std::string>& power = log.series[0].points;
    EXPECT_EQ(power[1], "12349=2255");
    EXPECT_EQ(power[2], "12349=2125");
    EXPECT_EQ(power[6], "12355=1653") << "the last line before the cable was pulled";
    EXPECT_EQ(power[7], "12363=882") << "the first line after the link came back";
    EXPECT_EQ(log.series[3].points[9], "12365=36");
}

// The window's logging on the simulated battery inverter, its cable pulled and Connect clicked
// again: the first line before two read-outs had a value (blank fields), a line of empty fields
// while nothing was connected. A blank field is no point, or a gap after a value; the empty
// line is a gap at the next line's time in every column.
TEST(LogFixture, WindowLogWithBlankFieldsAndALineWhileDisconnected) {
    const Opened log = openAsTheTrendWindowDoes("window-battery.csv");
    ASSERT_TRUE(log.ok) << log.message;
    EXPECT_EQ(log.lines, 4u) << "the empty line is no line of values";
    using Points = std::vector<std::string>;
    const Series expected[] = {
        {"AC Power", "W",
         Points{"12350=-206", "12355=-240", "12360=gap", "12360=-328", "12364=-368"}},
        {"DC Voltage", "V", Points{"12355=51.7", "12360=gap", "12360=51.6", "12364=51.5"}},
        {"Op.State", "", Points{"12350=9", "12355=9", "12360=gap", "12360=9", "12364=9"}},
        {"Temp", "°C", Points{"12350=31.5", "12355=31.5", "12360=gap", "12360=32", "12364=32"}},
        {"AC Voltage", "V",
         Points{"12350=228.6", "12355=228.2", "12360=gap", "12360=227.7", "12364=227.8"}},
        {"Energy", "Wh", Points{"12355=12345678", "12360=gap", "12360=12345678", "12364=12345678"}},
    };
    ASSERT_EQ(log.series.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(log.series[i].name, expected[i].name);
        EXPECT_EQ(log.series[i].unit, expected[i].unit);
        EXPECT_EQ(log.series[i].points, expected[i].points);
    }
}

} // namespace
