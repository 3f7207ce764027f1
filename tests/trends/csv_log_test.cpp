/*
 * Checks the CSV log reader: parseCsvLog over a whole text, readCsvLog over a path and
 * CsvLogReader in chunked steps, plus the time parsers they rely on. Two formats are covered: the
 * device log, with fourteen ';'-terminated fields a line and optionally led by a PC Time column,
 * and the trend window's saved data, with a Time column and one field per quantity. Each result
 * carries ok, a message naming file and line, the count of lines read, a note, lastLineCut and the
 * trends, whose histories the points helper renders. Times are milliseconds, either operating time
 * or clock time since the epoch.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "trends/csv_log.hpp"

using namespace quarn::polling;

namespace {

// Fourteen ';'-terminated fields: the time, a blank, then each of six quantity names followed by
// an empty unit slot. Data lines carry the units in those slots, and that is where W or °C comes
// from.
const std::string header = "Time;;AC Power;;DC Voltage;;Op.State;;Temp;;AC Voltage;;Energy;;";

// Renders a history as seconds=value, whole seconds by integer division of the milliseconds, so
// two points 1 ms apart print alike. %g keeps six significant digits, which is why 1234567 Wh
// shows as 1.23457e+06.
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
    // 12h:30m:05s is 12*3600 + 30*60 + 5 = 45005 s. The all-blank line is no line of values, so
    // lines is 3, but it puts a gap at the next line's time, 45008, in every column.
    const CsvLogResult log = parseCsvLog("week.csv", file);
    ASSERT_TRUE(log.ok) << log.message;
    EXPECT_EQ(log.lines, 3u);
    // clockTime false: the axis is the operating time, not a PC clock.
    EXPECT_FALSE(log.trends.clockTime);
    ASSERT_EQ(log.trends.quantities.size(), 6u);
    const auto& q = log.trends.quantities;
    EXPECT_EQ(q[0].name, "AC Power");
    EXPECT_EQ(q[0].unit, "W");
    EXPECT_EQ(q[3].unit, "°C");
    EXPECT_EQ(q[2].name, "Op.State");
    EXPECT_EQ(q[2].unit, "");
    // AC Power's "----" at 45008 adds no point beyond the gap already there. Columns with a value
    // at 45008 get the gap and then the value at the same second.
    EXPECT_EQ(points(q[0].history), "45005=1520 45008=gap 45011=-20");
    EXPECT_EQ(points(q[1].history), "45005=351.2 45008=gap 45008=352 45011=353.5");
    // Op.State's " 3" with its leading space reads as 3.
    EXPECT_EQ(points(q[2].history), "45005=3 45008=gap 45008=3 45011=10");
    // Temp's blank field at 45008 adds nothing after the gap.
    EXPECT_EQ(points(q[3].history), "45005=41.5 45008=gap 45011=42");
    EXPECT_EQ(points(q[5].history),
              "45005=1.23457e+06 45008=gap 45008=1.23457e+06 45011=1.23457e+06");
}

// A log with the PC time column: the PC's clock is the axis, so a device counter that stands
// still (or is blank) does not fold the lines onto one moment.
TEST(CsvLog, ALogWithThePcTimeColumnTakesThePcsClockAsItsAxis) {
    // Both data lines hold the same operating time, 0h:00m:01s, yet they sit 3 s apart because the
    // PC time is the axis. The last line is blank but for a PC time in another offset; it is a gap
    // at 02:15:13Z, 6 s after the first line.
    const CsvLogResult log = parseCsvLog(
        "pc.csv", "PC Time;" + header + "\n" +
                      "2026-12-14T03:15:07+01:00;0h:00m:01s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;\n" +
                      "2026-12-14T03:15:10+01:00;0h:00m:01s;;7;W;2;V; 3;;4;°C;5;V;6;Wh;\n" +
                      "2026-12-14T02:15:13+00:00;;;;;;;;;;;;;;;\n");
    ASSERT_TRUE(log.ok) << log.message;
    EXPECT_EQ(log.lines, 3u);
    EXPECT_TRUE(log.trends.clockTime);
    ASSERT_EQ(log.trends.quantities.size(), 6u);
    // 2026-12-14T02:15:07Z is 1797214507 s after the epoch.
    EXPECT_EQ(points(log.trends.quantities[0].history), "1797214507=1 1797214510=7 1797214513=gap");
    // One instant written in three offsets gives one value. A space for the T, a missing offset,
    // 30 February, hour 24 and an offset minute of 60 are refused.
    const struct Case {
        const char* time;
        bool ok;
        std::int64_t ms;
    } cases[] = {
        {"2026-12-14T03:15:07+01:00", true, 1797214507000},
        {"2026-12-13T21:15:07-05:00", true, 1797214507000},
        {"2026-12-14T02:15:07+00:00", true, 1797214507000},
        {"2026-12-14 03:15:07+01:00", false, 0},
        {"2026-12-14T03:15:07", false, 0},
        {"2026-02-30T03:15:07+01:00", false, 0},
        {"2026-12-14T24:15:07+01:00", false, 0},
        {"2026-12-14T03:15:07+01:60", false, 0},
    };
    for (const Case& c : cases) {
        std::int64_t ms = 0;
        EXPECT_EQ(parsePcTime(c.time, ms), c.ok) << c.time;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.time;
        }
    }
    const CsvLogResult bad = parseCsvLog(
        "pc.csv", "PC Time;" + header + "\n" +
                      "yesterday;0h:00m:01s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;\n" +
                      "2026-12-14T03:15:07+01:00;0h:00m:01s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;\n");
    EXPECT_FALSE(bad.ok);
    // find(...) == 0 holds only when the message begins with the text, file and line first.
    EXPECT_EQ(bad.message.find("pc.csv, line 2: the PC time \"yesterday\""), 0u) << bad.message;
}

TEST(CsvLog, LfOnlyAndALastLineWithoutItsEndAreRead) {
    // LF endings, and a last line that ends in its ';' but has no newline, still count as whole:
    // two lines.
    const CsvLogResult log =
        parseCsvLog("a.csv", header + "\n0h:00m:01s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;\n" +
                                 "0h:00m:02s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;");
    ASSERT_TRUE(log.ok) << log.message;
    EXPECT_EQ(log.lines, 2u);
}

TEST(CsvLog, ARestartedDeviceCounterContinuesAfterAGap) {
    // The counter falls from 3600 s to 3 s, so a gap and the next value go right after the last
    // line, both printing as 3600. The new stretch keeps its own 3 s step, so its 6 s lands at
    // 3603.
    const CsvLogResult log =
        parseCsvLog("a.csv", header + "\n1h:00m:00s;;1;W;;;;;;;;;;;\n" +
                                 "0h:00m:03s;;2;W;;;;;;;;;;;\n0h:00m:06s;;3;W;;;;;;;;;;;\n");
    ASSERT_TRUE(log.ok) << log.message;
    EXPECT_EQ(points(log.trends.quantities[0].history), "3600=1 3600=gap 3600=2 3603=3");
}

TEST(CsvLog, BadFilesAreRefusedNamingFileAndLine) {
    const std::string good = "0h:00m:01s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;\n";
    std::string binary = header + "\n" + good;
    // A NUL byte in the first data line's time makes the text binary.
    binary[header.size() + 5] = '\0';
    struct Case {
        const char* what;
        std::string contents;
        const char* message;
    };
    // A line cut short is refused when another line follows it, unlike a cut last line in the test
    // on cut lines. A header of the form Time;Name [unit] switches to the saved-data format, with
    // its own field count and messages.
    const Case cases[] = {
        {"empty", "", "x.csv: the file is empty"},
        {"another program's file", "Date,Time,Voltage\n2024-05-01,12:00,230\n",
         "x.csv, line 1: not an Ondrix csv log"},
        {"another header", "Time;;AC Power;;\n", "x.csv, line 1: not an Ondrix csv log"},
        {"binary", binary, "x.csv: the file holds binary data"},
        {"line cut short before another", header + "\n" + good + "0h:00m:02s;;1;W;2;V; 3\n" + good,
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
        {"100 MB of something else", std::string(100u * 1024u * 1024u, 'a'),
         "x.csv, line 1: not an Ondrix csv log"},
        {"saved data with a bad time", "Time;Temp [°C]\n12:00;23.5\n",
         "x.csv, line 2: the time \"12:00\" is neither a clock time"},
        {"saved data with a bad value", "Time;Temp [°C]\n00h:00m:01s;23.5x\n",
         "x.csv, line 2: the Temp field \"23.5x\" is not a number"},
        {"saved data with a field too many", "Time;Temp\n00h:00m:01s;1;2\n",
         "x.csv, line 2: more than 2 fields"},
        {"saved data header only", "Time;Temp\n", "x.csv: the file holds no line of data"},
    };
    for (const Case& c : cases) {
        const CsvLogResult log = parseCsvLog("x.csv", c.contents);
        EXPECT_FALSE(log.ok) << c.what;
        // rfind(text, 0) == 0 is a prefix test, so a message may go on after the expected words.
        EXPECT_EQ(log.message.rfind(c.message, 0), 0u) << c.what << ": " << log.message;
        // A refused file hands over no quantities.
        EXPECT_TRUE(log.trends.quantities.empty()) << c.what;
    }
}

TEST(CsvLog, ReadsAFileFromDiskAndNamesAMissingOne) {
    const std::string path = ::testing::TempDir() + "csv_log_test.csv";
    {
        // Binary mode writes the \r\n as is on every platform.
        std::ofstream out(path, std::ios::binary);
        out << header << "\r\n0h:00m:01s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;\r\n";
    }
    const CsvLogResult log = readCsvLog(path);
    EXPECT_TRUE(log.ok) << log.message;
    std::remove(path.c_str());
    const CsvLogResult missing = readCsvLog(path);
    EXPECT_FALSE(missing.ok);
    // A missing file gives the path followed by the reason, with no line number.
    EXPECT_EQ(missing.message, path + ": the file cannot be opened");
}

TEST(CsvLog, OperatingTimeTexts) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t seconds;
    };
    // 05h:03m:09s is 18000 + 189 s. Hours are not held to two digits: 123h:00m:01s gives 442800 +
    // 1. Minute 60, a missing s, plain colons, no hour digits and a trailing space are refused.
    const Case cases[] = {{"05h:03m:09s", true, 5 * 3600 + 189},
                          {"123h:00m:01s", true, 442801},
                          {"0h:00m:00s", true, 0},
                          {"05h:60m:00s", false, 0},
                          {"05h:03m:09", false, 0},
                          {"05:03:09", false, 0},
                          {"h:03m:09s", false, 0},
                          {"05h:03m:09s ", false, 0}};
    for (const Case& c : cases) {
        std::int64_t s = -1;
        EXPECT_EQ(parseOperatingTime(c.text, s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s, c.seconds) << c.text;
        }
    }
}

TEST(CsvLog, ALastLineCutWhileWritingIsLeftOutAndSaidSo) {
    const std::string good = "0h:00m:01s;;1;W;2;V; 3;;4;°C;5;V;6;Wh;\n";
    const std::string whole = "0h:00m:02s;;11;W;12;V; 3;;14.5;°C;15;V;16;Wh;";
    struct Case {
        const char* what;
        std::size_t keep; // characters of the second line written
        bool cut;
    };
    // keep counts the characters of `whole` written after the good line. Any prefix short of the
    // whole line is a cut line, even one lacking only the last ';'. The whole line without its
    // newline is not.
    const Case cases[] = {
        {"in the time", 5, true},
        {"after the time", 12, true},
        {"in a value", 27, true},
        {"before the last unit", whole.size() - 3, true},
        {"before the last ';'", whole.size() - 1, true},
        {"whole, only its end missing", whole.size(), false},
    };
    for (const Case& c : cases) {
        const CsvLogResult log =
            parseCsvLog("a.csv", header + "\n" + good + whole.substr(0, c.keep));
        ASSERT_TRUE(log.ok) << c.what << ": " << log.message;
        EXPECT_EQ(log.lastLineCut, c.cut) << c.what;
        // A cut line is dropped, so only the good line counts and gives a point.
        EXPECT_EQ(log.lines, c.cut ? 1u : 2u) << c.what;
        EXPECT_EQ(points(log.trends.quantities[0].history), c.cut ? "1=1" : "1=1 2=11") << c.what;
        if (c.cut) {
            // The note names the cut line by its number in the file: 3, after the header and the
            // good line.
            EXPECT_NE(log.note.find("last line (3) was cut short"), std::string::npos)
                << c.what << ": " << log.note;
        } else {
            EXPECT_EQ(log.note, "") << c.what;
        }
    }
    // A log of nothing but a cut line holds no line with a time.
    EXPECT_FALSE(parseCsvLog("a.csv", header + "\n0h:00m:0").ok);
}

TEST(CsvLog, AResetOfTheOperatingTimeBeginsANewStretchThatKeepsItsOwnTimes) {
    // 10m05s and 10m06s are 605 and 606 s. 00h:00m:02s goes back, so a gap lands 1 ms after 606000
    // and the 2 s value sits at 606002, with 3 s following at 607002. 1 s is another reset: a gap
    // at 607003, the value at 607004.
    const CsvLogResult log = parseCsvLog(
        "a.csv", header + "\n00h:10m:05s;;1;W;;;;;;;;;;;\n00h:10m:06s;;2;W;;;;;;;;;;;\n" +
                     "00h:00m:02s;;3;W;;;;;;;;;;;\n00h:00m:03s;;4;W;;;;;;;;;;;\n" +
                     "00h:00m:01s;;5;W;;;;;;;;;;;\n");
    ASSERT_TRUE(log.ok) << log.message;
    const Trends& t = log.trends;
    // Placed after the last line: a gap 1 ms after it, the new stretch 1 ms later.
    EXPECT_EQ(points(t.quantities[0].history), "605=1 606=2 606=gap 606=3 607=4 607=gap 607=5");
    const ValueHistory& h = t.quantities[0].history;
    ASSERT_EQ(h.size(), 7u);
    EXPECT_EQ(h[2].time, 606'001);
    EXPECT_EQ(h[3].time, 606'002);
    // Two resets give two entries here, while stretchAt numbers three stretches, 0 to 2.
    ASSERT_EQ(t.stretches.size(), 2u);
    struct Case {
        std::int64_t axis; // ms on the axis
        std::size_t stretch;
        std::int64_t own; // ms as the file says
    };
    // ownTime maps an axis time back to the file's time. 606400 is 398 ms into stretch 1, which
    // began at 606002 with own time 2000, so it gives 2398. The gap at 606001 still belongs to
    // stretch 0, and 608004, after the last point, keeps counting in stretch 2.
    const Case cases[] = {
        {605'000, 0, 605'000}, {606'000, 0, 606'000}, {606'001, 0, 606'001}, {606'002, 1, 2'000},
        {606'400, 1, 2'398},   {607'002, 1, 3'000},   {607'004, 2, 1'000},   {608'004, 2, 2'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.stretchAt(c.axis), c.stretch) << c.axis;
        EXPECT_EQ(t.ownTime(c.axis), c.own) << c.axis;
    }
}

// The trend window's Save data file: clock time to the millisecond or operating time, a blank
// where a quantity has no point at that moment, "----" where its value was lost.
TEST(CsvLog, ReadsTheTrendWindowsSavedData) {
    // Clock-time saved data: "----" gives a gap, a blank field gives no point, and the header's
    // [°C] becomes the unit.
    const CsvLogResult clock =
        parseCsvLog("d.csv", "Time;Temp [°C];PMAX\n2026-12-14 11:45:03.250;23.5;100\n"
                             "2026-12-14 11:45:03.750;----;\n2026-12-14 11:45:04.000;24.0;90.5\n");
    ASSERT_TRUE(clock.ok) << clock.message;
    EXPECT_EQ(clock.kind, CsvKind::SavedData);
    EXPECT_TRUE(clock.trends.clockTime);
    EXPECT_EQ(clock.lines, 3u);
    ASSERT_EQ(clock.trends.quantities.size(), 2u);
    const TrendQuantity& temp = clock.trends.quantities[0];
    const TrendQuantity& pmax = clock.trends.quantities[1];
    EXPECT_EQ(temp.name, "Temp");
    EXPECT_EQ(temp.unit, "°C");
    EXPECT_EQ(pmax.name, "PMAX");
    EXPECT_EQ(pmax.unit, "");
    // Both columns have one decimal: PMAX takes it from 90.5 although 100 has none.
    EXPECT_EQ(temp.decimals, 1);
    EXPECT_EQ(pmax.decimals, 1);
    std::int64_t first = 0;
    // parseClockTime gives the reference, so the checks hold in any local time zone.
    ASSERT_TRUE(parseClockTime("2026-12-14 11:45:03.250", first));
    ASSERT_EQ(temp.history.size(), 3u);
    EXPECT_EQ(temp.history[0].time, first);
    EXPECT_TRUE(temp.history[1].isGap());
    EXPECT_EQ(temp.history[1].time, first + 500);
    EXPECT_EQ(temp.history[2].time, first + 750);
    ASSERT_EQ(pmax.history.size(), 2u); // no point where its field is blank
    EXPECT_EQ(pmax.history[1].time, first + 750);
    EXPECT_DOUBLE_EQ(pmax.history[1].value, 90.5);

    const CsvLogResult operating =
        parseCsvLog("d.csv", "Time;AC Power [W]\r\n00h:10m:06s;51.0\r\n00h:00m:02s;52.0\r\n");
    ASSERT_TRUE(operating.ok) << operating.message;
    EXPECT_FALSE(operating.trends.clockTime);
    EXPECT_EQ(points(operating.trends.quantities[0].history), "606=51 606=gap 606=52");
    EXPECT_EQ(operating.trends.ownTime(operating.trends.quantities[0].history[2].time), 2000);
    // One reset, one entry in stretches.
    EXPECT_EQ(operating.trends.stretches.size(), 1u);
    EXPECT_EQ(operating.trends.quantities[0].decimals, 1);
}

TEST(CsvLog, ClockTimeTexts) {
    // mktime reads these fields as local time. tm_year counts from 1900 and tm_mon from 0, so 11
    // is December, and tm_isdst -1 leaves daylight saving for mktime to settle.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 14;
    local.tm_hour = 11;
    local.tm_min = 45;
    local.tm_sec = 3;
    local.tm_isdst = -1;
    const std::int64_t base = static_cast<std::int64_t>(std::mktime(&local)) * 1000;
    struct Case {
        const char* text;
        bool ok;
        std::int64_t ms; // after 2026-12-14 11:45:03 local time
    };
    // Milliseconds need all three digits. A T separator, month 13, hour 24, an operating time and
    // an empty text are refused.
    const Case cases[] = {{"2026-12-14 11:45:03.250", true, 250},
                          {"2026-12-14 11:45:03", true, 0},
                          {"2026-12-14 11:45:04.999", true, 1999},
                          {"2026-12-14 11:45:03.25", false, 0},
                          {"2026-12-14T11:45:03.250", false, 0},
                          {"2026-13-14 11:45:03", false, 0},
                          {"2026-12-14 24:00:00", false, 0},
                          {"05h:03m:09s", false, 0},
                          {"", false, 0}};
    for (const Case& c : cases) {
        std::int64_t ms = -1;
        EXPECT_EQ(parseClockTime(c.text, ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms - base, c.ms) << c.text;
        }
    }
}

// The reader goes in steps over chunks of any size, a line split across two chunks included,
// and gives what reading the whole text at once gives.
TEST(CsvLog, ReadingInStepsOfAnyChunkSizeGivesTheSameHistories) {
    std::string text = header + "\r\n";
    // 400 lines for 0..399 s, with Temp blank on every 17th line, then a line cut after its power
    // field; 400 s is 0h:06m:40s.
    for (int s = 0; s < 400; ++s) {
        char line[120];
        std::snprintf(line, sizeof line, "0h:%02dm:%02ds;;%d;W;%.1f;V; 4;;%s;°C;230.1;V;%d;Wh;\r\n",
                      s / 60, s % 60, s * 3, 350.0 + s * 0.1, s % 17 == 0 ? "" : "31.5", 1000 + s);
        text += line;
    }
    text += "0h:06m:40s;;1;W;"; // cut while writing
    const CsvLogResult whole = parseCsvLog("s.csv", text);
    ASSERT_TRUE(whole.ok) << whole.message;
    const std::string path = ::testing::TempDir() + "csv_log_steps.csv";
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // Steps range from one byte to 1 MiB, which is larger than the whole text, so lines split
    // across steps at every place.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4096},
                              std::size_t{1} << 20}) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        CsvLogReader reader("s.csv", file, chunk);
        double progress = reader.progress();
        int steps = 0;
        // step returns true once the file is done. Progress must never fall and must end at
        // exactly 1.0.
        while (!reader.step(chunk)) {
            EXPECT_GE(reader.progress(), progress) << chunk;
            progress = reader.progress();
            ++steps;
        }
        std::fclose(file);
        EXPECT_EQ(reader.progress(), 1.0);
        // One chunk a step: a small chunk takes many steps.
        EXPECT_GE(steps, static_cast<int>(2 * text.size() / chunk) - 1) << chunk;
        const CsvLogResult& read = reader.result;
        ASSERT_TRUE(read.ok) << chunk << ": " << read.message;
        EXPECT_EQ(read.lines, whole.lines) << chunk;
        // The cut last line is found however the chunks fall.
        EXPECT_TRUE(read.lastLineCut) << chunk;
        ASSERT_EQ(read.trends.quantities.size(), whole.trends.quantities.size());
        for (std::size_t q = 0; q < read.trends.quantities.size(); ++q) {
            EXPECT_EQ(points(read.trends.quantities[q].history),
                      points(whole.trends.quantities[q].history))
                << chunk << " column " << q;
        }
    }
    std::remove(path.c_str());
}

// A two-week log at one line a second is larger than any limit a smaller log suggested; it is
// read, and its histories take less memory than the file.
TEST(CsvLog, ALogOfTwoWeeksAtOneLineASecondIsRead) {
    const std::string path = ::testing::TempDir() + "csv_log_two_weeks.csv";
    // 14 days of seconds is 1209600 lines. Hours run to three digits, past the two of a short log.
    constexpr std::int64_t lines = 14 * 86'400;
    std::uint64_t bytes = 0;
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fprintf(out, "%s\r\n", header.c_str());
        char line[160];
        for (std::int64_t s = 0; s < lines; ++s) {
            const int n = std::snprintf(
                line, sizeof line,
                "%03lldh:%02lldm:%02llds;;%lld;W;%.1f;V; 4;;%.1f;\xC2\xB0"
                "C;%.1f;V;%lld;Wh;\r\n",
                static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                static_cast<long long>(s % 60), static_cast<long long>(s % 3000),
                350.0 + static_cast<double>(s % 100) * 0.1,
                30.0 + static_cast<double>(s % 40) * 0.5, 230.0 + static_cast<double>(s % 7) * 0.1,
                static_cast<long long>(1'000'000 + s));
            std::fwrite(line, 1, static_cast<std::size_t>(n), out);
            bytes += static_cast<std::uint64_t>(n);
        }
        std::fclose(out);
    }
    // The file must exceed 64 MiB.
    ASSERT_GT(bytes, 64u << 20);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    CsvLogReader reader("two-weeks.csv", file);
    int steps = 0;
    // 4 MiB a step.
    while (!reader.step(std::size_t{4} << 20)) {
        ++steps;
    }
    std::fclose(file);
    std::remove(path.c_str());
    ASSERT_TRUE(reader.result.ok) << reader.result.message;
    EXPECT_EQ(reader.result.lines, static_cast<std::size_t>(lines));
    EXPECT_GT(steps, 30); // never the whole file in one step
    const ValueHistory& energy = reader.result.trends.quantities[5].history;
    ASSERT_EQ(energy.size(), static_cast<std::size_t>(lines));
    // The last line is at 1209599 s, that is 1209599000 ms, and Energy counts up by 1 Wh a line.
    EXPECT_EQ(energy.back().time, (lines - 1) * 1000);
    EXPECT_DOUBLE_EQ(energy.back().value, static_cast<double>(1'000'000 + lines - 1));
    // Eight bytes a point, six points a line: less than the line's text.
    std::size_t held = 0;
    std::size_t points = 0;
    for (const TrendQuantity& q : reader.result.trends.quantities) {
        held += q.history.bytesHeld();
        points += q.history.size();
        // A single run per history here.
        EXPECT_EQ(q.history.runCount(), 1u) << q.name; // one scale, one stretch of 14 days
    }
    EXPECT_EQ(points, 6 * static_cast<std::size_t>(lines));
    // At most eight bytes a point plus 6 KiB over all six quantities, and less than the text the
    // points came from.
    EXPECT_LE(held, 8 * points + 6 * 1024);
    EXPECT_LT(held, bytes);
}

} // namespace
