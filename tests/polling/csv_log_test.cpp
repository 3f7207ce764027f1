/*
 * Tests parseCsvLog and readCsvLog, which turn a semicolon-separated log into one value history
 * per quantity, and parseOperatingTime for time texts such as "05h:03m:09s". The header names the
 * quantities in value and unit column pairs after the time. Each data line's operating time
 * becomes the time of its points, a blank line becomes a gap, and a refused file gives ok false
 * with a message naming the file and often the line, and no quantities. points prints a history as
 * one string, so time, gap and value are compared together.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "polling/csv_log.hpp"

using namespace quarn::polling;

namespace {

// Fourteen fields, each closed by a semicolon: the time, a blank, then a value column and a unit
// column for each of six quantities, with the header's unit columns blank.
const std::string header = "Time;;AC Power;;DC Voltage;;Op.State;;Temp;;AC Voltage;;Energy;;";

// Point times are divided by 1000 to print as whole seconds of operating time: 12h:30m:05s shows
// as 45005. %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
std::string points(const ValueHistory& history) {
    std::string out;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const TrendPoint& p = history[i];
        char value[32];
        std::snprintf(value, sizeof value, "%g", p.value);
        out += (out.empty() ? "" : " ") + std::to_string(p.time / 1000) + "=" +
               (p.isGap() ? std::string("gap") : std::string(value));
    }
    return out;
}

TEST(CsvLog, ReadsTheProgramsOwnLogWithBlankFieldsAndCrLf) {
    const std::string file = header + "\r\n" +
                             "12h:30m:05s;;1520;W;351.2;V; 3;;41.5;°C;230.4;V;1234567;Wh;\r\n" +
                             ";;;;;;;;;;;;;;\r\n" + // written while disconnected
                             "12h:30m:08s;;----;W;352;V; 3;;;;230.4;V;1234568;Wh;\r\n" +
                             "12h:30m:11s;;-20;W;353.5;V;10;;42;°C;231;V;1234569;Wh;\r\n";
    // Three lines have a time, so lines is 3; the all-blank line is not counted. clockTime is
    // false because the times are operating times.
    const CsvLogResult log = parseCsvLog("week.csv", file);
    ASSERT_TRUE(log.ok) << log.message;
    EXPECT_EQ(log.lines, 3u);
    EXPECT_FALSE(log.trends.clockTime);
    ASSERT_EQ(log.trends.quantities.size(), 6u);
    const auto& q = log.trends.quantities;
    EXPECT_EQ(q[0].name, "AC Power");
    EXPECT_EQ(q[0].unit, "W");
    EXPECT_EQ(q[3].unit, "°C");
    EXPECT_EQ(q[2].name, "Op.State");
    EXPECT_EQ(q[2].unit, "");
    // The all-blank line gives a gap at the next timed line's time, 45008; "----" adds no point of
    // its own, and -20 is read as a number.
    EXPECT_EQ(points(q[0].history), "45005=1520 45008=gap 45011=-20");
    EXPECT_EQ(points(q[1].history), "45005=351.2 45008=gap 45008=352 45011=353.5");
    // The field " 3" is read as 3 despite its leading space.
    EXPECT_EQ(points(q[2].history), "45005=3 45008=gap 45008=3 45011=10");
    EXPECT_EQ(points(q[3].history), "45005=41.5 45008=gap 45011=42");
    EXPECT_EQ(points(q[5].history),
              "45005=1.23457e+06 45008=gap 45008=1.23457e+06 45011=1.23457e+06");
}

TEST(CsvLog, LfOnlyAndALastLineWithoutItsEndAreRead) {
    const CsvLogResult log =
        parseCsvLog("a.csv", header + "\n0h:00m:01s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;\n" +
                                 "0h:00m:02s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;");
    ASSERT_TRUE(log.ok) << log.message;
    EXPECT_EQ(log.lines, 2u);
}

TEST(CsvLog, ARestartedDeviceCounterContinuesAfterAGap) {
    const CsvLogResult log =
        parseCsvLog("a.csv", header + "\n1h:00m:00s;;1;W;;;;;;;;;;;\n" +
                                 "0h:00m:03s;;2;W;;;;;;;;;;;\n0h:00m:06s;;3;W;;;;;;;;;;;\n");
    ASSERT_TRUE(log.ok) << log.message;
    // The counter falls from 3600 s back to 3 s: a gap is put at 3600 and the later lines are
    // shifted to follow on, so 3 s lands at 3600 and 6 s at 3603.
    EXPECT_EQ(points(log.trends.quantities[0].history), "3600=1 3600=gap 3600=2 3603=3");
}

TEST(CsvLog, BadFilesAreRefusedNamingFileAndLine) {
    const std::string good = "0h:00m:01s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;\n";
    std::string binary = header + "\n" + good;
    // Puts a NUL byte inside the first data line.
    binary[header.size() + 5] = '\0';
    struct Case {
        const char* what;
        std::string contents;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", "x.csv: the file is empty"},
        {"another program's file", "Date,Time,Voltage\n2024-05-01,12:00,230\n",
         "x.csv, line 1: not an Ondrix csv log"},
        {"another header", "Time;;AC Power;;\n", "x.csv, line 1: not an Ondrix csv log"},
        {"binary", binary, "x.csv: the file holds binary data"},
        {"line cut short", header + "\n" + good + "0h:00m:02s;;1;W;2;V; 3",
         "x.csv, line 3: the line is cut short (6 of 14 fields)"},
        {"too many fields", header + "\n" + good + "0h:00m:02s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;7;\n",
         "x.csv, line 3: more than 14 fields"},
        {"field not a number", header + "\n" + good + "0h:00m:02s;;1;W;abc;V; 3;;4;°C;5;V;6;Wh;\n",
         "x.csv, line 3: the DC Voltage field \"abc\" is not a number"},
        {"time not a time", header + "\n12:00:00;;1;W;2;V; 3;;4;°C;5;V;6;Wh;\n",
         "x.csv, line 2: the time \"12:00:00\" is not an operating time"},
        {"header only", header + "\n", "x.csv: the log holds no line with a time"},
        {"no line with a time", header + "\n;;;;;;;;;;;;;;\n",
         "x.csv: the log holds no line with a time"},
        {"100 MB", std::string(100u * 1024u * 1024u, 'a'), "x.csv: the file is larger than 64 MB"},
    };
    for (const Case& c : cases) {
        const CsvLogResult log = parseCsvLog("x.csv", c.contents);
        EXPECT_FALSE(log.ok) << c.what;
        // rfind at position 0 checks only that the message begins with the expected text, so more
        // detail may follow.
        EXPECT_EQ(log.message.rfind(c.message, 0), 0u) << c.what << ": " << log.message;
        EXPECT_TRUE(log.trends.quantities.empty()) << c.what;
    }
}

TEST(CsvLog, ReadsAFileFromDiskAndNamesAMissingOne) {
    const std::string path = ::testing::TempDir() + "csv_log_test.csv";
    {
        std::ofstream out(path, std::ios::binary);
        out << header << "\r\n0h:00m:01s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;\r\n";
    }
    const CsvLogResult log = readCsvLog(path);
    EXPECT_TRUE(log.ok) << log.message;
    std::remove(path.c_str());
    const CsvLogResult missing = readCsvLog(path);
    EXPECT_FALSE(missing.ok);
    // A file that cannot be opened still gets a message that names its path.
    EXPECT_EQ(missing.message, path + ": the file cannot be opened");
}

TEST(CsvLog, OperatingTimeTexts) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t seconds;
    };
    // 05h:03m:09s is 5 × 3600 + 3 × 60 + 9 = 18189 seconds. Minutes of 60, a missing unit letter,
    // empty hours and a trailing space are all refused.
    const Case cases[] = {{"05h:03m:09s", true, 5 * 3600 + 189},
                          {"123h:00m:01s", true, 442801},
                          {"0h:00m:00s", true, 0},
                          {"05h:60m:00s", false, 0},
                          {"05h:03m:09", false, 0},
                          {"05:03:09", false, 0},
                          {"h:03m:09s", false, 0},
                          {"05h:03m:09s ", false, 0}};
    for (const Case& c : cases) {
        // s starts at -1 and is compared only when parsing succeeds.
        std::int64_t s = -1;
        EXPECT_EQ(parseOperatingTime(c.text, s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s, c.seconds) << c.text;
        }
    }
}

} // namespace
