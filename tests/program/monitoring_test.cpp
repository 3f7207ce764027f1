// The whole program over the simulated inverter: live values, commands, CSV logging and the
// error log as a technician meets them.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "gui/monitoring/log_files.hpp"
#include "inverter/decimal.hpp"
#include "support/file_size_limit.hpp"
#include "support/program.hpp"

using namespace quarn;
using namespace quarn::test;
using gui::Values;

namespace {

// Reads the file line by line without the line ends. A file that cannot be opened gives no lines,
// so a size check also catches a file that was never created.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The fields of a CSV line; the empty field after the last ';' is left out.
std::vector<std::string> fieldsOf(const std::string& line) {
    // Inner empty fields are kept, so indices stay positional. For example, "a;;b;" gives {"a",
    // "", "b"}.
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; std::getline(in, field, ';');) {
        fields.push_back(field);
    }
    return fields;
}

// Reads the file in binary mode, so the bytes come back exactly as written. This lets tests
// compare whole contents before and after a failed write.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own temporary folder for the files it saves. The fixture also records every
// request frame the simulated device receives, so tests can check what the program put on the
// line.
class Monitoring : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // mkdtemp fills in the XXXXXX part in place, so the name must be a writable array. Its
        // result is copied into folder before the array goes out of scope.
        char name[] = "/tmp/ondrix-program-XXXXXX";
        folder = ::mkdtemp(name);
        // Only Request frames are kept, not the device's answers, so heard() and request counts
        // see only what the program sent.
        device.setFrameLog([this](const simulator::FrameEvent& e) {
            if (e.kind == simulator::FrameKind::Request) {
                requests.emplace_back(e.bytes.begin(), e.bytes.end());
            }
        });
    }
    void TearDown() override {
        ProgramTest::TearDown();
        // Removes the folder and every file a test wrote into it. The path is quoted for the
        // shell.
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    bool connectAndFill() {
        // Identification first, then up to 6 s of virtual time until every displayed value holds
        // something.
        return connectAndIdentify() && runUntil([this] { return displayFull(); }, 6'000'000);
    }
    const gui::Value& readout(Values::Readout r) { return *window->values->readouts[r]; }
    // Prefix match against any recorded request. The pattern covers the leading bytes only, so
    // trailing bytes such as the checksum need not be given.
    bool heard(std::initializer_list<std::uint8_t> start) {
        for (const auto& frame : requests) {
            if (frame.size() >= start.size() &&
                std::equal(start.begin(), start.end(), frame.begin())) {
                return true;
            }
        }
        return false;
    }
    std::uint16_t deviceRegister(std::uint8_t index) {
        std::array<std::uint16_t, 16> words{};
        device.inverter().read(index, words);
        return words[0];
    }

    std::string folder;
    // Every request frame in the order it was sent. Tests clear this to count only what follows a
    // given step.
    std::vector<std::vector<std::uint8_t>> requests;
};

} // namespace

TEST_F(Monitoring, ReadoutsShowTheDevicesValuesWithTheirUnits) {
    ASSERT_TRUE(connectAndFill());
    struct Expect {
        Values::Readout readout;
        const char* unit;
    };
    const Expect withUnits[] = {
        {Values::AcPowerReadout, "W"},   {Values::AcCurrentReadout, "A"},
        {Values::AcVoltageReadout, "V"}, {Values::FrequencyReadout, "Hz"},
        {Values::DcPowerReadout, "W"},   {Values::DcVoltageReadout, "V"},
        {Values::EnergyReadout, "Wh"},   {Values::TemperatureReadout, "°C"},
    };
    // Each listed read-out must show a value and the right unit. The following loop covers
    // read-outs without a unit as well.
    for (const Expect& e : withUnits) {
        EXPECT_FALSE(shown(readout(e.readout)).empty()) << int(e.readout);
        EXPECT_EQ(unitOf(readout(e.readout)), e.unit) << int(e.readout);
    }
    for (int r = 0; r < Values::readoutCount; ++r) {
        EXPECT_FALSE(shown(readout(static_cast<Values::Readout>(r))).empty()) << "read-out " << r;
    }
    // The device's DC voltage register with its scale factor -1, as the device holds it now.
    const std::uint16_t dc = window->registerCache[polling::DcVoltageEntry].response.words[0];
    EXPECT_EQ(shown(readout(Values::DcVoltageReadout)),
              polling::toString(polling::Decimal::fromUnsigned(dc, -1)));
    for (const gui::Value* v : window->statics->readouts) {
        EXPECT_FALSE(shown(*v).empty());
    }
    EXPECT_EQ(shown(*window->statics->readouts[gui::Static::SoftwareVersionReadout]), "V2.14.3");
}

