/*
 * Tests the log-file helpers in five areas: local-time text, preset file names built from device
 * texts, CSV header and data lines, the fixed-width error-log text, and writeLine's create, append
 * and truncate behaviour with its error reporting. TimeZone sets TZ for a scope, so every time
 * expectation holds only while such an object is alive. TempFolder gives each test its own scratch
 * directory. The write tests run under a file-size limit, or on a small tmpfs that fills up, and
 * check that a failed write never leaves part of a line or part of a new file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/monitoring/log_files.hpp"
#include "support/file_size_limit.hpp"

using namespace quarn::gui;
using quarn::test::FileSizeLimit;

namespace {

// Reads the whole file byte for byte; if the file cannot be opened the stream stays empty and an
// empty string comes back.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets TZ and calls tzset so local-time conversion uses the given zone. The destructor unsets TZ
// instead of restoring an earlier value, so a nested instance would clear the outer one's zone
// when it ends.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        ::unsetenv("TZ");
        ::tzset();
    }
};

// mkdtemp replaces the XXXXXX in the buffer with a unique suffix and creates the directory. The
// destructor removes it recursively through the shell, with the path in single quotes.
class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/ondrix-log-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// Well-formed UTF-8 (no overlong forms, surrogates or values beyond U+10FFFF) without C0 or C1
// control characters: what a save dialog takes as a file name.
bool isValidUtf8WithoutControls(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte fixes the length and the payload bits: 0xC2..0xDF starts two bytes,
        // 0xE0..0xEF three and 0xF0..0xF4 four. 0xC0, 0xC1 and 0xF5 upward cannot start a valid
        // sequence, and neither can a stray continuation byte.
        std::size_t length = 0;
        unsigned c = 0;
        if (b < 0x80) {
            length = 1;
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07u;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            // Each continuation byte must have the form 10xxxxxx; its six low bits are shifted
            // into c.
            if ((t & 0xC0u) != 0x80u) {
                return false;
            }
            c = c << 6 | (t & 0x3Fu);
        }
        // smallest[length] is the lowest code point that needs that many bytes, so overlong forms
        // fail: E0 80 80 decodes to 0, which is below 0x800. The same test rejects surrogates,
        // values above U+10FFFF, C0 controls below 0x20, and DEL together with the C1 range
        // 0x7F..0x9F.
        const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < smallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || c < 0x20 ||
            (c >= 0x7F && c <= 0x9F)) {
            return false;
        }
        i += length;
    }
    return true;
}

// 2024-05-01 13:05:09.999999 UTC
constexpr std::int64_t may1st = 1714568709'999'999;

} // namespace

// The microsecond time is floored to whole seconds. So .999999 still shows 09s, and -1 µs falls in
// the last second of 1969 rather than at the epoch.
TEST(LocalTime, FlooredToSecondsInThePCsZone) {
    {
        TimeZone utc("UTC0");
        EXPECT_EQ(localTimeText(may1st, fileNameTimeFormat), "2024-05-01_13h_05m_09s");
        EXPECT_EQ(localTimeText(may1st, errorLogTimeFormat), "2024-05-01_13:05:09");
        EXPECT_EQ(localTimeText(-1, errorLogTimeFormat), "1969-12-31_23:59:59");
    }
    {
        // In this POSIX TZ string, standard time is written -1 (one hour east of UTC). Summer time
        // runs from the last Sunday in March to the last Sunday in October at 03:00, so 13h UTC
        // appears as 15h.
        TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3"); // summer time in May: UTC+2
        EXPECT_EQ(localTimeText(may1st, fileNameTimeFormat), "2024-05-01_15h_05m_09s");
    }
}

TEST(PresetNames, BuiltFromSafeDeviceTexts) {
    TimeZone utc("UTC0");
    struct Case {
        const char* text2;
        const char* text3;
        const char* csv;
    };
    const Case cases[] = {
        {"ABC", "123", "ABC-123-2024-05-01_13h_05m_09s.csv"},
        {"", "", "--2024-05-01_13h_05m_09s.csv"},
        {"../../etc", "x/y", ".._.._etc-x_y-2024-05-01_13h_05m_09s.csv"},
        {"a\\b:c", "<>|?*\"", "a_b_c-______-2024-05-01_13h_05m_09s.csv"},
        {"line\nbreak\t", "\x7f\x01", "line_break_-__-2024-05-01_13h_05m_09s.csv"},
        {"WR 5000 TL", "Serial #7", "WR 5000 TL-Serial #7-2024-05-01_13h_05m_09s.csv"},
    };
    for (const Case& c : cases) {
        const std::string csv = csvPresetName(c.text2, c.text3, may1st);
        EXPECT_EQ(csv, c.csv);
        // With no slash in the name, it cannot point into another folder.
        EXPECT_EQ(csv.find('/'), std::string::npos);
        EXPECT_EQ(errorLogPresetName(c.text2, c.text3, may1st),
                  "Error-" + csv.substr(0, csv.size() - 4) + ".txt");
    }
}

TEST(CsvLines, HeaderAndDataLinesAsTheyAreWritten) {
    // Each of the seven header names is followed by two semicolons. A data field fills two cells,
    // value then unit, so header and data lines both have 14 semicolons.
    EXPECT_STREQ(csvHeader, "Time;;AC Power;;DC Voltage;;Op.State;;Temp;;AC Voltage;;Energy;;");
    const LoggedField connected[] = {{"12h:30m:05s", ""}, {"1520", "W"},  {"351.2", "V"},
                                     {" 3", ""},          {"41.5", "°C"}, {"230.4", "V"},
                                     {"1234567", "Wh"}};
    EXPECT_EQ(csvDataLine(connected, 7),
              "12h:30m:05s;;1520;W;351.2;V; 3;;41.5;°C;230.4;V;1234567;Wh;");
    const LoggedField notReported[] = {{"", ""}, {"----", "W"}, {"", ""}, {"", ""},
                                       {"", ""}, {"", ""},      {"", ""}};
    // Empty values and units give empty cells, so a blank record is fourteen semicolons.
    EXPECT_EQ(csvDataLine(notReported, 7), ";;----;W;;;;;;;;;;;");
    const LoggedField blank[7] = {};
    EXPECT_EQ(csvDataLine(blank, 7), std::string(14, ';'));
}

// The table fills column by column, five rows by four columns. Index 0..4 is the first column,
// 5..9 the second, and so on: 13 is row 4 of column 3 (Ext.P.Red), and 19 is the last cell
// (OVERHEAT), where 0xFFFF shows as "----" while 65534 is printed.
TEST(ErrorLog, ExactTextForAKnownRecord) {
    TimeZone utc("UTC0");
    std::array<std::uint16_t, errorKindCount> values{};
    values[0] = 3;
    values[5] = 2;
    values[19] = 0xFFFF;
    values[13] = 65534;
    values[9] = 12345;
    const std::string text = errorLogText("ABC", "123", may1st, values);
    // Each cell is the name padded to 15 characters, a colon, the value right-aligned in 6
    // characters and 5 spaces, which makes 27. Three cells plus a last one without trailing spaces
    // give 103 characters. The final line keeps its trailing spaces (108) and has no line feed.
    const std::string expected =
        "ABC-123\n"
        "\n"
        "2024-05-01_13:05:09\n"
        "\n"
        "AC_Max         :     3     Freq_Min       :     2     OT5_CURENSENS  :     0     "
        "Over_Current   :     0\n"
        "AC_Min         :     0     OT1            :     0     COM-error      :     0     "
        "High_Pac_REL   :     0\n"
        "DC_Max         :     0     OT2            :     0     Grid-OFF       :     0     "
        "SDLATCH        :     0\n"
        "DC_Min         :     0     OT3            :     0     Ext.P.Red      : 65534     "
        "AVERAGE        :     0\n"
        "Freq_Max       :     0     OT4-UACDIFF    : 12345     Rds_off        :     0     "
        "OVERHEAT       :  ----     ";
    EXPECT_EQ(text, expected);

    // Table lines are 103 characters, the last one 108.
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (number >= 5) {
            EXPECT_EQ(line.size(), number == 9 ? 108u : 103u) << "line " << number;
        }
    }
    EXPECT_EQ(number, 9);
}

TEST(WriteLine, CreatesAppendsAndEmpties) {
    TempFolder folder;
    const std::string path = folder.path + "/log.csv";
    // Appending creates a missing file, and append=false truncates first. Every call adds a line
    // feed, so an empty line adds only "\n".
    EXPECT_TRUE(writeLine(path, true, "first")); // created when missing
    EXPECT_TRUE(writeLine(path, true, "second"));
    EXPECT_EQ(readFile(path), "first\nsecond\n");
    EXPECT_TRUE(writeLine(path, false, "header"));
    EXPECT_EQ(readFile(path), "header\n");
    EXPECT_TRUE(writeLine(path, true, ""));
    EXPECT_EQ(readFile(path), "header\n\n");
}

// Each case lists the errno values that are accepted. The result converts to false and carries
// errno in result.error, and couldNotWriteText joins the path and strerror's text.
TEST(WriteLine, FailuresAreReportedWithTheReasonTheSystemGave) {
    TempFolder folder;
    // Root may write anywhere the permissions say no; /sys takes no new file from anyone
    // (refused, or read-only where it is mounted so) and /proc has no such entry.
    std::string locked = folder.path + "/locked";
    ::mkdir(locked.c_str(), 0555);
    // Root ignores the 0555 mode, so /sys stands in as a directory that still refuses a new file.
    if (::geteuid() == 0) {
        locked = "/sys";
    }
    const std::string regularFile = folder.path + "/plain.txt";
    ASSERT_TRUE(writeLine(regularFile, false, "a file, not a folder"));
    struct Case {
        std::string path;
        bool append;
        std::vector<int> errors; // the reasons the system may give
    };
    // Writes to /dev/full fail with ENOSPC whether appending or truncating.
    const Case cases[] = {
        {"/dev/full", true, {ENOSPC}},
        {"/dev/full", false, {ENOSPC}},
        {locked + "/log.csv", true, {EACCES, EROFS}},
        {locked + "/log.csv", false, {EACCES, EROFS}},
        {"/proc/log.csv", false, {ENOENT}},
        {folder.path, true, {EISDIR}}, // a folder as path
        {folder.path + "/missing/log.csv", false, {ENOENT}},
        {regularFile + "/log.csv", false, {ENOTDIR}},
        {"", false, {ENOENT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.append ? " (append)" : ""));
        const quarn::polling::WriteResult result =
            writeLine(c.path, c.append, "a line that cannot be written");
        EXPECT_FALSE(result);
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), result.error), c.errors.end())
            << result.error << ": " << quarn::polling::writeFailureReason(result);
        EXPECT_EQ(quarn::polling::couldNotWriteText(c.path, result),
                  "Could not write: " + c.path + "\n" + std::strerror(result.error));
    }
}

namespace {

// True for any entry stat can see, including directories and device files.
bool exists(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0;
}

// Every line of `text` is one of `lines`, in order, each complete with its line feed.
void expectWholeLines(const std::string& text, const std::vector<std::string>& lines) {
    std::string expected;
    for (const std::string& line : lines) {
        expected += line + "\n";
    }
    EXPECT_EQ(text, expected);
}

} // namespace

TEST(WriteLine, ALineThatDoesNotFitLeavesNothingOfItself) {
    TempFolder folder;
    const std::string path = folder.path + "/log.csv";
    const std::string header = csvHeader;
    const std::string line = "12h:30m:05s;;1520;W;351.2;V; 3;;41.5;°C;230.4;V;1234567;Wh;";
    std::vector<bool> results;
    {
        FileSizeLimit limit;
        // Room for the header, two data lines and part of a third.
        ASSERT_TRUE(limit.set(header.size() + 1 + 2 * (line.size() + 1) + 20));
        results.push_back(writeLine(path, false, header).ok());
        for (int i = 0; i < 4; ++i) {
            results.push_back(writeLine(path, true, line).ok());
        }
        limit.lift();
        // Once the limit is lifted, the next append lands right after the second whole data line.
        results.push_back(writeLine(path, true, line).ok()); // space again: the next line comes
    }
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, false, false, true}));
    expectWholeLines(readFile(path), {header, line, line, line});
}

TEST(WriteLine, AHeaderOrErrorLogThatDoesNotFitLeavesNoFile) {
    TempFolder folder;
    const std::string fresh = folder.path + "/fresh.csv";
    const std::string existing = folder.path + "/existing.txt";
    ASSERT_TRUE(writeLine(existing, false, "an older error log, longer than the room left"));
    const std::string missing = folder.path + "/missing.csv";
    bool freshWritten = true;
    bool existingWritten = true;
    bool missingAppended = true;
    {
        FileSizeLimit limit;
        // With ten bytes, none of the three writes fits. A failed truncating write removes even a
        // file that existed before, and a failed append to a missing file leaves no file.
        ASSERT_TRUE(limit.set(10));
        freshWritten = writeLine(fresh, false, csvHeader).ok();
        existingWritten = writeLine(existing, false, "AB-12\n\n2024-05-01_13:05:09").ok();
        missingAppended = writeLine(missing, true, "a data line of more than ten characters").ok();
    }
    EXPECT_FALSE(freshWritten);
    EXPECT_FALSE(existingWritten);
    EXPECT_FALSE(missingAppended);
    EXPECT_FALSE(exists(fresh));
    EXPECT_FALSE(exists(existing)); // emptied by the attempt: no partial log stays
    EXPECT_FALSE(exists(missing));
    // A device file is never cut or removed.
    EXPECT_FALSE(writeLine("/dev/full", false, "x"));
    EXPECT_TRUE(exists("/dev/full"));
}

// A real file system that fills up, where one can be mounted (as root); the limit above covers
// the same ground everywhere else.
TEST(WriteLine, AFullDiskLeavesOnlyWholeLines) {
    // Mounting a 16 KiB tmpfs needs privilege; without it the test is skipped.
    TempFolder folder;
    const std::string mountPoint = folder.path + "/disk";
    ::mkdir(mountPoint.c_str(), 0700);
    if (::mount("ondrix-test", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    struct Unmount {
        std::string path;
        // Declared after folder, so it is destroyed first: the tmpfs is lazily detached before the
        // directory is removed.
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    // Something else takes part of the disk; removing it later frees space.
    const std::string filler = mountPoint + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        // The filler takes half of the 16 KiB, so the log fills the rest within a few hundred
        // lines.
        out << std::string(8192, 'f');
    }
    const std::string path = mountPoint + "/log.csv";
    const std::string line = "12h:30m:05s;;1520;W;351.2;V; 3;;41.5;°C;230.4;V;1234567;Wh;";
    std::vector<std::string> written;
    ASSERT_TRUE(writeLine(path, false, csvHeader));
    written.push_back(csvHeader);
    int failures = 0;
    // The loop stops after three failures, or after 1000 lines if the disk never fills. Any
    // success after a failure aborts the test.
    for (int i = 0; i < 1000 && failures < 3; ++i) {
        if (writeLine(path, true, line)) {
            ASSERT_EQ(failures, 0) << "a line fitted after one did not";
            written.push_back(line);
        } else {
            ++failures;
        }
    }
    ASSERT_EQ(failures, 3) << "the disk never filled";
    expectWholeLines(readFile(path), written);

    // Space is freed: the next line follows the last whole one.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    ASSERT_TRUE(writeLine(path, true, line));
    written.push_back(line);
    expectWholeLines(readFile(path), written);
}

// Bytes that already form UTF-8 stay as they are. Other bytes are read as Latin-1 and encoded in
// two bytes, so a cut-off 0xC3 at the end becomes C3 83, and CR and LF become underscores.
TEST(PresetNames, DeviceTextsBeyondAsciiGiveValidUtf8AsTheWindowShowsThem) {
    TimeZone utc("UTC0");
    struct Case {
        const char* text;
        const char* part;
    };
    const Case cases[] = {
        {"M\xfcller \xb0"
         "C",
         "M\xc3\xbcller \xc2\xb0"
         "C"},                              // Latin-1 bytes: Müller °C
        {"M\xc3\xbcller", "M\xc3\xbcller"}, // already UTF-8: as it is
        {"\xe4\xf6\xfc\xdf\xff", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xbf"},
        {"A\xc3", "A\xc3\x83"}, // a sequence cut off at the end: the byte alone
        {"WR\r\n5000", "WR__5000"},
        {"\xa0/\xa9", "\xc2\xa0_\xc2\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileNamePart(c.text), c.part) << c.text;
    }
    // Every byte 0x80 to 0xFF, alone and between letters: valid UTF-8 without control
    // characters, the name still cut into its three parts by the two dashes.
    for (int b = 0x80; b <= 0xFF; ++b) {
        // Checks each high byte alone and between letters; the leading 'x' and the fixed stamp
        // suffix show the dashes still split the name into three parts.
        const std::string text = std::string("x") + static_cast<char>(b) + "y";
        const std::string csv = csvPresetName(text, std::string(1, static_cast<char>(b)), may1st);
        EXPECT_TRUE(isValidUtf8WithoutControls(csv)) << std::hex << b;
        EXPECT_EQ(csv.front(), 'x');
        const std::string stamp = "-2024-05-01_13h_05m_09s.csv";
        EXPECT_EQ(csv.substr(csv.size() - stamp.size()), stamp) << std::hex << b;
        EXPECT_TRUE(isValidUtf8WithoutControls(errorLogPresetName(text, text, may1st)));
    }
}

// In the identification line, control bytes become underscores but non-ASCII bytes stay raw
// (S\xe4rie), unlike file names. Neither case changes the width of the table lines.
TEST(ErrorLog, DeviceTextsCannotBreakTheLineLayout) {
    TimeZone utc("UTC0");
    const std::array<std::uint16_t, errorKindCount> values{};
    const std::string text = errorLogText("WR\r\n5000\x7f", "S\xe4rie\t#7", may1st, values);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "WR__5000_-S\xe4rie_#7"); // printable bytes as they are
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "2024-05-01_13:05:09");
    EXPECT_EQ(lines[3], "");
    for (std::size_t i = 4; i < 9; ++i) {
        EXPECT_EQ(lines[i].size(), i == 8 ? 108u : 103u) << "line " << i + 1;
    }
    // Printable ASCII, including spaces, @ and !, passes through unchanged.
    EXPECT_EQ(errorLogIdentification("ABC 123 @!"), "ABC 123 @!");
}
