#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "gui/monitoring/log_files.hpp"

using namespace quarn::gui;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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

class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/ondrix-log-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// 2024-05-01 13:05:09.999999 UTC
constexpr std::int64_t may1st = 1714568709'999'999;

}  // namespace

TEST(LocalTime, FlooredToSecondsInThePCsZone) {
    {
        TimeZone utc("UTC0");
        EXPECT_EQ(localTimeText(may1st, fileNameTimeFormat), "2024-05-01_13h_05m_09s");
        EXPECT_EQ(localTimeText(may1st, errorLogTimeFormat), "2024-05-01_13:05:09");
        EXPECT_EQ(localTimeText(-1, errorLogTimeFormat), "1969-12-31_23:59:59");
    }
    {
        TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");  // summer time in May: UTC+2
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
        EXPECT_EQ(csv.find('/'), std::string::npos);
        EXPECT_EQ(errorLogPresetName(c.text2, c.text3, may1st),
                  "Error-" + csv.substr(0, csv.size() - 4) + ".txt");
    }
}

TEST(CsvLines, HeaderAndDataLinesAsTheyAreWritten) {
    EXPECT_STREQ(csvHeader, "Time;;AC Power;;DC Voltage;;Op.State;;Temp;;AC Voltage;;Energy;;");
    const LoggedField connected[] = {{"12h:30m:05s", ""}, {"1520", "W"},   {"351.2", "V"},
                                     {" 3", ""},          {"41.5", "°C"},  {"230.4", "V"},
                                     {"1234567", "Wh"}};
    EXPECT_EQ(csvDataLine(connected, 7),
              "12h:30m:05s;;1520;W;351.2;V; 3;;41.5;°C;230.4;V;1234567;Wh;");
    const LoggedField notReported[] = {{"", ""}, {"----", "W"}, {"", ""}, {"", ""},
                                       {"", ""}, {"", ""},      {"", ""}};
    EXPECT_EQ(csvDataLine(notReported, 7), ";;----;W;;;;;;;;;;;");
    const LoggedField blank[7] = {};
    EXPECT_EQ(csvDataLine(blank, 7), std::string(14, ';'));
}

TEST(ErrorLog, ExactTextForAKnownRecord) {
    TimeZone utc("UTC0");
    std::array<std::uint16_t, errorKindCount> values{};
    values[0] = 3;
    values[5] = 2;
    values[19] = 0xFFFF;
    values[13] = 65534;
    values[9] = 12345;
    const std::string text = errorLogText("ABC", "123", may1st, values);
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
    EXPECT_TRUE(writeLine(path, true, "first"));  // created when missing
    EXPECT_TRUE(writeLine(path, true, "second"));
    EXPECT_EQ(readFile(path), "first\nsecond\n");
    EXPECT_TRUE(writeLine(path, false, "header"));
    EXPECT_EQ(readFile(path), "header\n");
    EXPECT_TRUE(writeLine(path, true, ""));
    EXPECT_EQ(readFile(path), "header\n\n");
}

TEST(WriteLine, FailuresAreReported) {
    TempFolder folder;
    // Root may write anywhere the permissions say no; /proc never takes a new file.
    std::string unwritable = folder.path + "/locked";
    ::mkdir(unwritable.c_str(), 0555);
    if (::geteuid() == 0) {
        unwritable = "/proc";
    }
    struct Case {
        std::string path;
        bool append;
    };
    const Case cases[] = {
        {"/dev/full", true},
        {"/dev/full", false},
        {unwritable + "/log.csv", true},
        {unwritable + "/log.csv", false},
        {folder.path, true},  // a folder as path
        {folder.path + "/missing/log.csv", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(writeLine(c.path, c.append, "a line that cannot be written"))
            << c.path << (c.append ? " (append)" : "");
    }
}