TEST_F(Monitoring, GetValuesOnceRereadsAllButThePowerFactorTarget) {
    // A slider value of 1.0 turns the refresh interval off. Firing the callback by hand applies it
    // as a user's drag would.
    window->values->intervalSlider->value(1.0);
    window->values->intervalSlider->do_callback();
    ASSERT_TRUE(connectAndFill());
    const std::string target = shown(readout(Values::CosphiTargetReadout));
    ASSERT_FALSE(target.empty());
    ASSERT_TRUE(window->values->getOnceButton->visible());
    // Only requests sent after the button press are counted.
    requests.clear();
    press(window->values->getOnceButton);
    // Pressing drops the cached values at once, so the read-outs go blank until they are read
    // again. The power-factor target keeps its text.
    EXPECT_TRUE(shown(readout(Values::AcPowerReadout)).empty());
    EXPECT_EQ(shown(readout(Values::CosphiTargetReadout)), target);
    ASSERT_TRUE(runUntil([this] { return allEntriesHoldValues(); }, 3'000'000));
    EXPECT_EQ(requests.size(), 19u); // exactly the dropped entries were read again
    EXPECT_FALSE(shown(readout(Values::AcPowerReadout)).empty());
    // With the interval off nothing is read again by age.
    requests.clear();
    runFor(5'000'000);
    EXPECT_TRUE(requests.empty());
}

TEST_F(Monitoring, CommandsReachTheDeviceAndTheLampsFollowIt) {
    ASSERT_TRUE(connectAndFill());
    gui::Commands& commands = *window->commands;
    ASSERT_TRUE(
        runUntil([&] { return commands.relayLamp->known && commands.relayLamp->on; }, 2'000'000));

    // Constant voltage on at 24.0 V: Command38 with 240, then the lamp lights.
    commands.cvModeSwitch->onButton->setonly();
    // setonly() alone does not run the button's callback, so it is fired explicitly, as a click
    // would.
    commands.cvModeSwitch->onButton->do_callback();
    commands.voltageSpinner->value(24.0);
    press(commands.sendButtons[gui::Commands::CvModeRow]);
    // 24.0 V is sent as 240, which is 0x00F0: address 0x01, command 0x38, two data bytes 0x00
    // 0xF0.
    ASSERT_TRUE(runUntil([this] { return heard({0x01, 0x38, 0x02, 0x00, 0xF0}); }, 1'000'000));
    EXPECT_TRUE(device.inverter().constantVoltage());
    // The lamp follows the device's state as polling reads it back, not the command, so it can
    // take several seconds.
    EXPECT_TRUE(runUntil([&] { return commands.cvModeLamp->on; }, 8'000'000));

    // Inverter off: Command34, the relay lamp goes out.
    commands.inverterSwitch->offButton->setonly();
    commands.inverterSwitch->offButton->do_callback();
    press(commands.sendButtons[gui::Commands::InverterRow]);
    ASSERT_TRUE(runUntil([this] { return heard({0x01, 0x34, 0x01, 0x01}); }, 1'000'000));
    EXPECT_FALSE(device.inverter().relayOn());
    EXPECT_TRUE(runUntil([&] { return !commands.relayLamp->on; }, 8'000'000));

    // Reset and EEPROM write are writes of 1 to registers 55 and 54.
    press(commands.sendButtons[gui::Commands::ResetRow]);
    ASSERT_TRUE(runUntil(
        [this] {
            // Function 0x10 writes one register: start address, quantity 1, byte count 2, value
            // 0x0001. The EEPROM write below uses the address one lower.
            return heard({0x01, 0x10, 0x9D, 0x88, 0x00, 0x01, 0x02, 0x00, 0x01});
        },
        1'000'000));
    press(commands.sendButtons[gui::Commands::EepromRow]);
    ASSERT_TRUE(runUntil(
        [this] {
            return heard({0x01, 0x10, 0x9D, 0x87, 0x00, 0x01, 0x02, 0x00, 0x01});
        },
        1'000'000));
    // The simulator counts saves; exactly one follows the single EEPROM write.
    EXPECT_EQ(device.inverter().settingsSaved(), 1u);
}

