// ondrix-cli's commands over the simulated inverter on a virtual clock: what they print, the
// files they write and their exit codes, and for bad input that nothing reaches the device.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/device_work.hpp"
#include "cli/help_words.hpp"
#include "cli/utf8_tail.hpp"
#include "platform/local_time.hpp"
#include "records/parameter_set.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/file_size_limit.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using test::VirtualTime;
using Port = simulator::SimulatedUart<VirtualTime>;

namespace {

// The virtual clock: every pass 0.1 ms later, as the whole-program tests run the window; a
// SIGINT can be made to arrive at a moment.
struct VirtualClock final : cli::Clock {
    // When set, stop() turns true from this virtual time on, as an interrupt arriving at that
    // moment would.
    std::optional<std::int64_t> stopAt;
    bool terminal = false;        // stderr is a terminal
    std::function<void()> onPass; // after every pass: what happens to the device meanwhile
    // now() is the virtual microsecond count, and wall() adds a fixed offset to it, so the
    // monotonic time and the wall time always advance together.
    std::int64_t now() const override { return VirtualTime::micros; }
    std::int64_t wall() const override {
        return VirtualTime::micros + VirtualTime::wallOffsetMicros;
    }
    bool stop() const override { return stopAt && VirtualTime::micros >= *stopAt; }
    bool showsProgress() const override { return terminal; }
    // Runs after each pass of the session, then moves virtual time on by 100 µs. Ten seconds of
    // logging thus take 100,000 passes. The session and the other arguments are ignored.
    void between(const polling::Session&, bool, std::int64_t) override {
        if (onPass) {
            onPass();
        }
        VirtualTime::advance(100);
    }
};

// code stays -1 until run() stores runCommandLine's result in it.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// getline splits on '\n', so a trailing newline yields no empty last line and a '\r' stays in the
// line; empty text gives no lines at all.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A missing file gives an empty string: the stream fails and the two iterators are equal from the
// start. Binary mode keeps the bytes exactly as written.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits on every ';' with no regard for escapes, so "Temp;31.5;" gives three fields, the last one
// empty, and an escaped "\;" still splits.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    for (const char c : line) {
        if (c == ';') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

// Each test gets a fresh simulated device attached under the name SIM1, its four texts set, and a
// frame log counting what it hears. It also gets an empty temporary folder named after the test,
// which the destructor removes.
class Cli : public ::testing::Test {
protected:
    static constexpr const char* port = "SIM1";

