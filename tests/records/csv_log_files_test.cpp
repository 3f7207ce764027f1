// The files of an unattended CSV log: the events file beside it, the day files at local midnight
// (also across both daylight-saving changes, in a time zone set by the test) and the lines on
// disk as soon as they are written, so that a killed program loses none of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "inverter/quantities.hpp"
#include "platform/files.hpp"
#include "platform/local_time.hpp"
#include "polling/live_values.hpp"
#include "records/csv_logger.hpp"
#include "records/event_log.hpp"

using namespace quarn::polling;

namespace {

constexpr std::int64_t second = 1'000'000;
constexpr std::int64_t minute = 60 * second;
constexpr std::int64_t hour = 60 * minute;
// A monotonic clock far from zero, as the program's is: the first line is due at once.
constexpr std::int64_t monotonicStart = 1'000'000 * second;
const std::string blankLine(2 * csvColumnCount, ';');

// Files in memory: every file's lines as the line writer left them.
std::map<std::string, std::vector<std::string>> disk;
bool diskFull = false;
bool refuseEventsFile = false; // only for a test's own writer

WriteResult writeToDisk(const std::string& path, bool append, std::string_view text) {
    if (diskFull) {
        return {28}; // ENOSPC
    }
    std::vector<std::string>& lines = disk[path];
    if (!append) {
        lines.clear();
    }
    lines.emplace_back(text);
    return {};
}

// A zone of a fixed offset from UTC, in seconds east, for the events' times.
int fixedOffset = 0;
bool fixedZone(std::int64_t seconds, std::tm& local, int& utcOffsetSeconds) {
    const auto shifted = static_cast<std::time_t>(seconds + fixedOffset);
    utcOffsetSeconds = fixedOffset;
    return gmtime_r(&shifted, &local) != nullptr;
}

class LogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        disk.clear();
        diskFull = false;
        fixedOffset = 0;
    }
    LiveValues live; // nothing answered: every line is blank
    CsvLogger logger{writeToDisk};
};

// ---- The names ----