TEST_F(Monitoring, DisconnectBlanksEveryReadoutAndLamp) {
    ASSERT_TRUE(connectAndFill());
    disconnect();
    // A short run lets the window act on the disconnect before anything is checked.
    runFor(10'000);
    for (const gui::Value* v : window->values->readouts) {
        EXPECT_TRUE(shown(*v).empty());
    }
    for (const gui::Led* led : window->values->leds) {
        // An unknown lamp shows neither on nor off.
        EXPECT_FALSE(led->known);
    }
    EXPECT_FALSE(window->commands->relayLamp->known);
    EXPECT_FALSE(window->commands->cvModeLamp->known);
    for (const gui::Value* v : window->error->errorReadouts) {
        EXPECT_TRUE(shown(*v).empty());
    }
    EXPECT_FALSE(window->error->saveButton->visible());
}

TEST_F(Monitoring, CsvLoggingWritesTheReadoutsEveryInterval) {
    const std::string path = folder + "/log.csv";
    std::vector<std::string> asked;
    // Replaces the file dialog. It records title, filter and preset name, and always answers with
    // the test file.
    window->values->choosePath = [&](const gui::SaveQuestion& q) -> std::optional<std::string> {
        asked.push_back(std::string(q.title) + "|" + q.filter + "|" + q.presetName);
        return path;
    };
    ASSERT_TRUE(connectAndFill());
    press(window->values->logButton);
    ASSERT_EQ(asked.size(), 1u);
    // A match at position 0 means the preset name only has to begin with the device name and a
    // dash.
    EXPECT_EQ(asked[0].find("Choose csv logging file|CSV\t*.csv\n|QBI-5000 Battery Inverter-"), 0u);
    EXPECT_STREQ(window->values->logButton->label(), "End csv Logging");
    // The interval cannot change while a log is open.
    EXPECT_FALSE(window->values->logIntervalChoice->active());

    // The header and the first line at once, the next when more than 3 s have passed.
    pass();
    EXPECT_EQ(linesOf(path).size(), 2u);
    const std::int64_t firstLine = window->csvLogger.lastLineAt();
    ASSERT_TRUE(runUntil([&] { return linesOf(path).size() == 3; }, 3'200'000));
    const std::int64_t secondLine = window->csvLogger.lastLineAt();
    // A line is written by the first pass after 3 s have passed. The gap is therefore over 3 s,
    // but by at most one pass.
    EXPECT_GT(secondLine - firstLine, 3'000'000);
    EXPECT_LE(secondLine - firstLine, 3'000'000 + passMicros);
    // The new line holds what the read-outs show in the pass that wrote it.
    const auto& r = window->values->readouts;
    // Value and unit alternate as fields. Time and state number have an empty unit, and every
    // field ends with ';', so seven pairs make 14 fields.
    const std::string expected =
        std::string(r[Values::TimeReadout]->text()) + ";;" + r[Values::AcPowerReadout]->text() +
        ";W;" + r[Values::DcVoltageReadout]->text() + ";V;" +
        r[Values::StateNumberReadout]->text() + ";;" + r[Values::TemperatureReadout]->text() +
        ";°C;" + r[Values::AcVoltageReadout]->text() + ";V;" + r[Values::EnergyReadout]->text() +
        ";Wh;";
    const auto lines = linesOf(path);
    EXPECT_EQ(lines[0], gui::csvHeader);
    EXPECT_EQ(lines[2], expected);
    EXPECT_FALSE(std::string(r[Values::AcPowerReadout]->text()).empty());

    // Stop, then start again on the same file: emptied, a new header.
    press(window->values->logButton);
    EXPECT_STREQ(window->values->logButton->label(), "Start csv Logging");
    // After stopping, no line is added however long the program runs.
    runFor(5'000'000);
    EXPECT_EQ(linesOf(path).size(), 3u);
    press(window->values->logButton);
    // Starting again empties the file and writes a fresh header and first line.
    runFor(1000);
    const auto again = linesOf(path);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], gui::csvHeader);
}