    // attachment is declared after device, so the device already exists when the attachment binds
    // it to the port name; swapping the two members would break that.
    Cli() : device({}, VirtualTime::micros), attachment(port, device) {
        // Frames sent to this device or to another address are counted. Those whose second byte is
        // 0x10 also count as writes, and atWrite sees each such write's number before the device
        // answers; it is dropped once it returns true.
        device.setFrameLog([this](const simulator::FrameEvent& e) {
            if (e.kind == simulator::FrameKind::Request ||
                e.kind == simulator::FrameKind::OtherAddress) {
                ++framesHeard;
                if (e.bytes.size() > 1 && e.bytes[1] == 0x10) {
                    ++writesHeard;
                    if (atWrite && atWrite(writesHeard)) {
                        atWrite = nullptr;
                    }
                }
            }
        });
        // Entries 0, 1 and 3 come out as texts 1, 2 and 3 in identify's output, and entry 2 as the
        // software version. Text 2 holds a ';' so that escaping and redaction can be checked.
        device.inverter().setText(0, "Quarn");
        device.inverter().setText(1, "WR 4000;B");
        device.inverter().setText(2, "V2.17");
        device.inverter().setText(3, "SN-0042");
        // remove_all before create_directories clears what a previous run may have left under the
        // same name.
        folder = std::filesystem::temp_directory_path() /
                 ("ondrix-cli-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~Cli() override { std::filesystem::remove_all(folder); }

    // Runs the whole command line in-process over the simulated ports and the virtual clock,
    // capturing stdout and stderr. arguments is taken by value and outlives the call, so the
    // string_views built from it stay valid.
    Outcome run(std::vector<std::string> arguments) {
        std::vector<std::string_view> views(arguments.begin(), arguments.end());
        std::ostringstream out;
        std::ostringstream err;
        Outcome r;
        r.code = cli::runCommandLine(views, platform::portsOf<Port>(), clock, out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
    std::string path(const char* name) const { return (folder / name).string(); }
    // Reads from the simulated inverter directly rather than through a command; only the first of
    // the 16 words is used.
    std::uint16_t deviceRegister(std::uint8_t index) {
        std::array<std::uint16_t, 16> words{};
        device.inverter().read(index, words);
        return words[0];
    }

    simulator::Device device;
    simulator::Attachment attachment;
    VirtualClock clock;
    std::filesystem::path folder;
    // These counters grow across every run in a test; tests that compare them reset them or take a
    // "before" value first.
    int framesHeard = 0;
    int writesHeard = 0;
    // Told of every write the device hears (counted from 1), before it answers; true: done.
    std::function<bool(int)> atWrite;
};

TEST_F(Cli, IdentifyPrintsTheThreeTextsTheTypeAndTheSoftwareVersion) {
    const Outcome r = run({"identify", "--port", port});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "text 1: Quarn\n"
                     "text 2: WR 4000;B\n"
                     "text 3: SN-0042\n"
                     "device type: 82 (Battery)\n"
                     "software version: V2.17\n");
    EXPECT_EQ(r.err, "");
    // identify may only read: a frame with 0x10 as its second byte would be counted here.
    EXPECT_EQ(writesHeard, 0);
}

TEST_F(Cli, IdentifyAtTheDevicesOwnAddressWithoutSearch) {
    // With --address 1 the CLI asks that address directly; the same five lines show the simulator
    // answers there.
    const Outcome r = run({"identify", "--port", port, "--address", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(linesOf(r.out).size(), 5U);
}

TEST_F(Cli, ReadPrintsNamedQuantitiesInTheOrderAskedAsTheReadoutsShowThem) {
    // "temp" comes out as "Temp", so names are matched regardless of case. The lines follow the
    // order of the arguments, not the order of the full read-out list.
    const Outcome r = run({"read", "--port", port, "temp", "AC Power", "Time"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 3U) << r.out;
    // The temperature register holds 248 - half degrees: the read-out shows one decimal.
    const double celsius = (248 - static_cast<int>(deviceRegister(30))) / 2.0;
    std::ostringstream temp;
    temp << std::fixed;
    temp.precision(1);
    temp << "Temp;" << celsius << ";\xC2\xB0"
         << "C";
    EXPECT_EQ(lines[0], temp.str());
    const std::vector<std::string> power = fieldsOf(lines[1]);
    ASSERT_EQ(power.size(), 3U);
    EXPECT_EQ(power[0], "AC Power");
    EXPECT_FALSE(power[1].empty());
    EXPECT_EQ(power[2], "W");
    // The uptime as hours, minutes and seconds, with no unit.
    const std::vector<std::string> time = fieldsOf(lines[2]);
    ASSERT_EQ(time.size(), 3U);
    EXPECT_EQ(time[0], "Time");
    // Only the width of the hh:mm:ss text is compared, because the uptime depends on how many
    // virtual passes the read took.
    EXPECT_EQ(time[1].size(), std::string("00h:00m:35s").size()) << time[1];
    EXPECT_EQ(time[2], "");
    EXPECT_EQ(writesHeard, 0);
}

TEST_F(Cli, ReadWithoutNamesPrintsEveryNumericReadoutOnce) {
    // Without names, each of the 18 numeric read-outs is printed once, in the fixed order listed
    // below.
    const Outcome r = run({"read", "--port", port});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        const std::vector<std::string> fields = fieldsOf(line);
        ASSERT_EQ(fields.size(), 3U) << line;
        EXPECT_FALSE(fields[1].empty()) << line; // every one read before printing
        names.push_back(fields[0]);
    }
    const std::vector<std::string> expected = {
        "Reduction", "Module Power", "AC Current",      "AC Voltage",
        "AC Power",  "Frequency",    "cosPHI - Target", "cosPHI",
        "DAC",       "Energy",       "DC Voltage",      "DC Power (est.)",
        "Temp",      "PMAX",         "Tnightoff",       "Startdelay",
        "Time",      "Op.State"};
    EXPECT_EQ(names, expected);
}

TEST_F(Cli, LogWritesTheHeaderAndALinePerIntervalUntilItsDurationHasPassed) {
    const std::string csv = path("log.csv");
    // With --interval 10 and --for 35s, a line is due at 0, 10, 20 and 30 s; the next one, at 40
    // s, would fall after the end.
    const Outcome r =
        run({"log", "--port", port, "--csv", csv, "--interval", "10", "--for", "35s"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = linesOf(fileText(csv));
    ASSERT_FALSE(lines.empty());
    // Every name in the header is followed by an empty unit column, hence ";;" after each name.
    EXPECT_EQ(lines[0], "Time;;AC Power;;DC Voltage;;Op.State;;Temp;;AC Voltage;;Energy;;");
    // Lines at 0, 10, 20 and 30 s of the 35.
    ASSERT_EQ(lines.size(), 5U) << fileText(csv);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = fieldsOf(lines[i]);
        ASSERT_EQ(fields.size(), 15U) << lines[i]; // seven values and units, each ';'-ended
        // Values sit at even indexes and units at odd ones, so field 0 is the uptime and field 3
        // AC Power's unit.
        EXPECT_FALSE(fields[0].empty()) << lines[i];
        EXPECT_EQ(fields[3], "W") << lines[i];
    }
    // The uptime column moves on by the interval.
    EXPECT_NE(lines[1], lines[2]);
    // The file ends in '\n', so its last line is whole.
    EXPECT_EQ(fileText(csv).back(), '\n');
    EXPECT_EQ(writesHeard, 0);
}

// With --daily the log goes into the day file named after it, and the events file beside the
// chosen name says when it started and stopped; the log's own lines are as without it.
TEST_F(Cli, LogDailyWritesTheDayFileAndTheEventsBesideIt) {
    const std::string csv = path("daily.csv");
    const Outcome r =
        run({"log", "--port", port, "--csv", csv, "--interval", "10", "--for", "25s", "--daily"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(csv)) << "the chosen name itself holds no lines";
    std::vector<std::filesystem::path> dayFiles;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(csv).parent_path())) {
        const std::string name = entry.path().filename().string();
        // The day file is the chosen name's stem, "daily-", and a stamp of fixed length, so it is
        // found by prefix and length; the stamp itself depends on the virtual wall clock.
        if (name.rfind("daily-", 0) == 0 &&
            name.size() == std::string("daily-2026-12-14.csv").size()) {
            dayFiles.push_back(entry.path());
        }
    }
    ASSERT_EQ(dayFiles.size(), 1U);
    const std::vector<std::string> lines = linesOf(fileText(dayFiles[0].string()));
    ASSERT_EQ(lines.size(), 4U) << "the header and lines at 0, 10 and 20 s";
    EXPECT_EQ(lines[0], "Time;;AC Power;;DC Voltage;;Op.State;;Temp;;AC Voltage;;Energy;;");
    // The events file takes the chosen name with ".events" inserted before ".csv".
    const std::vector<std::string> events = linesOf(fileText(path("daily.events.csv")));
    ASSERT_EQ(events.size(), 3U) << fileText(path("daily.events.csv"));
    EXPECT_EQ(events[0], "Time;Event;Detail");
    // Each event line is stamp;event;detail; find() skips the stamp, because the stamp depends on
    // the clock.
    EXPECT_NE(events[1].find(";LoggingStarted;" + dayFiles[0].string()), std::string::npos)
        << events[1];
    EXPECT_NE(events[2].find(";LoggingStopped;the end of the run"), std::string::npos) << events[2];
}

// The report of the device as read: every section in order, the device's texts escaped, and
// with --redact text 2 nowhere in the file. Nothing is written to the device.
TEST_F(Cli, ReportWritesEverySectionAndRedactsTextTwo) {
    const std::string sections[] = {"<h2>Report</h2>",      "<h2>Identification</h2>",
                                    "<h2>Live values</h2>", "<h2>Error counters</h2>",
                                    "<h2>Parameters</h2>",  "<h2>Line</h2>",
                                    "<h2>Trends</h2>",      "<h2>Events</h2>"};
    for (const bool redact : {false, true}) {
        SCOPED_TRACE(redact ? "redacted" : "plain");
        const std::string html = path(redact ? "redacted.html" : "plain.html");
        std::vector<std::string> arguments{"report", "--port", port, "--html", html};
        if (redact) {
            arguments.emplace_back("--redact");
        }
        const Outcome r = run(arguments);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string text = fileText(html);
        std::size_t at = 0;
        for (const std::string& section : sections) {
            // Each search starts where the previous section was found, so a section that comes
            // before its predecessor counts as missing.
            const std::size_t found = text.find(section, at);
            ASSERT_NE(found, std::string::npos) << section << " missing or out of order";
            at = found;
        }
        // Text 1 appears in both reports; only text 2 is withheld and replaced by "(withheld)".
        EXPECT_NE(text.find("Quarn"), std::string::npos);
        EXPECT_EQ(text.find("WR 4000;B") != std::string::npos, !redact);
        EXPECT_EQ(text.find("(withheld)") != std::string::npos, redact);
        EXPECT_EQ(text.find("://"), std::string::npos) << "no address to fetch anything from";
        EXPECT_EQ(r.out, "Saved the service report to " + html + ".\n");
    }
    EXPECT_EQ(writesHeard, 0);
}

TEST_F(Cli, LogEndsOnAnInterruptWithItsLastLineWhole) {
    const std::string csv = path("stopped.csv");
    // The run has no --for, so only stop() ends it, 12 s in. With --interval 3 a few lines get
    // written, and the last one must be whole: all 15 fields and a closing '\n'.
    clock.stopAt = VirtualTime::micros + 12'000'000;
    const Outcome r = run({"log", "--port", port, "--csv", csv, "--interval", "3"});
    // An interrupt counts as a normal end, so the code is 0.
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string text = fileText(csv);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_GE(lines.size(), 2U);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(fieldsOf(lines[i]).size(), 15U) << lines[i];
    }
}

TEST_F(Cli, LogShowsItsProgressOnceAMinuteOnlyOnATerminal) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        // With terminal false, showsProgress() is false and stderr must stay empty.
        clock.terminal = terminal;
        const std::string csv = path(terminal ? "terminal.csv" : "pipe.csv");
        const Outcome r =
            run({"log", "--port", port, "--csv", csv, "--interval", "60", "--for", "150s"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> lines = linesOf(r.err);
        if (!terminal) {
            EXPECT_TRUE(lines.empty()) << r.err;
            continue;
        }
        // At one and two minutes: the line due at a minute follows a pass later (a line is
        // due once more than the interval has passed).
        ASSERT_EQ(lines.size(), 2U) << r.err;
        // At 60 s only the 0 s line has been written, because the 60 s line comes a pass later; so
        // the first report says 1 line, and the one at 120 s says 2.
        EXPECT_EQ(lines[0], "ondrix-cli: 1 line written to " + csv + ", link connected");
        EXPECT_EQ(lines[1], "ondrix-cli: 2 lines written to " + csv + ", link connected");
    }
}

TEST_F(Cli, TheAddressSearchGivesUpAfterEveryAddressStayedSilent) {
    device.setFault(simulator::FaultSwitch{.fault = simulator::Fault::NoAnswer});
    const Outcome r = run({"identify", "--port", port});
    EXPECT_EQ(r.code, 1);
    // Code 1 marks a port or device failure, while 2 marks bad input. The message names 0 as the
    // first address of the search.
    EXPECT_EQ(r.err, "ondrix-cli: no device answered on SIM1 at any address from 0\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(writesHeard, 0);
}

TEST_F(Cli, SaveSetWritesTheParameterSetOfTheDevicesTab) {
    const std::string par = path("unit.par");
    // The 39 rows lie between the fixed head lines and the "end;39" trailer.
    const Outcome r = run({"save-set", "--port", port, "--file", par});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Saved 39 parameters to " + par + ".\n");
    const std::vector<std::string> lines = linesOf(fileText(par));
    ASSERT_GE(lines.size(), 10U);
    EXPECT_EQ(lines[0], "ondrix parameter set;1");
    EXPECT_EQ(lines[3], "device type;82");
    EXPECT_EQ(lines[4], "text 1;Quarn");
    EXPECT_EQ(lines[5], "text 2;WR 4000\\;B"); // the ';' escaped
    EXPECT_EQ(lines[7], "software version;V2.17");
    std::ostringstream udclow;
    // A row reads name;register read;register written;raw value;value. UDCLOW is read at 50 and
    // written at 120, as the apply-set tests show by writing 120 and reading 50. The value is the
    // raw register divided by 10.
    udclow << "UDCLOW;50;120;" << deviceRegister(50) << ";"
           << polling::valueText(deviceRegister(50) / 10.0, 0.1);
    EXPECT_EQ(lines[9], udclow.str());
    EXPECT_EQ(lines.back(), "end;39");
    EXPECT_EQ(writesHeard, 0);
}

TEST_F(Cli, ApplySetShowsTheDifferencesAndWritesNothingWithoutYes) {
    const std::string par = path("unit.par");
    ASSERT_EQ(run({"save-set", "--port", port, "--file", par}).code, 0);
    const std::uint16_t saved = deviceRegister(50);
    // Raising UDCLOW by 7 through its write register makes it the only row that differs from the
    // saved set.
    device.inverter().write(120, static_cast<std::uint16_t>(saved + 7));
    const int writesBefore = writesHeard;
    const Outcome r = run({"apply-set", "--port", port, "--file", par});
    ASSERT_EQ(r.code, 0) << r.err;
    std::ostringstream row;
    row << "UDCLOW;" << polling::valueText(saved / 10.0, 0.1) << ";"
        << polling::valueText((saved + 7) / 10.0, 0.1) << ";V\n";
    // Without --yes each differing row is printed as name;value in the file;value on the
    // device;unit, and nothing is written.
    EXPECT_EQ(r.out, row.str());
    EXPECT_NE(r.err.find("1 of 39 parameters differ"), std::string::npos) << r.err;
    EXPECT_EQ(writesHeard, writesBefore);
    EXPECT_EQ(deviceRegister(50), saved + 7);
    // A run that writes nothing leaves no record file either.
    EXPECT_FALSE(std::filesystem::exists(polling::recordPathFor(par)));
}

TEST_F(Cli, ApplySetWithYesBacksUpWritesEveryDifferingRowAndRecordsIt) {
    const std::string par = path("unit.par");
    ASSERT_EQ(run({"save-set", "--port", port, "--file", par}).code, 0);
    const std::uint16_t savedUdclow = deviceRegister(50);
    // PMAX at register 58 did not differ, so it must still hold its saved value after the apply.
    const std::uint16_t savedPmax = deviceRegister(58);
    device.inverter().write(120, static_cast<std::uint16_t>(savedUdclow + 7));
    const Outcome r = run({"apply-set", "--port", port, "--file", par, "--yes"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(deviceRegister(50), savedUdclow);
    EXPECT_EQ(deviceRegister(58), savedPmax);
    // recordPathFor(par) names the record file, which gets one line per row written.
    EXPECT_NE(r.out.find("Applied 1 of 1; every value read back equal. Record: " +
                         polling::recordPathFor(par)),
              std::string::npos)
        << r.out;
    const std::vector<std::string> record = linesOf(fileText(polling::recordPathFor(par)));
    ASSERT_EQ(record.size(), 1U);
    EXPECT_NE(record[0].find(";UDCLOW;"), std::string::npos) << record[0];
    EXPECT_NE(record[0].find("read back equal"), std::string::npos) << record[0];
    // The backup holds the device's value before the write: one row, the changed one.
    int backups = 0;
    // The backup sits beside the set as unit.backup-…; it holds only the rows about to change and
    // ends with "end;1".
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("unit.backup-", 0) == 0) {
            ++backups;
            const std::string text = fileText(entry.path());
            EXPECT_NE(text.find("\nUDCLOW;50;120;" + std::to_string(savedUdclow + 7) + ";"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("\nend;1\n"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(backups, 1);
    // Applied again: nothing differs, nothing is written.
    const int writesBefore = writesHeard;
    const Outcome again = run({"apply-set", "--port", port, "--file", par, "--yes"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("nothing to apply"), std::string::npos) << again.err;
    EXPECT_EQ(writesHeard, writesBefore);
}

TEST_F(Cli, ApplySetThatStopsPartWaySaysHowFarWithCodeThree) {
    const std::string par = path("unit.par");
    ASSERT_EQ(run({"save-set", "--port", port, "--file", par}).code, 0);
    device.inverter().write(120, static_cast<std::uint16_t>(deviceRegister(50) + 7));
    // Raising register 39 by 100 makes a second differing row, which the message below names PMAX.
    device.inverter().write(39, static_cast<std::uint16_t>(deviceRegister(39) + 100));
    // The answer to the second write (PMAX, after UDCLOW in file order) is spoiled: the first
    // row is applied, the second stops.
    atWrite = [this](int write) {
        if (write == 2) {
            device.setFault(simulator::FaultSwitch{.fault = simulator::Fault::BadCrc, .count = 1});
        }
        return write == 2;
    };
    const Outcome r = run({"apply-set", "--port", port, "--file", par, "--yes"});
    // Code 3 means the set was only partly applied. The record holds both rows, the one that
    // failed included.
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_NE(
        r.err.find(
            "ondrix-cli: apply-set: Stopped at 2 of 2, \"PMAX\": write failed (the device did "
            "not acknowledge it). 1 applied, 1 not. Record: " +
            polling::recordPathFor(par) + "\n"),
        std::string::npos)
        << r.err;
    const std::vector<std::string> record = linesOf(fileText(polling::recordPathFor(par)));
    ASSERT_EQ(record.size(), 2U);
    EXPECT_NE(record[0].find(";UDCLOW;"), std::string::npos) << record[0];
    EXPECT_NE(record[1].find(";PMAX;"), std::string::npos) << record[1];
}

// Bad input: one clear line on stderr, the right code, and nothing sent to the device (a wrong
// address is only read from: it gets requests, never a write).
TEST_F(Cli, BadInputFailsWithOneLineAndTheRightCode) {
    const std::string cut = path("cut.par");
    const std::string foreign = path("foreign.par");
    const std::string other = path("solar.par");
    {
        // This set has its head lines but no rows and no end line, so reading it stops with a line
        // number.
        std::ofstream(cut) << "ondrix parameter set;1\nprogram;0.1\ndate;2026-12-14 06:10:42\n"
                              "device type;82\ntext 1;Quarn\n";
        std::ofstream(foreign) << "Time;;AC Power;;\n1;2;\n";
        polling::ParameterSet solar;
        solar.deviceType = polling::solarDeviceType;
        // A well-formed set for the solar type is refused only after the device has been
        // identified, which is why that case has deviceAsked true.
        std::ofstream(other) << polling::setFileText(solar);
    }
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int code;
        std::string line; // the start of the one line on stderr
        bool deviceAsked; // requests reach the device (reads only)
    };
    // Usage and file errors give 2; a port or device that fails gives 1. deviceAsked is true only
    // where the check needs the device first: a wrong address, a set for another device type, and
    // a CSV path that cannot be written.
    const std::vector<Case> cases = {
        {"no command", {"frobnicate"}, 2, "ondrix-cli: unknown command \"frobnicate\"", false},
        {"missing port option", {"identify"}, 2, "ondrix-cli: identify: --port is missing", false},
        {"port that does not exist",
         {"identify", "--port", "NOPE"},
         1,
         "ondrix-cli: could not open the port NOPE (COULD_NOT_OPEN_DEVICE)",
         false},
        {"wrong address",
         {"identify", "--port", port, "--address", "7"},
         1,
         "ondrix-cli: no answer from the device on SIM1 (address 7) while identifying",
         true},
        {"address out of range",
         {"read", "--port", port, "--address", "248"},
         2,
         "ondrix-cli: read: --address takes a number from 1 to 247 or auto, not \"248\"",
         false},
        {"unknown quantity",
         {"read", "--port", port, "Voltage"},
         2,
         "ondrix-cli: read: unknown quantity \"Voltage\" (known: Reduction, ",
         false},
        {"cut-short set",
         {"apply-set", "--port", port, "--file", cut, "--yes"},
         2,
         "ondrix-cli: " + cut + ", line ",
         false},
        {"foreign file",
         {"apply-set", "--port", port, "--file", foreign, "--yes"},
         2,
         "ondrix-cli: " + foreign + ", line 1: ",
         false},
        {"missing set file",
         {"apply-set", "--port", port, "--file", path("none.par")},
         2,
         "ondrix-cli: " + path("none.par") + ": ",
         false},
        {"set of another device type",
         {"apply-set", "--port", port, "--file", other, "--yes"},
         2,
         "ondrix-cli: " + other + ": the file is for a Solar device (type 4), the device on",
         true},
        // Nothing is opened for writing before the device is identified.
        {"unwritable CSV path",
         {"log", "--port", port, "--csv", "/nonexistent-folder/log.csv", "--for", "10"},
         2,
         "ondrix-cli: log: could not write /nonexistent-folder/log.csv: ",
         true},
        {"append and replace",
         {"log", "--port", port, "--csv", path("x.csv"), "--append", "--replace"},
         2,
         "ondrix-cli: log: --append and --replace exclude each other",
         false},
        {"header on a command without it",
         {"identify", "--port", port, "--header"},
         2,
         "ondrix-cli: identify: unknown option --header",
         false},
        {"interval 0",
         {"log", "--port", port, "--csv", path("x.csv"), "--interval", "0"},
         2,
         "ondrix-cli: log: --interval takes whole seconds from 1 to 86400, not \"0\"",
         false},
        {"duration without number",
         {"log", "--port", port, "--csv", path("x.csv"), "--for", "m"},
         2,
         "ondrix-cli: log: --for takes a duration",
         false},
        {"yes on a command without it",
         {"save-set", "--port", port, "--file", path("a.par"), "--yes"},
         2,
         "ondrix-cli: save-set: unknown option --yes",
         false},
    };
    // The cases run one after another against the same device, so the counters are reset before
    // each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        framesHeard = 0;
        writesHeard = 0;
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.code, c.code) << r.err;
        // rfind(line, 0) == 0 checks that stderr begins with the expected text, so the message may
        // go on after it.
        EXPECT_EQ(r.err.rfind(c.line, 0), 0U) << r.err;
        EXPECT_EQ(linesOf(r.err).size(), 1U) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(writesHeard, 0);
        EXPECT_EQ(framesHeard > 0, c.deviceAsked) << framesHeard;
    }
    // No case created x.csv: each option error stops before any file is opened.
    EXPECT_FALSE(std::filesystem::exists(path("x.csv")));
}

// How a log run ends: its exit code, its one line on stderr, and what became of a log and an
// events file that were there before. Nothing is written before the device is identified, no
// file is emptied without --replace, and a run that lost its link, found another unit or lost
// a line ends with 1.
TEST_F(Cli, LogExitCodesAndTheFilesItLeaves) {
    const std::string header(polling::csvLogHeader);
    // "PRECIOUS" in the earlier log is searched for later, to prove that a new or replaced log
    // keeps none of the old lines.
    const std::string earlierLog =
        header + "\n00h:00m:01s;;1;W;1;V;PRECIOUS;;1;\xC2\xB0" + "C;1;V;1;kWh;\n";
    const std::string earlierEvents =
        "Time;Event;Detail\n2026-12-13T10:00:00+01:00;LoggingStarted;earlier\n";
    // A log holding only the header with the PC time column, so that --append must refuse it for
    // the other header.
    const std::string pcTimeLog = polling::csvHeaderOf(true) + "\n";
    // What happens to the device 12 s into the run: nothing, detached for good, detached and
    // reattached with a different text 3, or a file size cap.
    enum class Then : std::uint8_t { Steady, DeviceGone, OtherUnit, DiskFull };
    // What the log and events files must look like after the run.
    enum class Left : std::uint8_t { Untouched, Appended, Replaced, New };
    struct Case {
        const char* what;
        std::string log;    // the log there before ("": none)
        std::string events; // its events file there before ("": none)
        std::vector<std::string> more;
        Then then;
        int code;
        std::string said; // on stderr ("": nothing)
        bool deviceAsked;
        Left left;
        bool daily = false;        // the log there before is today's day file
        bool eventsFolder = false; // a folder where the events file would go
    };
    const std::string log = path("log.csv");
    const std::string events = path("log.events.csv");
    // Refused runs send no frame and leave both files byte for byte as they were. The two
    // port-typo cases show that neither --replace nor --append empties anything when the port
    // cannot be opened.
    const std::vector<Case> cases = {
        {"a steady run", "", "", {}, Then::Steady, 0, "", true, Left::New},
        {"an existing log",
         earlierLog,
         earlierEvents,
         {},
         Then::Steady,
         2,
         "ondrix-cli: log: " + log +
             " exists: --append adds the new lines to it, --replace "
             "replaces it; nothing written\n",
         false,
         Left::Untouched},
        {"an existing events file alone",
         "",
         earlierEvents,
         {},
         Then::Steady,
         2,
         "ondrix-cli: log: " + events + " exists: ",
         false,
         Left::Untouched},
        {"an existing day file",
         earlierLog,
         "",
         {"--daily"},
         Then::Steady,
         2,
         " exists: ",
         false,
         Left::Untouched,
         true},
        {"a port typo with --replace",
         earlierLog,
         earlierEvents,
         {"--replace"},
         Then::Steady,
         1,
         "ondrix-cli: could not open the port NOPE",
         false,
         Left::Untouched},
        {"a port typo with --append",
         earlierLog,
         earlierEvents,
         {"--append"},
         Then::Steady,
         1,
         "ondrix-cli: could not open the port NOPE",
         false,
         Left::Untouched},
        {"--append below the same header",
         earlierLog,
         earlierEvents,
         {"--append"},
         Then::Steady,
         0,
         "",
         true,
         Left::Appended},
        {"--append to a log of nothing",
         "",
         "",
         {"--append"},
         Then::Steady,
         0,
         "",
         true,
         Left::New},
        {"--append to a log with the PC time column",
         pcTimeLog,
         "",
         {"--append"},
         Then::Steady,
         2,
         "ondrix-cli: log: " + log +
             " begins with another header than this log's (it has the PC Time column: "
             "--pc-time); nothing appended\n",
         false,
         Left::Untouched},
        {"--append --pc-time to a log without it",
         earlierLog,
         "",
         {"--append", "--pc-time"},
         Then::Steady,
         2,
         " begins with another header than this log's (it has no PC Time",
         false,
         Left::Untouched},
        {"--append to an events file of another kind",
         earlierLog,
         "Time;;AC Power;;\n",
         {"--append"},
         Then::Steady,
         2,
         "ondrix-cli: log: " + events + " begins with another header",
         false,
         Left::Untouched},
        {"--replace",
         earlierLog,
         earlierEvents,
         {"--replace"},
         Then::Steady,
         0,
         "",
         true,
         Left::Replaced},
        {"the device gone for good",
         "",
         "",
         {},
         Then::DeviceGone,
         1,
         "ondrix-cli: log: the run ended with the link lost (reconnecting to SIM1)\n",
         true,
         Left::New},
        {"another unit on the port",
         "",
         "",
         {},
         Then::OtherUnit,
         1,
         "ondrix-cli: log: the run ended with another unit on SIM1, not logged\n",
         true,
         Left::New},
        {"a full disk",
         "",
         "",
         {},
         Then::DiskFull,
         1,
         "ondrix-cli: log: the run ended with ",
         true,
         Left::New},
        {"an events file that cannot be created",
         "",
         "",
         {},
         Then::Steady,
         1,
         "ondrix-cli: could not write the events file " + events + ": ",
         true,
         Left::New,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, since cases leave files behind.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::string logFile = log;
        if (c.daily) {
            // logFile becomes the day file's name for the current virtual local time, so the
            // earlier log sits where --daily will look for it.
            polling::putDayFileName(
                logFile, log, polling::localStampOf(clock.wall(), platform::localTimeWithOffset));
        }
        if (!c.log.empty()) {
            std::ofstream(logFile, std::ios::binary) << c.log;
        }
        if (!c.events.empty()) {
            std::ofstream(events, std::ios::binary) << c.events;
        }
        if (c.eventsFolder) {
            std::filesystem::create_directories(events);
        }
        // A case whose message names NOPE runs against that port, so the port fails to open.
        const bool typo = c.said.find("NOPE") != std::string::npos;
        std::vector<std::string> arguments = {
            "log", "--port", typo ? "NOPE" : port, "--csv", log, "--interval", "3", "--for", "40s"};
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        // What happens to the device 12 s after the run's first pass.
        std::optional<std::int64_t> firstPass;
        bool done = false;
        // firstPass is taken on the first pass. From 12 s on, the chosen event happens once.
        // OtherUnit keeps the device detached from 12 s to 13 s, then reattaches it with text 3
        // set to SN-0099, so the reconnect finds another unit.
        clock.onPass = [&] {
            firstPass = firstPass.value_or(VirtualTime::micros);
            const std::int64_t since = VirtualTime::micros - *firstPass;
            if (done || since < 12'000'000) {
                return;
            }
            if (c.then == Then::DeviceGone) {
                simulator::detach(port);
                done = true;
            } else if (c.then == Then::OtherUnit) {
                if (since < 13'000'000) {
                    simulator::detach(port);
                } else {
                    device.inverter().setText(3, "SN-0099");
                    simulator::attach(port, device);
                    done = true;
                }
            }
        };
        // The cap is lifted right after run(), so that reading the files and the later cases are
        // not limited by it.
        test::FileSizeLimit limit;
        if (c.then == Then::DiskFull) {
            // Room for the header and a few lines; the events file's three lines fit.
            ASSERT_TRUE(limit.set(400));
        }
        framesHeard = 0;
        const Outcome r = run(arguments);
        // The device is shared by all cases, so the port is reattached and text 3 restored
        // whatever this case did.
        limit.lift();
        clock.onPass = nullptr;
        simulator::attach(port, device);
        device.inverter().setText(3, "SN-0042");
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.said.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            // A failed or refused run still says exactly one line.
            EXPECT_EQ(linesOf(r.err).size(), 1U) << r.err;
        }
        EXPECT_EQ(framesHeard > 0, c.deviceAsked) << framesHeard;
        const std::string logText = fileText(logFile);
        const std::string eventsText = c.eventsFolder ? "" : fileText(events);
        const std::vector<std::string> lines = linesOf(logText);
        // Counting header lines shows that --append wrote no second header below the first.
        const std::size_t headers =
            static_cast<std::size_t>(std::count(lines.begin(), lines.end(), header));
        switch (c.left) {
        case Left::Untouched:
            EXPECT_EQ(logText, c.log);
            EXPECT_EQ(eventsText, c.events);
            break;
        case Left::Appended:
            // The old log must remain the exact prefix, with more than five new lines after it;
            // the new LoggingStarted is searched for past the old events.
            EXPECT_EQ(logText.rfind(c.log, 0), 0U) << logText;
            EXPECT_GT(lines.size(), linesOf(c.log).size() + 5) << logText;
            EXPECT_EQ(headers, 1U) << logText;
            EXPECT_EQ(eventsText.rfind(c.events, 0), 0U) << eventsText;
            EXPECT_NE(eventsText.find(";LoggingStarted;" + log, c.events.size()), std::string::npos)
                << eventsText;
            break;
        // A new or replaced log starts with its one header and holds none of the old lines. Where
        // the events file could be created, it starts with its own header and holds no earlier
        // event.
        case Left::Replaced:
        case Left::New:
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], header);
            EXPECT_EQ(headers, 1U) << logText;
            EXPECT_EQ(logText.find("PRECIOUS"), std::string::npos);
            EXPECT_GE(lines.size(), 2U);
            if (!c.eventsFolder) {
                EXPECT_EQ(eventsText.rfind("Time;Event;Detail\n", 0), 0U) << eventsText;
                EXPECT_EQ(eventsText.find("earlier"), std::string::npos) << eventsText;
            }
            break;
        }
        // What ended the run badly is the events file's last word as well.
        if (c.code == 1 && c.deviceAsked && !c.eventsFolder) {
            const std::vector<std::string> eventLines = linesOf(eventsText);
            ASSERT_FALSE(eventLines.empty());
            // fault is the text after "ended with " (11 characters), for example "the link lost
            // (reconnecting to SIM1)\n", cut at the newline. For a full disk the expected message
            // ends there, so only the prefix of the stop detail is checked.
            const std::string fault = c.said.substr(c.said.find("ended with ") + 11);
            // The detail holds ';': quoted as one field.
            EXPECT_NE(eventLines.back().find(";LoggingStopped;\"the end of the run; " +
                                             fault.substr(0, fault.find('\n'))),
                      std::string::npos)
                << eventsText;
        }
    }
}

// The first line waits until every logged read-out shows a value, however long that takes:
// a temperature that stays unanswered for 40 s gives no line without it; one never answered
// gives no file at all once --for has passed, and exit code 1.
TEST_F(Cli, LogsFirstLineWaitsForEveryLoggedReadout) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        // onlyRegister 30 silences just the register that the read test decodes as the
        // temperature; every other read is still answered.
        device.setFault(
            simulator::FaultSwitch{.fault = simulator::Fault::NoAnswer, .onlyRegister = 30});
        // In the answered pass, onPass clears the fault at 40 s; in the other, it stays for the
        // whole 60 s.
        const std::int64_t answeredFrom = VirtualTime::micros + 40'000'000;
        clock.onPass = [&] {
            if (answered && VirtualTime::micros >= answeredFrom) {
                device.setFault(simulator::FaultSwitch{});
                clock.onPass = nullptr;
            }
        };
        const std::string csv = path(answered ? "whole.csv" : "never.csv");
        const Outcome r =
            run({"log", "--port", port, "--csv", csv, "--interval", "10", "--for", "60s"});
        // Reset here as well, because the loop's second pass uses the same device and clock.
        clock.onPass = nullptr;
        device.setFault(simulator::FaultSwitch{});
        if (!answered) {
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "ondrix-cli: ended before every logged read-out showed a value "
                             "(link connected); nothing written\n");
            EXPECT_FALSE(std::filesystem::exists(csv));
            EXPECT_FALSE(std::filesystem::exists(polling::eventsFileOf(csv)));
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> lines = linesOf(fileText(csv));
        ASSERT_EQ(lines.size(), 7U) << "the header and lines at 0 to 50 s\n" << fileText(csv);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> fields = fieldsOf(lines[i]);
            ASSERT_EQ(fields.size(), 15U) << lines[i];
            // The seven values sit at indexes 0 to 12; each must be filled, so no line went out
            // with a read-out missing.
            for (std::size_t f = 0; f < 14; f += 2) {
                EXPECT_FALSE(fields[f].empty()) << "field " << f << " of " << lines[i];
            }
        }
    }
}

// --pc-time: a first column with the PC's local time of each line, ISO 8601 with its offset;
// the device's columns as without it.
TEST_F(Cli, LogWithPcTimeHasTheFirstColumnOfThePcsTime) {
    const std::string csv = path("pc.csv");
    const Outcome r =
        run({"log", "--port", port, "--csv", csv, "--interval", "10", "--for", "25s", "--pc-time"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = linesOf(fileText(csv));
    ASSERT_EQ(lines.size(), 4U) << fileText(csv);
    EXPECT_EQ(lines[0], "PC Time;" + std::string(polling::csvLogHeader));
    // Local time with its offset in the form YYYY-MM-DDThh:mm:ss±hh:mm; the stamp varies, so only
    // its shape is checked.
    const std::regex iso("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d");
    std::vector<std::string> stamps;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = fieldsOf(lines[i]);
        // The PC time column shifts every field by one, so there are 16 fields and AC Power's unit
        // is at index 4.
        ASSERT_EQ(fields.size(), 16U) << lines[i];
        EXPECT_TRUE(std::regex_match(fields[0], iso)) << fields[0];
        EXPECT_EQ(fields[4], "W") << lines[i];
        stamps.push_back(fields[0]);
    }
    // Ten seconds apart: the stamps differ (the device's time may stand still).
    EXPECT_NE(stamps[0], stamps[1]);
    // Stamps in one offset and fixed width sort as text, so a string comparison orders them in
    // time.
    EXPECT_LT(stamps[0], stamps[2]);
}

TEST_F(Cli, ReadTrimsItsValuesAndNamesTheFieldsWithHeader) {
    // The window shows 50 % as " 50", aligned with 100.
    ASSERT_TRUE(device.inverter().setReduction(50));
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header);
        std::vector<std::string> arguments{"read", "--port", port};
        if (header) {
            arguments.emplace_back("--header");
        }
        const Outcome r = run(arguments);
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<std::string> lines = linesOf(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0] == "Quantity;Value;Unit", header) << lines[0];
        // 18 read-outs, plus the header line when --header is given.
        EXPECT_EQ(lines.size(), header ? 19U : 18U);
        for (const std::string& line : lines) {
            const std::vector<std::string> fields = fieldsOf(line);
            ASSERT_EQ(fields.size(), 3U) << line;
            ASSERT_FALSE(fields[1].empty()) << line;
            // The padding the window shows, such as " 50", must not reach the printed value.
            EXPECT_NE(fields[1].front(), ' ') << line;
            EXPECT_NE(fields[1].back(), ' ') << line;
        }
        EXPECT_EQ(lines[header ? 1 : 0], "Reduction;50;%");
    }
}

TEST_F(Cli, HelpOnEveryCommandNamesItsOptionsAndTouchesNothing) {
    for (const cli::CommandRow& row : cli::commandRows) {
        SCOPED_TRACE(row.name);
        const Outcome r = run({row.name, "--help"});
        EXPECT_EQ(r.code, 0);
        // Every help text starts with the command's usage line from commandRows.
        EXPECT_EQ(r.out.rfind(std::string("usage: ") + row.usage + "\n", 0), 0U) << r.out;
        EXPECT_NE(r.out.find("--port PORT     " + std::string(cli::portWords) + "\n"),
                  std::string::npos)
            << r.out;
        if (row.command == cli::Command::Log) {
            EXPECT_NE(r.out.find("(" + std::string(cli::stopWords) + ")"), std::string::npos);
        }
        EXPECT_EQ(r.out.find_first_of("{}"), std::string::npos) << r.out; // every word filled in
        EXPECT_EQ(r.err, "");
        // Every option it takes is told; one it can do without is shown optional.
        for (std::uint16_t bit = 1; bit != 0; bit = static_cast<std::uint16_t>(bit << 1)) {
            const char* option = cli::optionName(static_cast<cli::OptionBit>(bit));
            if ((row.takes & bit) == 0 || *option == '\0') {
                continue;
            }
            SCOPED_TRACE(option);
            EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << r.out;
            // A taken option that is not in needs must appear in the usage after '[' or after "|
            // ".
            const bool optional = (row.needs & bit) == 0;
            const std::string usage = row.usage;
            EXPECT_EQ(usage.find(std::string("[") + option) != std::string::npos ||
                          usage.find(std::string("| ") + option) != std::string::npos,
                      optional)
                << usage;
        }
    }
    const Outcome general = run({"--help"});
    EXPECT_EQ(general.code, 0);
    EXPECT_NE(general.out.find("ondrix-cli apply-set --port PORT"), std::string::npos);
    // No arguments at all is a usage error with code 2, while --help alone succeeds.
    EXPECT_EQ(run({}).code, 2);
    // No help request opened the port, so the device heard nothing.
    EXPECT_EQ(framesHeard, 0);
}

TEST(CliConsoleText, HoldsBackOnlyASequenceCutBeforeItsLastByte) {
    struct Case {
        std::string_view bytes;
        std::size_t held;
    };
    // held counts the trailing bytes that form a lead byte followed by fewer continuation bytes
    // than it announces. Continuation bytes with no open sequence are never held.
    const Case cases[] = {
        {"", 0},
        {"Temp;31.5;", 0},
        {"31.5;\xC2", 1},            // ° cut after its lead
        {"31.5;\xC2\xB0", 0},        // ° whole
        {"\xCE\x94V", 0},            // ΔV whole
        {"\xE2", 1},                 // € cut after one byte of three
        {"\xE2\x82", 2},             // ... and after two
        {"\xE2\x82\xAC", 0},         // ... whole
        {"a\xF0\x9F\x98", 3},        // four bytes cut after three
        {"a\xF0\x9F\x98\x80", 0},    // ... whole
        {"\x80", 0},                 // a stray continuation byte goes out (as �)
        {"\xC2\xB0\x80\x80\x80", 0}, // as do continuation bytes beyond a sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::unfinishedUtf8Tail(c.bytes), c.held) << testing::PrintToString(c.bytes);
    }
}

TEST(CliDurations, TakeSecondsMinutesHoursAndDaysAndRefuseTheRest) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> micros;
    };
    // A bare number means seconds, and s, m, h and d multiply by 1, 60, 3600 and 86400 seconds.
    // The result is in microseconds: 15m = 15 × 60 × 1,000,000 = 900,000,000. Zero, negatives,
    // fractions and unknown suffixes are refused, and so is 367d, so there is an upper bound below
    // it.
    const Case cases[] = {
        {"90", 90'000'000},     {"90s", 90'000'000},    {"15m", 900'000'000},
        {"2h", 7'200'000'000},  {"1d", 86'400'000'000}, {"0", std::nullopt},
        {"-5", std::nullopt},   {"", std::nullopt},     {"s", std::nullopt},
        {"1.5h", std::nullopt}, {"10x", std::nullopt},  {"367d", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::parseDuration(c.text), c.micros) << c.text;
    }
}

} // namespace