TEST(EventLogNames, TheEventsFileAndTheDayFilesAreNamedAfterTheLog) {
    LocalStamp day;
    day.year = 2026;
    day.month = 3;
    day.day = 9;
    const struct Case {
        const char* log;
        const char* events;
        const char* dayFile;
    } cases[] = {
        {"x.csv", "x.events.csv", "x-2026-03-09.csv"},
        {"/home/tech/logs/QBI-5000.csv", "/home/tech/logs/QBI-5000.events.csv",
         "/home/tech/logs/QBI-5000-2026-03-09.csv"},
        {"C:\\Logs\\Site A.CSV", "C:\\Logs\\Site A.events.CSV", "C:\\Logs\\Site A-2026-03-09.CSV"},
        {"log", "log.events.csv", "log-2026-03-09.csv"},
        {"log.txt", "log.txt.events.csv", "log.txt-2026-03-09.csv"},
        {"data.csv.bak", "data.csv.bak.events.csv", "data.csv.bak-2026-03-09.csv"},
        {"csv", "csv.events.csv", "csv-2026-03-09.csv"}, // no dot: not the suffix
        {"dir/.csv", "dir/.events.csv", "dir/-2026-03-09.csv"},
        {"M\xC3\xBCller.csv", "M\xC3\xBCller.events.csv", "M\xC3\xBCller-2026-03-09.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(eventsFileOf(c.log), c.events);
        std::string file = "an earlier, longer name that is replaced whole";
        putDayFileName(file, c.log, day);
        EXPECT_EQ(file, c.dayFile);
    }
}

TEST(EventLogNames, EveryEventHasItsOwnNameAsTheEnumerationSpellsIt) {
    EXPECT_EQ(linkEventName(LinkEvent::LoggingStarted), "LoggingStarted");
    EXPECT_EQ(linkEventName(LinkEvent::LinkLost), "LinkLost");
    EXPECT_EQ(linkEventName(LinkEvent::OtherUnitFound), "OtherUnitFound");
    EXPECT_EQ(linkEventName(LinkEvent::NewDayFile), "NewDayFile");
    for (std::size_t i = 0; i < linkEventNames.size(); ++i) {
        for (std::size_t j = i + 1; j < linkEventNames.size(); ++j) {
            EXPECT_NE(linkEventNames[i], linkEventNames[j]);
        }
    }
}

TEST(EventLogTimes, LocalTimeWithItsOffsetInIso8601) {
    const std::int64_t at = 1797214507 * second; // 2026-12-14T02:15:07Z
    const struct Case {
        int offset;
        std::int64_t micros;
        const char* text;
    } cases[] = {
        {3600, at, "2026-12-14T03:15:07+01:00"},
        {0, at, "2026-12-14T02:15:07+00:00"},
        {-12600, at, "2026-12-13T22:45:07-03:30"}, // west of Greenwich: the day before
        {20700, at, "2026-12-14T08:00:07+05:45"},
        {3600, at + 999'999, "2026-12-14T03:15:07+01:00"}, // floored to the second
        {0, -1, "1969-12-31T23:59:59+00:00"},              // floored, not truncated
    };
    for (const Case& c : cases) {
        fixedOffset = c.offset;
        EXPECT_STREQ(isoTimeText(localStampOf(c.micros, fixedZone)).data(), c.text) << c.offset;
    }
    // Without a time zone (none given, or none for that moment): UTC.
    EXPECT_STREQ(isoTimeText(localStampOf(at, nullptr)).data(), "2026-12-14T02:15:07+00:00");
    const LocalTimeOf none = [](std::int64_t, std::tm&, int&) { return false; };
    EXPECT_STREQ(isoTimeText(localStampOf(at, none)).data(), "2026-12-14T02:15:07+00:00");
}

// ---- The events file ----

TEST_F(LogFiles, ARunOfEventsGivesOneLinePerEventWithThePcsLocalTime) {
    fixedOffset = 3600;
    const std::int64_t start = 1797214507 * second; // 03:15:07 local
    logger.event(LinkEvent::LinkLost, "before logging", start);
    ASSERT_EQ(logger.start({"x.csv", 3 * second, start, false, fixedZone}), CsvStart::Started);
    EXPECT_EQ(logger.eventsPath(), "x.events.csv");
    const struct Step {
        LinkEvent event;
        const char* detail;
        std::int64_t after; // since the start
        const char* line;
    } steps[] = {
        {LinkEvent::LinkLost, "port gone", 5 * second,
         "2026-12-14T03:15:12+01:00;LinkLost;port gone"},
        {LinkEvent::Reconnecting, "/dev/serial/by-id/usb-FTDI_A1-if00-port0", 5 * second,
         "2026-12-14T03:15:12+01:00;Reconnecting;/dev/serial/by-id/usb-FTDI_A1-if00-port0"},
        {LinkEvent::DeviceIdentified, "QBI-5000;Battery Inverter;SN 0815;2.14", 9 * second,
         "2026-12-14T03:15:16+01:00;DeviceIdentified;\"QBI-5000;Battery Inverter;SN 0815;2.14\""},
        {LinkEvent::LoggingResumed, "x.csv", 9 * second,
         "2026-12-14T03:15:16+01:00;LoggingResumed;x.csv"},
        {LinkEvent::LinkLost, "no answer", hour, "2026-12-14T04:15:07+01:00;LinkLost;no answer"},
        {LinkEvent::OtherUnitFound, "QBI \"B\"\r\nWind", hour + 2 * second,
         "2026-12-14T04:15:09+01:00;OtherUnitFound;\"QBI \"\"B\"\"  Wind\""},
        {LinkEvent::DeviceIdentified, "", hour + 3 * second,
         "2026-12-14T04:15:10+01:00;DeviceIdentified;"},
    };
    std::vector<std::string> expected = {std::string(eventsHeader),
                                         "2026-12-14T03:15:07+01:00;LoggingStarted;x.csv"};
    for (const Step& s : steps) {
        logger.event(s.event, s.detail, start + s.after);
        expected.emplace_back(s.line);
    }
    logger.stop(start + 2 * hour, "the user");
    expected.emplace_back("2026-12-14T05:15:07+01:00;LoggingStopped;the user");
    logger.event(LinkEvent::Reconnecting, "after logging", start + 3 * hour);
    EXPECT_EQ(disk["x.events.csv"], expected);
    EXPECT_EQ(logger.eventsNotWritten(), 0u);
}

TEST_F(LogFiles, ANewStartEmptiesTheEventsFileAsItDoesTheLog) {
    ASSERT_EQ(logger.start({"x.csv", 3 * second, 0}), CsvStart::Started);
    logger.event(LinkEvent::LinkLost, "port gone", second);
    logger.stop(2 * second, "the user");
    ASSERT_EQ(disk["x.events.csv"].size(), 4u);
    ASSERT_EQ(logger.start({"x.csv", 3 * second, 10 * second}), CsvStart::Started);
    EXPECT_EQ(disk["x.events.csv"],
              (std::vector<std::string>{std::string(eventsHeader),
                                        "1970-01-01T00:00:10+00:00;LoggingStarted;x.csv"}));
}

TEST_F(LogFiles, EventLinesNotWrittenAreCountedAndAMissingHeaderComesFirstLater) {
    ASSERT_EQ(logger.start({"x.csv", 3 * second, 0}), CsvStart::Started);
    diskFull = true;
    logger.event(LinkEvent::LinkLost, "port gone", second);
    EXPECT_EQ(logger.eventsNotWritten(), 1u);
    diskFull = false;
    logger.event(LinkEvent::Reconnecting, "COM3", 2 * second);
    EXPECT_EQ(disk["x.events.csv"],
              (std::vector<std::string>{std::string(eventsHeader),
                                        "1970-01-01T00:00:00+00:00;LoggingStarted;x.csv",
                                        "1970-01-01T00:00:02+00:00;Reconnecting;COM3"}));

    // The events file refused at the start (the log itself written): its header is tried again
    // before the next event, so that the file never lacks it.
    CsvLogger refused{[](const std::string& path, bool append, std::string_view text) {
        if (path == "z.events.csv" && !append && refuseEventsFile) {
            return WriteResult{13}; // EACCES
        }
        return writeToDisk(path, append, text);
    }};
    refuseEventsFile = true;
    ASSERT_EQ(refused.start({"z.csv", 3 * second, 0}), CsvStart::Started);
    EXPECT_EQ(refused.eventsNotWritten(), 1u) << "LoggingStarted, without its header";
    EXPECT_EQ(disk.count("z.events.csv"), 0u);
    refuseEventsFile = false;
    refused.event(LinkEvent::LinkLost, "no answer", 4 * second);
    EXPECT_EQ(disk["z.events.csv"],
              (std::vector<std::string>{std::string(eventsHeader),
                                        "1970-01-01T00:00:04+00:00;LinkLost;no answer"}));
}

TEST_F(LogFiles, EventsLeaveTheLogsOwnBytesAsTheyWere) {
    // The same passes, once without events and once with events between every line.
    const auto run = [&](bool withEvents) {
        disk.clear();
        CsvLogger log{writeToDisk};
        EXPECT_EQ(log.start({"x.csv", 3 * second, 0}), CsvStart::Started);
        for (int i = 0; i < 20; ++i) {
            const std::int64_t t = i * (3 * second + 1);
            if (withEvents) {
                log.event(static_cast<LinkEvent>(i % linkEventNames.size()), "x.csv;\n", t);
            }
            log.pass(monotonicStart + t, t, live);
        }
        log.stop(hour, "the user");
        return disk["x.csv"];
    };
    const std::vector<std::string> plain = run(false);
    std::vector<std::string> expected(21, blankLine);
    expected[0] = csvLogHeader;
    EXPECT_EQ(plain, expected);
    EXPECT_EQ(run(true), plain);
}

// ---- Appending and the PC time column ----

// The first line of a file on the in-memory disk, as the program reads it before appending.
bool firstLineOnDisk(const std::string& path, std::string& line) {
    const auto found = disk.find(path);
    if (found == disk.end() || found->second.empty()) {
        return false;
    }
    line = found->second.front();
    return true;
}

CsvLogStart appendingTo(const char* path, std::int64_t wall, bool perDay = false,
                        bool pcTime = false) {
    return {path,   3 * second,           wall,           perDay, fixedZone,
            pcTime, ExistingFile::Append, firstLineOnDisk};
}

// Appending never empties a file: the lines go below the same header (a file of nothing gets
// its header), and a log or events file with another header is refused untouched.
TEST_F(LogFiles, AppendingGoesBelowTheSameHeaderAndRefusesAnother) {
    const std::string header(csvLogHeader);
    const std::string events(eventsHeader);
    const std::string pcHeader = "PC Time;" + header;
    using Lines = std::vector<std::string>;
    const struct Case {
        const char* what;
        Lines log;    // before; empty: no file
        Lines events; // before
        bool pcTime;
        CsvStart outcome;
        const char* refused; // the file named by differingFile()
    } cases[] = {
        {"the same headers",
         {header, "old line"},
         {events, "old event"},
         false,
         CsvStart::Started,
         ""},
        {"no files yet", {}, {}, false, CsvStart::Started, ""},
        {"the same header with the PC time column",
         {pcHeader, "old line"},
         {},
         true,
         CsvStart::Started,
         ""},
        {"a log with the PC time column, logging without it",
         {pcHeader},
         {},
         false,
         CsvStart::HeaderDiffers,
         "x.csv"},
        {"a log without the column, logging with it",
         {header},
         {},
         true,
         CsvStart::HeaderDiffers,
         "x.csv"},
        {"an events file of another kind",
         {header},
         {"Time;;AC Power;;"},
         false,
         CsvStart::HeaderDiffers,
         "x.events.csv"},
        {"a log that is something else",
         {"ondrix parameter set;1"},
         {events},
         false,
         CsvStart::HeaderDiffers,
         "x.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disk.clear();
        if (!c.log.empty()) {
            disk["x.csv"] = c.log;
        }
        if (!c.events.empty()) {
            disk["x.events.csv"] = c.events;
        }
        const auto before = disk;
        CsvLogger log{writeToDisk};
        ASSERT_EQ(log.start(appendingTo("x.csv", 0, false, c.pcTime)), c.outcome);
        if (c.outcome != CsvStart::Started) {
            EXPECT_FALSE(log.logging());
            EXPECT_EQ(log.differingFile(), c.refused);
            EXPECT_EQ(disk, before) << "nothing written";
            continue;
        }
        log.pass(monotonicStart, 0, live);
        const std::string line = (c.pcTime ? "1970-01-01T00:00:00+00:00;" : "") + blankLine;
        Lines expectedLog = c.log.empty() ? Lines{header} : c.log;
        expectedLog.push_back(line);
        EXPECT_EQ(disk["x.csv"], expectedLog);
        Lines expectedEvents = c.events.empty() ? Lines{events} : c.events;
        expectedEvents.emplace_back("1970-01-01T00:00:00+00:00;LoggingStarted;x.csv");
        EXPECT_EQ(disk["x.events.csv"], expectedEvents);
    }
}

// Appending with a file per day: a day file begun at midnight that exists already is appended
// to below its header; one with another header gets none of the lines, counted as lost.
TEST_F(LogFiles, AppendingDayFilesAreNeverEmptied) {
    const std::string header(csvLogHeader);
    const std::int64_t evening = 1797292790 * second; // 2026-12-14T23:59:50Z
    for (const bool sameHeader : {true, false}) {
        SCOPED_TRACE(sameHeader);
        disk.clear();
        const std::vector<std::string> nextDay = {sameHeader ? header : "PC Time;" + header,
                                                  "old line"};
        disk["x-2026-12-15.csv"] = nextDay;
        CsvLogger log{writeToDisk};
        ASSERT_EQ(log.start(appendingTo("x.csv", evening, true)), CsvStart::Started);
        log.pass(monotonicStart, evening, live);
        log.pass(monotonicStart + 20 * second, evening + 20 * second, live);
        EXPECT_EQ(disk["x-2026-12-14.csv"], (std::vector<std::string>{header, blankLine}));
        std::vector<std::string> expected = nextDay;
        if (sameHeader) {
            expected.push_back(blankLine);
        }
        EXPECT_EQ(disk["x-2026-12-15.csv"], expected);
        EXPECT_EQ(log.linesNotWritten(), sameHeader ? 0u : 1u);
    }
}

// The PC time column: the PC's local time of each line with its offset, in the events' text.
TEST_F(LogFiles, ThePcTimeColumnHoldsThePcsLocalTimeOfEachLine) {
    fixedOffset = 3600;
    const std::int64_t start = 1797214507 * second; // 03:15:07 local
    CsvLogStart how{"x.csv", 3 * second, start, false, fixedZone};
    how.pcTime = true;
    ASSERT_EQ(logger.start(how), CsvStart::Started);
    logger.pass(monotonicStart, start, live);
    logger.pass(monotonicStart + 3 * second + 1, start + 3 * second + 1, live);
    EXPECT_EQ(disk["x.csv"], (std::vector<std::string>{"PC Time;" + std::string(csvLogHeader),
                                                       "2026-12-14T03:15:07+01:00;" + blankLine,
                                                       "2026-12-14T03:15:10+01:00;" + blankLine}));
    EXPECT_EQ(csvHeaderOf(false), csvLogHeader) << "without it, the header as always";
}

// ---- Files per day ----

// The test's time zone: Central European Time with its summer time, as a rule (the same rules as
// Europe/Berlin, without needing the system's zone files); the zone before is put back.
class BerlinTime : public LogFiles {
protected:
    void SetUp() override {
        LogFiles::SetUp();
        if (const char* zone = std::getenv("TZ")) {
            before = zone;
        }
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    void TearDown() override {
        if (before) {
            ::setenv("TZ", before->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    std::optional<std::string> before;

    // Logs from `startUtc` (seconds) a line every ten minutes for `lines` lines, with the wall
    // clock and the monotonic clock going on together.
    void logEveryTenMinutes(std::int64_t startWall, int lines, bool perDay) {
        ASSERT_EQ(logger.start({"x.csv", 10 * minute - 1, startWall, perDay,
                                quarn::platform::localTimeWithOffset}),
                  CsvStart::Started);
        for (int k = 0; k < lines; ++k) {
            logger.pass(monotonicStart + k * 10 * minute, startWall + k * 10 * minute, live);
        }
    }
    std::vector<std::string> newDayEvents() {
        std::vector<std::string> found;
        for (const std::string& line : disk["x.events.csv"]) {
            if (line.find(";NewDayFile;") != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }
};

TEST_F(BerlinTime, AFilePerLocalDateWithItsHeaderAcrossMidnightAndBothDaylightSavingChanges) {
    const struct Case {
        const char* what;
        std::int64_t firstMidnightUtc; // local midnight of the first day, seconds
        const char* days[3];
        std::size_t linesPerDay[3]; // a line every ten minutes
        const char* newDayEvents[2];
    } cases[] = {
        {"a normal midnight",
         1797116400, // 2026-12-13T00:00+01:00
         {"x-2026-12-13.csv", "x-2026-12-14.csv", "x-2026-12-15.csv"},
         {144, 144, 144},
         {"2026-12-14T00:00:00+01:00;NewDayFile;x-2026-12-14.csv",
          "2026-12-15T00:00:00+01:00;NewDayFile;x-2026-12-15.csv"}},
        {"the spring change, a day of 23 hours",
         1774652400, // 2026-03-28T00:00+01:00
         {"x-2026-03-28.csv", "x-2026-03-29.csv", "x-2026-03-30.csv"},
         {144, 138, 144},
         {"2026-03-29T00:00:00+01:00;NewDayFile;x-2026-03-29.csv",
          "2026-03-30T00:00:00+02:00;NewDayFile;x-2026-03-30.csv"}},
        {"the autumn change, a day of 25 hours",
         1792792800, // 2026-10-24T00:00+02:00
         {"x-2026-10-24.csv", "x-2026-10-25.csv", "x-2026-10-26.csv"},
         {144, 150, 144},
         {"2026-10-25T00:00:00+02:00;NewDayFile;x-2026-10-25.csv",
          "2026-10-26T00:00:00+01:00;NewDayFile;x-2026-10-26.csv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disk.clear();
        const int lines = static_cast<int>(c.linesPerDay[0] + c.linesPerDay[1] + c.linesPerDay[2]);
        logEveryTenMinutes(c.firstMidnightUtc * second, lines, true);
        logger.stop(c.firstMidnightUtc * second + lines * 10 * minute, "the user");
        for (int d = 0; d < 3; ++d) {
            SCOPED_TRACE(c.days[d]);
            const std::vector<std::string>& file = disk[c.days[d]];
            ASSERT_EQ(file.size(), c.linesPerDay[d] + 1);
            EXPECT_EQ(file.front(), csvLogHeader);
            EXPECT_EQ(std::count(file.begin(), file.end(), blankLine),
                      static_cast<std::ptrdiff_t>(c.linesPerDay[d]));
        }
        EXPECT_EQ(disk.size(), 4u) << "three day files and the events file";
        EXPECT_EQ(disk.count("x.csv"), 0u) << "the name chosen is only the pattern";
        EXPECT_EQ(newDayEvents(), (std::vector<std::string>{c.newDayEvents[0], c.newDayEvents[1]}));
        EXPECT_EQ(disk["x.events.csv"][1],
                  std::string(isoTimeText(localStampOf(c.firstMidnightUtc * second,
                                                       quarn::platform::localTimeWithOffset))
                                  .data()) +
                      ";LoggingStarted;" + c.days[0]);
    }
}

TEST_F(BerlinTime, WithoutFilesPerDayOneFileGoesOnAcrossMidnight) {
    logEveryTenMinutes(1797116400 * second, 300, false);
    EXPECT_EQ(disk["x.csv"].size(), 301u);
    EXPECT_TRUE(newDayEvents().empty());
    EXPECT_EQ(disk.size(), 2u);
}

TEST_F(BerlinTime, AClockSetBackOverMidnightStaysInTheNewerDaysFile) {
    const std::int64_t before = 1797288600 * second; // 2026-12-14T23:50+01:00
    ASSERT_EQ(
        logger.start({"x.csv", 3 * second, before, true, quarn::platform::localTimeWithOffset}),
        CsvStart::Started);
    std::int64_t now = monotonicStart;
    const auto lineAt = [&](std::int64_t wall) {
        now += 4 * second;
        logger.pass(now, wall, live);
    };
    lineAt(before);               // the 14th
    lineAt(before + 10 * minute); // midnight: the 15th
    lineAt(before + 5 * minute);  // the clock set back to 23:55 of the 14th
    lineAt(before + 20 * minute); // 00:10 of the 15th again
    EXPECT_EQ(disk["x-2026-12-14.csv"],
              (std::vector<std::string>{std::string(csvLogHeader), blankLine}))
        << "the older day's file is neither emptied nor written again";
    EXPECT_EQ(
        disk["x-2026-12-15.csv"],
        (std::vector<std::string>{std::string(csvLogHeader), blankLine, blankLine, blankLine}));
    EXPECT_EQ(newDayEvents().size(), 1u);
}

TEST_F(BerlinTime, ADayFileWhoseHeaderFailedIsTriedAgainWithTheNextLine) {
    const std::int64_t before = 1797288600 * second; // 2026-12-14T23:50+01:00
    ASSERT_EQ(
        logger.start({"x.csv", 3 * second, before, true, quarn::platform::localTimeWithOffset}),
        CsvStart::Started);
    logger.pass(monotonicStart, before, live);
    diskFull = true;
    logger.pass(monotonicStart + 4 * second, before + 10 * minute, live); // the 15th
    EXPECT_EQ(logger.linesNotWritten(), 1u);
    EXPECT_EQ(logger.path(), "x-2026-12-15.csv");
    diskFull = false;
    logger.pass(monotonicStart + 8 * second, before + 11 * minute, live);
    EXPECT_EQ(logger.linesNotWritten(), 0u);
    EXPECT_EQ(disk["x-2026-12-15.csv"],
              (std::vector<std::string>{std::string(csvLogHeader), blankLine}));
    EXPECT_EQ(disk["x-2026-12-14.csv"],
              (std::vector<std::string>{std::string(csvLogHeader), blankLine}));
}

// ---- Lines on disk when written ----

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

WriteResult writeToFile(const std::string& path, bool append, std::string_view text) {
    return {quarn::platform::writeLine(path, append, text)};
}

// A child process logs as fast as it can and says after each line that it was written; it is
// killed with SIGKILL after many lines. Every line it reported is in the file, whole.
TEST(LinesOnDisk, AProgramKilledWhileLoggingLosesNoLineItHadWritten) {
    const std::string path = ::testing::TempDir() + "killed_log.csv";
    std::remove(path.c_str());
    int written[2];
    ASSERT_EQ(::pipe(written), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(written[0]);
        LiveValues live;
        CsvLogger logger{writeToFile};
        if (logger.start({path, 1, 0}) != CsvStart::Started) {
            ::_exit(2);
        }
        for (std::int64_t t = 1; t < 1'000'000; ++t) {
            logger.pass(monotonicStart + 2 * t, t, live);
            const char done = 'L';
            if (logger.linesNotWritten() != 0 || ::write(written[1], &done, 1) != 1) {
                ::_exit(3);
            }
        }
        ::_exit(4); // never reached: the parent kills it long before
    }
    ::close(written[1]);
    constexpr int reported = 200;
    int seen = 0;
    char byte = 0;
    while (seen < reported && ::read(written[0], &byte, 1) == 1) {
        ++seen;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(written[0]);
    ASSERT_EQ(seen, reported) << "the child stopped early, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string contents = readFile(path);
    ASSERT_FALSE(contents.empty());
    EXPECT_EQ(contents.back(), '\n') << "no cut line: each line is written in one piece";
    std::istringstream lines(contents);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, csvLogHeader);
    int data = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line, blankLine) << "line " << data + 2;
        ++data;
    }
    EXPECT_GE(data, reported) << "every line the child reported as written is in the file";
    const std::string events = readFile(::testing::TempDir() + "killed_log.events.csv");
    EXPECT_EQ(events.substr(0, events.find('\n')), eventsHeader);
    EXPECT_NE(events.find(";LoggingStarted;" + path + "\n"), std::string::npos);
    std::remove(path.c_str());
}

} // namespace