// A single-phase inverter: 230.5 V on phase A, 0 on B, not available on C. While phase A's
// answers fail, the grid voltage is unknown: the read-out and its CSV field are blank, never
// B's 0.0 or C's ----, and the next good answer for phase A shows 230.5 again.
TEST_F(Monitoring, AcVoltageIsBlankNotZeroWhilePhaseAFails) {
    // 2305 stands for 230.5 with one decimal. 0xFFFF on phase C is shown as "----", as the asserts
    // below check.
    device.inverter().holdPhaseVoltages({2305, 0, 0xFFFF});
    const std::string path = folder + "/voltage.csv";
    window->values->choosePath = [&](const gui::SaveQuestion&) -> std::optional<std::string> {
        return path;
    };
    ASSERT_TRUE(connectAndFill());
    const gui::Value& voltage = readout(Values::AcVoltageReadout);
    ASSERT_EQ(shown(voltage), "230.5");
    ASSERT_EQ(window->liveValues.text(polling::AcVoltageBEntry).view(), "0.0");
    ASSERT_EQ(window->liveValues.text(polling::AcVoltageCEntry).view(), "----");

    // Only reads of register 10 go unanswered, four times. Every other read-out keeps updating.
    device.setFault(simulator::FaultSwitch{
        .fault = simulator::Fault::NoAnswer, .count = 4, .onlyRegister = 10});
    const polling::CacheEntry& phaseA = window->registerCache[polling::AcVoltageAEntry];
    // Each attempt on phase A moves lastUpdate. An attempt that leaves no value counts as a
    // failure.
    std::int64_t lastUpdate = phaseA.lastUpdate;
    int failures = 0;
    std::vector<std::string> changes = {shown(voltage)}; // the read-out, each time it changed
    // The AC voltage and unit fields of each CSV line, as the read-out stood when it was written.
    std::vector<std::string> logged;
    std::int64_t lastLine = 0;
    bool lineAfterRecovery = false;
    // Phase A is read again 3 s after its last answer; a failed read is repeated once the cache
    // comes round to it again, within a second.
    for (std::int64_t t = 0; t < 12'000'000 && !lineAfterRecovery; t += passMicros) {
        pass();
        if (phaseA.lastUpdate != lastUpdate) {
            lastUpdate = phaseA.lastUpdate;
            failures += phaseA.holdsValue() ? 0 : 1;
        }
        // Phase A's own reading, or nothing: B's and C's are no reading of the grid.
        const bool known = phaseA.holdsValue();
        ASSERT_EQ(shown(voltage), known ? "230.5" : "") << "after " << failures << " failures";
        ASSERT_EQ(unitOf(voltage), known ? "V" : "") << "after " << failures << " failures";
        if (shown(voltage) != changes.back()) {
            changes.push_back(shown(voltage));
        }
        if (window->csvLogger.lastLineAt() != lastLine) {
            lastLine = window->csvLogger.lastLineAt();
            logged.push_back(known ? "230.5;V" : ";");
            // The loop stops at the first line written after the fourth failure with phase A known
            // again.
            lineAfterRecovery = failures == 4 && known;
        }
        // Logging starts in the gap, so that its first line is written while A has no value.
        if (failures == 1 && window->csvLogger.lastLineAt() == 0) {
            press(window->values->logButton);
        }
    }
    EXPECT_EQ(failures, 4);
    EXPECT_EQ(device.faultsInjected(), 4u);
    // A single blank stretch: between the four failures no good answer came.
    EXPECT_EQ(changes, (std::vector<std::string>{"230.5", "", "230.5"}));
    ASSERT_TRUE(lineAfterRecovery);
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged.front(), ";") << "the first line falls into the gap";

    const auto lines = linesOf(path);
    // The header plus one line for each line seen during the loop.
    ASSERT_EQ(lines.size(), logged.size() + 1);
    for (std::size_t n = 1; n < lines.size(); ++n) {
        // Fields 10 and 11: the AC voltage and its unit.
        const auto fields = fieldsOf(lines[n]);
        // Fields 0 and 1 are time, then AC power, DC voltage, state number, temperature and AC
        // voltage. AC voltage's value and unit are therefore fields 10 and 11.
        ASSERT_GE(fields.size(), 12u) << lines[n];
        EXPECT_EQ(fields[10] + ";" + fields[11], logged[n - 1]) << lines[n];
        EXPECT_FALSE(fields[2].empty()) << "the other read-outs go on: " << lines[n];
    }
}

TEST_F(Monitoring, CsvLoggingWhileDisconnectedWritesEmptyFields) {
    const std::string path = folder + "/offline.csv";
    window->values->choosePath = [&](const gui::SaveQuestion&) -> std::optional<std::string> {
        return path;
    };
    press(window->values->logButton);
    runFor(1000);
    const auto lines = linesOf(path);
    ASSERT_EQ(lines.size(), 2u);
    // With no connection, all seven value and unit pairs are empty: 14 separators and nothing
    // between them.
    EXPECT_EQ(lines[1], std::string(14, ';'));
}

TEST_F(Monitoring, HeaderThatCannotBeWrittenKeepsLoggingOff) {
    std::vector<std::string> alerts;
    window->values->choosePath = [&](const gui::SaveQuestion&) -> std::optional<std::string> {
        // A folder that does not exist, so the header write fails with ENOENT.
        return folder + "/no/such/folder/log.csv";
    };
    window->values->alertWriteFailure = [&](const std::string& p, polling::WriteResult why) {
        alerts.push_back(polling::couldNotWriteText(p, why));
    };
    press(window->values->logButton);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0],
              "Could not write: " + folder + "/no/such/folder/log.csv\n" + std::strerror(ENOENT));
    EXPECT_EQ(window->csvLogger.lastLineAt(), 0);
    EXPECT_STREQ(window->values->logButton->label(), "Start csv Logging");
    // A failed start leaves the interval choice enabled again.
    EXPECT_TRUE(window->values->logIntervalChoice->active());
}

TEST_F(Monitoring, CancelledDialogChangesNothing) {
    window->values->choosePath = [](const gui::SaveQuestion&) {
        return std::optional<std::string>();
    };
    press(window->values->logButton);
    EXPECT_EQ(window->csvLogger.lastLineAt(), 0);
    // neverDue means no line is ever due, so nothing gets written.
    EXPECT_EQ(window->csvLogger.intervalMicros(), protocol::neverDue);
}

TEST_F(Monitoring, ErrorLogIsReadAgainAndSavedWithTheDevicesCounters) {
    ASSERT_TRUE(connectAndFill());
    gui::Error& error = *window->error;
    ASSERT_TRUE(error.saveButton->visible());
    ASSERT_TRUE(error.readButton->visible());
    // The device's counters, big-endian words.
    const auto counters = device.inverter().errorCounters();
    for (std::size_t i = 0; i < gui::errorKindCount; ++i) {
        // Two bytes per counter, high byte first. For example, 0x01 0x02 gives 258.
        const unsigned value = counters[2 * i] << 8 | counters[2 * i + 1];
        EXPECT_EQ(error.errorValues[i].value, value) << i;
        EXPECT_FALSE(error.errorValues[i].missing);
    }

    // A fresh read blanks the read-outs and hides both buttons until the answer has come.
    press(error.readButton);
    EXPECT_FALSE(error.saveButton->visible());
    EXPECT_FALSE(error.readButton->visible());
    EXPECT_TRUE(shown(*error.errorReadouts[0]).empty());
    ASSERT_TRUE(runUntil([&] { return error.readButton->visible(); }, 1'000'000));
    EXPECT_FALSE(shown(*error.errorReadouts[0]).empty());

    const std::string path = folder + "/errors.txt";
    std::string preset;
    error.choosePath = [&](const gui::SaveQuestion& q) -> std::optional<std::string> {
        preset = q.presetName;
        EXPECT_STREQ(q.filter, "TXT\t*.txt\n");
        return path;
    };
    press(error.saveButton);
    EXPECT_EQ(preset.find("Error-QBI-5000 Battery Inverter-"), 0u);
    const std::string saved = readAll(path);
    const auto firstLine = saved.substr(0, saved.find('\n'));
    EXPECT_EQ(firstLine, "QBI-5000 Battery Inverter-" + text(2));
    char entry[32];
    // The name is left-aligned in 15 columns and the count right-aligned in 5. For example, 12
    // gives "AC_Max         :    12".
    std::snprintf(entry, sizeof entry, "%-15s: %5u", "AC_Max",
                  unsigned(counters[0] << 8 | counters[1]));
    EXPECT_NE(saved.find(entry), std::string::npos) << saved;
    // The saved text ends with a line break.
    EXPECT_EQ(saved.back(), '\n');
}

TEST_F(Monitoring, LinesThatCannotBeWrittenShowOnTheButtonUntilOneIs) {
    const std::string path = folder + "/full.csv";
    window->values->choosePath = [&](const gui::SaveQuestion&) -> std::optional<std::string> {
        return path;
    };
    Fl_Button& button = *window->values->logButton;
    const Fl_Color normal = button.labelcolor();
    // Not connected, so every line holds only empty fields.
    press(&button);
    pass();
    const std::string offline(14, ';');
    ASSERT_EQ(linesOf(path), (std::vector<std::string>{gui::csvHeader, offline}));
    EXPECT_EQ(button.tooltip(), nullptr);

    // The disk fills: the next line would reach only part of the way.
    const std::string before = readAll(path);
    std::vector<std::string> tips;
    bool lastLineLost = false;
    {
        FileSizeLimit limit;
        // The limit leaves 5 bytes, but each line needs 15 (14 separators and the line end), so
        // none fits.
        ASSERT_TRUE(limit.set(before.size() + 5));
        for (int line = 0; line < 2; ++line) {
            const std::int64_t last = window->csvLogger.lastLineAt();
            // The result is not asserted. The tooltip is taken after each attempt, whether or not
            // a line was lost.
            runUntil([&] { return window->csvLogger.lastLineAt() != last; }, 3'200'000);
            tips.push_back(button.tooltip() == nullptr ? "" : button.tooltip());
        }
        // Checked inside the block while the limit still holds. An unchanged file shows that no
        // part of the lost line stayed in it.
        lastLineLost = readAll(path) == before && button.labelcolor() == FL_RED;
    }
    EXPECT_TRUE(lastLineLost) << "nothing of a lost line in the file, the label red";
    ASSERT_EQ(tips.size(), 2u);
    // The count grows by one for each lost line and goes with the reason for the last failure.
    EXPECT_EQ(tips[0], "1 line not written since the last good one\nCould not write: " + path +
                           "\n" + std::strerror(EFBIG));
    EXPECT_EQ(tips[1], "2 lines not written since the last good one\nCould not write: " + path +
                           "\n" + std::strerror(EFBIG));
    EXPECT_STREQ(button.label(), "End csv Logging"); // logging goes on

    // Space again: the next line is written whole and the button is back to normal.
    const std::int64_t last = window->csvLogger.lastLineAt();
    // Outside the block, the next line is expected to be written whole.
    ASSERT_TRUE(runUntil([&] { return window->csvLogger.lastLineAt() != last; }, 3'200'000));
    EXPECT_EQ(linesOf(path), (std::vector<std::string>{gui::csvHeader, offline, offline}));
    EXPECT_EQ(button.labelcolor(), normal);
    EXPECT_EQ(button.tooltip(), nullptr);
    EXPECT_EQ(window->csvLogger.linesNotWritten(), 0u);
}

TEST_F(Monitoring, HeaderThatDoesNotFitLeavesNoEmptyFile) {
    const std::string path = folder + "/header.csv";
    std::vector<std::string> alerts;
    window->values->choosePath = [&](const gui::SaveQuestion&) -> std::optional<std::string> {
        return path;
    };
    window->values->alertWriteFailure = [&](const std::string& p, polling::WriteResult why) {
        alerts.push_back(polling::couldNotWriteText(p, why));
    };
    {
        FileSizeLimit limit;
        // Ten bytes are less than the header, so starting the log fails at once.
        ASSERT_TRUE(limit.set(10));
        press(window->values->logButton);
    }
    EXPECT_EQ(alerts,
              std::vector<std::string>{"Could not write: " + path + "\n" + std::strerror(EFBIG)});
    EXPECT_EQ(window->csvLogger.lastLineAt(), 0);
    // The file created for the failed header is gone.
    EXPECT_FALSE(std::ifstream(path).is_open()) << "no file left behind";
}

// Texts with bytes above 0x7F (Latin-1 in the window) and with CR LF: the offered names are the
// texts as the window shows them, in UTF-8, and the error log keeps its line layout.
TEST_F(Monitoring, DeviceTextsWithLatin1AndLineBreaks) {
    device.inverter().setText(1, "Wechselrichter \xe4\r\n");
    // The literal is split because a \x escape takes every following hex digit. "\xfcd" would be a
    // single escape, and so would "\x017".
    device.inverter().setText(3, "S\xfc"
                                 "d\x01"
                                 "7");
    ASSERT_TRUE(connectAndFill());
    ASSERT_EQ(text(1), "Wechselrichter \xe4\r\n");

    std::string csvPreset;
    window->values->choosePath = [&](const gui::SaveQuestion& q) -> std::optional<std::string> {
        csvPreset = q.presetName;
        // Cancelling starts no log; only the preset name is wanted here.
        return std::nullopt;
    };
    press(window->values->logButton);
    // The Latin-1 byte 0xE4 turns into UTF-8 C3 A4. CR and LF each become '_', as does the 0x01
    // byte.
    EXPECT_EQ(csvPreset.find("Wechselrichter \xc3\xa4__-S\xc3\xbc"
                             "d_7-"),
              0u)
        << csvPreset;

    gui::Error& error = *window->error;
    const std::string path = folder + "/errors.txt";
    std::string errorPreset;
    error.choosePath = [&](const gui::SaveQuestion& q) -> std::optional<std::string> {
        errorPreset = q.presetName;
        return path;
    };
    press(error.saveButton);
    EXPECT_EQ(errorPreset.find("Error-Wechselrichter \xc3\xa4__-S\xc3\xbc"
                               "d_7-"),
              0u);
    const auto lines = linesOf(path);
    ASSERT_EQ(lines.size(), 9u);
    // The file keeps the device's raw Latin-1 bytes. The substitutes for line breaks and control
    // bytes are the same as in the offered name.
    EXPECT_EQ(lines[0], "Wechselrichter \xe4__-S\xfc"
                        "d_7");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4].size(), 103u);
    EXPECT_EQ(lines[8].size(), 108u);
}

TEST_F(Monitoring, ErrorLogThatDoesNotFitLeavesNoPartialFile) {
    ASSERT_TRUE(connectAndFill());
    gui::Error& error = *window->error;
    const std::string path = folder + "/errors.txt";
    std::vector<std::string> alerts;
    error.choosePath = [&](const gui::SaveQuestion&) -> std::optional<std::string> { return path; };
    error.alertWriteFailure = [&](const std::string& p, polling::WriteResult why) {
        alerts.push_back(polling::couldNotWriteText(p, why));
    };
    {
        FileSizeLimit limit;
        // The error log is written whole or not at all, so a limit that stops it partway must
        // leave no file.
        ASSERT_TRUE(limit.set(200)); // the identification and a line and a half of the table
        press(error.saveButton);
    }
    EXPECT_EQ(alerts,
              std::vector<std::string>{"Could not write: " + path + "\n" + std::strerror(EFBIG)});
    EXPECT_FALSE(std::ifstream(path).is_open()) << "no partial error log left behind";
    // Outside the limit, the same save writes the complete nine lines.
    press(error.saveButton);
    EXPECT_EQ(linesOf(path).size(), 9u);
}
