// Parameter sets through the whole program and the simulated inverter: a set saved from the
// device, compared after some registers changed, applied back through the editors' own sends
// (the same frames as the Send button, one after the other's read-back), stopped by a failed
// write, and refused before any write when a value lies outside its editor's limits.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "protocol/register_map.hpp"
#include "support/program.hpp"

using namespace quarn;
using namespace quarn::test;
using gui::ParameterSetWindow;
using gui::RegisterEditor;
using polling::EditorPhase;

namespace {

// Editors of the Battery tab used below, by their place in element order (13 singles, then the
// curve points: Ext10V_RED 13-15, Ext10V_CV 16-18, UsolCor_KL X 19-28, ...).
constexpr std::size_t udclow = 0;     // reads 50, writes 120
constexpr std::size_t pmax = 3;       // reads and writes 39
// The UsolCor_KL X points start at element 19, so point 2 is 19 + 2 = 21. It reads and writes at
// index 159.
constexpr std::size_t usolCorX2 = 21; // "UsolCor_KL    X 0…9 point 2", index 159

// A raw request as the program sent it. The function code is byte 1 and the register address is
// bytes 2 and 3 high byte first; for example, bytes 0x01 and 0x2C give 0x012C = 300. A frame too
// short for a field gives 0 for that field.
struct Frame {
    std::vector<std::uint8_t> bytes;
    std::uint8_t function() const { return bytes.size() > 1 ? bytes[1] : 0; }
    std::uint16_t address() const {
        // The shift acts on the int promotion of bytes[2], so the high byte is kept before the
        // cast back to 16 bits.
        return bytes.size() > 3 ? static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]) : 0;
    }
};

class ParameterSets : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // Only requests are kept, in the order the program sent them. The tests find writes
        // (function 0x10) and reads (function 0x03) among them by position.
        device.setFrameLog([this](const simulator::FrameEvent& e) {
            if (e.kind == simulator::FrameKind::Request) {
                frames.push_back(Frame{{e.bytes.begin(), e.bytes.end()}});
            }
        });
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("ondrix-sets-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removal comes before creation, so files left by an earlier run cannot answer a check
        // such as the existence test on early.par.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        ProgramTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    bool connectAndFill() {
        return connectAndIdentify() && runUntil([this] { return displayFull(); }, 8'000'000);
    }
    ParameterSetWindow& sets() {
        if (!window->parameterSetWindow) {
            window->openParameterSetWindow();
            pass(); // the window learns the connection and the device type in the pass
        }
        return *window->parameterSetWindow;
    }
    // The Battery tab's editors are the first device editors. The constants above index into their
    // editors.
    gui::DeviceEditors& batteryEditors() { return sets().deviceEditors[0]; }
    // The widget that paints editor e of the Battery tab.
    RegisterEditor& editor(std::size_t e) {
        // The widget is found by the address of its model, looking at single elements first and
        // then at each curve's points.
        const polling::Editor* model = batteryEditors().editors[e];
        for (gui::WriteSingle* single : window->battery->singles) {
            if (&single->editor->model == model) {
                return *single->editor;
            }
        }
        for (gui::Curve* curve : window->battery->curves) {
            for (const auto& point : curve->editors) {
                if (&point->model == model) {
                    return *point;
                }
            }
        }
        ADD_FAILURE() << "no widget paints editor " << e;
        // After the failure is reported, a real editor is still returned, so the caller's
        // reference is never left dangling.
        return *window->battery->singles[0]->editor;
    }
    // The arrow of the element that holds editor e, pressed.
    void pressArrowOf(std::size_t e) {
        const polling::Editor* model = batteryEditors().editors[e];
        for (gui::WriteSingle* single : window->battery->singles) {
            if (&single->editor->model == model) {
                // A single element has its own arrow. A curve has one arrow for all its points, so
                // pressing it for any point sends the curve's element.
                single->sendButton->arrowButton->do_callback();
                return;
            }
        }
        for (gui::Curve* curve : window->battery->curves) {
            for (const auto& point : curve->editors) {
                if (&point->model == model) {
                    curve->sendButton->arrowButton->do_callback();
                    return;
                }
            }
        }
        ADD_FAILURE() << "no element holds editor " << e;
    }
    std::uint16_t deviceRegister(std::uint8_t index) {
        std::array<std::uint16_t, 16> words{};
        // The simulated device is read directly, without the program, by the index given. Only the
        // first of the 16 words is returned.
        device.inverter().read(index, words);
        return words[0];
    }
    std::string save(const std::string& name) {
        const std::string path = (folder / name).string();
        // The dialog's answer is the test's path, and the name the program offered is kept in
        // offeredName. The path is returned even when the program writes nothing, so callers check
        // whether the file exists.
        sets().askSavePath = [path, this](const gui::SaveQuestion& q) {
            offeredName = q.presetName;
            return std::optional<std::string>(path);
        };
        sets().save();
        return path;
    }
    // The link goes down, the device's registers change, the link comes back: a second unit.
    bool reconnectAfter(const std::vector<std::pair<std::uint8_t, std::uint16_t>>& writes) {
        disconnect();
        // The program notices the link is gone during this 100'000 of simulated time. The device's
        // registers are then written at the given indices, and reconnecting lets the program read
        // them as a second unit would show them.
        runFor(100'000);
        for (const auto& [index, word] : writes) {
            device.inverter().write(index, word);
        }
        return connectAndFill();
    }
    // The result is in row order, so a comparison with a fixed list also checks the order.
    std::vector<std::size_t> differingEditors() {
        std::vector<std::size_t> out;
        for (const auto& row : sets().rows) {
            if (row.differs) {
                out.push_back(row.editor);
            }
        }
        return out;
    }
    void tickAllDiffering() {
        // The filter is turned on first, so i counts shown rows. toggleTick flips a tick, and a
        // second call on an already ticked row would clear it.
        sets().onlyDifferences->value(1);
        sets().onlyDifferences->do_callback();
        for (std::size_t i = 0; i < sets().shownRows.size(); ++i) {
            sets().toggleTick(i);
        }
    }
    std::vector<Frame> writesSince(std::size_t first) {
        std::vector<Frame> out;
        for (std::size_t i = first; i < frames.size(); ++i) {
            // 0x10 is the function code of the program's write frames. Reads (0x03) and any other
            // frames are skipped.
            if (frames[i].function() == 0x10) {
                out.push_back(frames[i]);
            }
        }
        return out;
    }
    static std::vector<std::string> linesOf(const std::string& path) {
        // getline drops each newline. A file that does not exist gives no lines rather than an
        // error, and the record checks rely on that.
        std::ifstream file(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Presses the element's arrow by hand, as the user does, for a comparison with Apply.
    void sendByHand(std::size_t e, double value) {
        RegisterEditor& ed = editor(e);
        // The value is typed as a user would, and the callback is run by hand because value()
        // alone does not run it. The pass lets the program take the edit before the arrow is
        // pressed.
        ed.spinner->value(value);
        ed.spinner->do_callback();
        pass();
        pressArrowOf(e);
        // Ready means the send and its read-back are finished. After that the next send by hand or
        // the next check may begin.
        ASSERT_TRUE(runUntil([&] { return ed.model.state == RegisterEditor::Ready; }, 4'000'000));
    }

    std::vector<Frame> frames;
    std::filesystem::path folder;
    std::string offeredName;
};

} // namespace

TEST_F(ParameterSets, SaveWaitsForEveryValueAndOffersTheDeviceNamedFile) {
    // Text 1 names the maker, the same for every unit; texts 2 and 3 name this unit.
    device.inverter().setText(0, "Maker/GmbH");
    // Setting index 1 becomes "text 2" in the file. The offered name below shows it with '/' and
    // ':' turned into '_', as in "WR/Süd:1" → "WR_Süd_1".
    device.inverter().setText(1, "WR/Süd:1");
    device.inverter().setText(3, "SN 7");
    ASSERT_TRUE(connectAndIdentify());
    // Not every editor has read its value yet: no file, and the window says how many are left.
    ASSERT_TRUE(runUntil([this] { return window->deviceTypeWord().has_value(); }, 2'000'000));
    // 20'000 of simulated time after the device type is known, not every editor has its value yet,
    // and the assertion below makes sure of that.
    runFor(20'000);
    ASSERT_FALSE(window->deviceTabHoldsValues());
    // A save this early writes no file, and the progress line says how many values are still
    // missing.
    save("early.par");
    EXPECT_FALSE(std::filesystem::exists(folder / "early.par"));
    EXPECT_NE(sets().progress.find("parameters are still being read"), std::string::npos)
        << sets().progress;

    ASSERT_TRUE(runUntil([this] { return displayFull(); }, 8'000'000));
    const std::string path = save("unit.par");
    // The offered name is "ondrix-", then the cleaned text 2, then "SN 7", then a part not checked
    // here, and it ends in ".par".
    EXPECT_EQ(offeredName.rfind("ondrix-WR_Süd_1-SN 7-", 0), 0U) << offeredName;
    EXPECT_EQ(offeredName.substr(offeredName.size() - 4), ".par");
    const std::vector<std::string> lines = linesOf(path);
    // 9 header lines, then one row for each of the 39 parameters, then the "end;39" line, which is
    // 49 in all.
    ASSERT_EQ(lines.size(), 9U + 39U + 1U);
    EXPECT_EQ(lines[0], "ondrix parameter set;1");
    EXPECT_EQ(lines[3], "device type;82");
    EXPECT_EQ(lines[4], "text 1;Maker/GmbH");
    EXPECT_EQ(lines[5], "text 2;WR/Süd:1");
    EXPECT_EQ(lines[7].rfind("software version;", 0), 0U);
    EXPECT_NE(lines[7], "software version;absent");
    std::ostringstream udclowLine;
    // A row is caption;read index;write index;register word;value. For UDCLOW the value is the
    // word divided by 10 and shown with step 0.1, so word 473 is shown as 47.3.
    udclowLine << "UDCLOW;50;120;" << deviceRegister(50) << ";"
               << polling::valueText(deviceRegister(50) / 10.0, 0.1);
    // lines[9] is the first row after the 9 header lines, and that row is UDCLOW, editor 0.
    EXPECT_EQ(lines[9], udclowLine.str());
    EXPECT_EQ(lines.back(), "end;39");
}

TEST_F(ParameterSets, CompareMarksExactlyTheRowsChangedOnTheDeviceAndApplyWritesThemBack) {
    ASSERT_TRUE(connectAndFill());
    const std::uint16_t oldUdclow = deviceRegister(50);
    const std::uint16_t oldPoint = deviceRegister(159);
    const std::string path = save("first.par");
    // A second unit: two values differ.
    ASSERT_TRUE(reconnectAfter({{120, static_cast<std::uint16_t>(oldUdclow + 7)},
                                {159, static_cast<std::uint16_t>(oldPoint == 200 ? 201 : 200)}}));
    sets().open(path);
    ASSERT_FALSE(sets().reading.error) << sets().reading.error->message();
    ASSERT_FALSE(sets().reading.valueError) << sets().reading.valueError->message();
    EXPECT_EQ(differingEditors(), (std::vector<std::size_t>{udclow, usolCorX2}));

    // The frames Apply should send: those of the Send button for the same two values, taken
    // by hand on the same device, then undone.
    const std::size_t handStart = frames.size();
    // The saved values are sent back by hand on the changed device. Their write frames become the
    // reference for Apply, and the reconnect below changes the two registers again.
    sendByHand(udclow, oldUdclow / 10.0);
    sendByHand(usolCorX2, oldPoint);
    const std::vector<Frame> byHand = writesSince(handStart);
    ASSERT_EQ(byHand.size(), 2U);
    ASSERT_TRUE(reconnectAfter({{120, static_cast<std::uint16_t>(oldUdclow + 7)},
                                {159, static_cast<std::uint16_t>(oldPoint == 200 ? 201 : 200)}}));
    // The set is opened again, so it is compared with the values read after the second reconnect.
    sets().open(path);
    EXPECT_EQ(differingEditors(), (std::vector<std::size_t>{udclow, usolCorX2}));

    tickAllDiffering();
    const std::size_t applyStart = frames.size();
    sets().applyTicked();
    ASSERT_TRUE(runUntil([this] { return !sets().plan.running(); }, 12'000'000));
    EXPECT_EQ(sets().plan.state, polling::ApplyPlan::Done) << sets().progress;
    EXPECT_EQ(deviceRegister(50), oldUdclow);
    EXPECT_EQ(deviceRegister(159), oldPoint);

    const std::vector<Frame> applied = writesSince(applyStart);
    ASSERT_EQ(applied.size(), 2U);
    // Apply writes through the editors' own sends, so its frames are byte for byte those of the
    // Send button.
    EXPECT_EQ(applied[0].bytes, byHand[0].bytes);
    EXPECT_EQ(applied[1].bytes, byHand[1].bytes);
    // The second write leaves only after the first one's read-back from index 50.
    std::size_t firstWrite = 0;
    std::size_t secondWrite = 0;
    std::size_t readBack = 0;
    for (std::size_t i = applyStart; i < frames.size(); ++i) {
        if (frames[i].function() == 0x10) {
            (firstWrite == 0 ? firstWrite : secondWrite) = i;
        } else if (firstWrite != 0 && secondWrite == 0 && frames[i].function() == 0x03 &&
                   frames[i].address() == protocol::registerAddress(50)) {
            readBack = i;
        }
    }
    EXPECT_GT(readBack, firstWrite);
    EXPECT_GT(secondWrite, readBack);

    // Backup: the values the device held before, ready to be applied back; record: two lines.
    const auto backups = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind("first.backup-", 0) == 0) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }();
    ASSERT_EQ(backups.size(), 1U);
    std::FILE* backupFile = platform::openForReading(backups[0]);
    const polling::SetFileReading backup =
        polling::readSetFile(backupFile, backups[0], [this](std::uint16_t type) {
            return type == polling::batteryDeviceType
                       ? std::span<const polling::EditorDescription>(batteryEditors().descriptions)
                       : std::span<const polling::EditorDescription>();
        });
    if (backupFile != nullptr) {
        std::fclose(backupFile);
    }
    ASSERT_FALSE(backup.error) << backup.error->message();
    ASSERT_EQ(backup.set.rows.size(), 2U);
    EXPECT_EQ(backup.set.rows[0].caption, "UDCLOW");
    // The backup holds the device's values before Apply, that is the values the reconnect wrote,
    // in row order.
    EXPECT_EQ(backup.set.rows[0].word, oldUdclow + 7);
    EXPECT_EQ(backup.set.rows[1].word, oldPoint == 200 ? 201 : 200);
    const std::vector<std::string> record = linesOf((folder / "first.record.txt").string());
    ASSERT_EQ(record.size(), 2U);
    // A record line holds the caption, the value before Apply, the value applied and the outcome.
    // Both values are shown with step 0.1.
    EXPECT_NE(record[0].find(";UDCLOW;" + polling::valueText((oldUdclow + 7) / 10.0, 0.1) + ";" +
                             polling::valueText(oldUdclow / 10.0, 0.1) + ";read back equal"),
              std::string::npos)
        << record[0];
    EXPECT_NE(record[1].find("point 2;"), std::string::npos) << record[1];
    EXPECT_NE(record[1].find(";read back equal"), std::string::npos) << record[1];
}

TEST_F(ParameterSets, FailedWriteStopsTheRest) {
    ASSERT_TRUE(connectAndFill());
    const std::uint16_t oldUdclow = deviceRegister(50);
    const std::uint16_t oldPmax = deviceRegister(39);
    const std::uint16_t oldPoint = deviceRegister(159);
    const std::string path = save("unit.par");
    ASSERT_TRUE(reconnectAfter({{120, static_cast<std::uint16_t>(oldUdclow + 1)},
                                {39, static_cast<std::uint16_t>(oldPmax + 1)},
                                {159, static_cast<std::uint16_t>(oldPoint == 200 ? 201 : 200)}}));
    sets().open(path);
    ASSERT_EQ(differingEditors(), (std::vector<std::size_t>{udclow, pmax, usolCorX2}));
    tickAllDiffering();
    // The answer to the write of PMAX is spoiled.
    device.setFault(simulator::FaultSwitch{
        .fault = simulator::Fault::BadCrc, .count = 1, .onlyRegister = std::uint8_t{39}});
    const std::size_t applyStart = frames.size();
    sets().applyTicked();
    ASSERT_TRUE(runUntil([this] { return !sets().plan.running(); }, 20'000'000));
    EXPECT_EQ(sets().plan.state, polling::ApplyPlan::Stopped);
    // current counts rows from 0, so current 1 is the second of three rows, the "2 of 3" in the
    // progress line.
    EXPECT_EQ(sets().plan.current, 1U);
    EXPECT_NE(sets().progress.find("Stopped at 2 of 3, \"PMAX\": write failed"), std::string::npos)
        << sets().progress;
    // 3 s more of simulated time leaves room for a stray later write to show up in the frames
    // before they are counted.
    runFor(3'000'000);
    const std::vector<Frame> applied = writesSince(applyStart);
    ASSERT_EQ(applied.size(), 2U); // UDCLOW and PMAX; the curve point is never written
    EXPECT_EQ(applied[1].address(), protocol::registerAddress(39));
    EXPECT_EQ(deviceRegister(159), oldPoint == 200 ? 201 : 200);
    // The record lists only the rows that were reached, so the curve point has no line.
    const std::vector<std::string> record = linesOf((folder / "unit.record.txt").string());
    ASSERT_EQ(record.size(), 2U);
    EXPECT_NE(record[0].find(";read back equal"), std::string::npos) << record[0];
    EXPECT_NE(record[1].find(";PMAX;"), std::string::npos) << record[1];
    EXPECT_NE(record[1].find("write failed"), std::string::npos) << record[1];
}

TEST_F(ParameterSets, ValueOutsideItsLimitsOrOffTheGridIsRefusedBeforeAnyWrite) {
    ASSERT_TRUE(connectAndFill());
    const std::string path = save("unit.par");
    std::vector<std::string> lines = linesOf(path);
    // 9 header lines, 39 rows and the end line. The rows edited below are lines[9] (UDCLOW) and
    // lines[12] (PMAX, editor 3 counted after the 9 header lines).
    ASSERT_EQ(lines.size(), 49U);
    struct Case {
        const char* name;
        std::string udclowLine;
        const char* reason;
    };
    const Case cases[] = {
        {"above the maximum", "UDCLOW;50;120;65510;6551.0", "outside its limits"},
        {"off the grid", "UDCLOW;50;120;473;47.33", "off its step grid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines[9] = c.udclowLine;
        lines[12] = "PMAX;39;39;1;0.1"; // a second differing row, on its grid
        const std::string bad = (folder / "bad.par").string();
        {
            std::ofstream file(bad);
            // The ofstream truncates bad.par, so each case reads only its own lines.
            for (const std::string& line : lines) {
                file << line << "\n";
            }
        }
        sets().open(bad);
        ASSERT_TRUE(sets().reading.valueError);
        EXPECT_EQ(sets().reading.valueError->line, 10U);
        tickAllDiffering();
        const std::size_t start = frames.size();
        sets().applyTicked();
        runFor(2'000'000);
        // Even the valid PMAX row is not written: one bad value refuses the whole Apply before any
        // write.
        EXPECT_TRUE(writesSince(start).empty());
        EXPECT_NE(sets().progress.find(bad + ", line 10: "), std::string::npos) << sets().progress;
        EXPECT_NE(sets().progress.find(c.reason), std::string::npos) << sets().progress;
        // A refused Apply writes no record file at all.
        EXPECT_FALSE(std::filesystem::exists(folder / "bad.record.txt"));
    }
}

TEST_F(ParameterSets, FileOfAnotherDeviceTypeIsShownButNotApplied) {
    ASSERT_TRUE(connectAndFill());
    const std::string path = (folder / "solar.par").string();
    {
        std::ofstream file(path);
        // The set is written by hand for device type 4 while the connected device is type 82, with
        // one row that the window still shows.
        file << "ondrix parameter set;1\nprogram;0.1\ndate;d\ndevice type;4\ntext 1;S\n"
                "text 2;\ntext 3;\nsoftware version;absent\n"
                "caption;read index;write index;register word;value\n"
                "Tracking Concept;52;52;2;2\nend;1\n";
    }
    sets().open(path);
    ASSERT_FALSE(sets().reading.error) << sets().reading.error->message();
    ASSERT_EQ(sets().rows.size(), 1U);
    const std::size_t start = frames.size();
    // The tick is set directly on the row, with no filter, since the comparison marks nothing on
    // another device type.
    sets().rows[0].ticked = true;
    sets().applyTicked();
    runFor(1'000'000);
    EXPECT_TRUE(writesSince(start).empty());
    EXPECT_NE(sets().progress.find("The file is for a Solar device (type 4), the device is a "
                                   "Battery device (type 82): it cannot be applied."),
              std::string::npos)
        << sets().progress;
}

TEST_F(ParameterSets, OtherUnitIsAppliedOnlyAfterThePlainQuestion) {
    ASSERT_TRUE(connectAndFill());
    const std::uint16_t oldPmax = deviceRegister(39);
    const std::string path = save("unit.par");
    device.inverter().setText(0, "OTHER UNIT");
    device.inverter().setText(2, "V9.99");
    ASSERT_TRUE(reconnectAfter({{39, static_cast<std::uint16_t>(oldPmax + 3)}}));
    sets().open(path);
    tickAllDiffering();
    std::string asked;
    bool answer = false;
    // The question is asked during applyTicked, so asked can be checked right after that call
    // returns.
    sets().askApplyAnyway = [&](const std::string& question) {
        asked = question;
        return answer;
    };
    const std::size_t start = frames.size();
    sets().applyTicked();
    EXPECT_NE(asked.find("The device is \"OTHER UNIT\""), std::string::npos) << asked;
    EXPECT_NE(asked.find("software version \"V9.99\""), std::string::npos) << asked;
    runFor(1'000'000);
    EXPECT_TRUE(writesSince(start).empty());
    // Answering no leaves nothing written and the progress line reads exactly "Not applied.".
    EXPECT_EQ(sets().progress, "Not applied.");

    answer = true;
    // The same ticks are applied again, and answering yes lets the write go through, restoring
    // PMAX.
    sets().applyTicked();
    ASSERT_TRUE(runUntil([this] { return !sets().plan.running(); }, 8'000'000));
    EXPECT_EQ(sets().plan.state, polling::ApplyPlan::Done) << sets().progress;
    EXPECT_EQ(deviceRegister(39), oldPmax);
}

TEST_F(ParameterSets, DisconnectStopsAnApplySayingHowFarItGot) {
    ASSERT_TRUE(connectAndFill());
    const std::uint16_t oldUdclow = deviceRegister(50);
    const std::uint16_t oldPmax = deviceRegister(39);
    const std::string path = save("unit.par");
    ASSERT_TRUE(reconnectAfter({{120, static_cast<std::uint16_t>(oldUdclow + 1)},
                                {39, static_cast<std::uint16_t>(oldPmax + 1)}}));
    sets().open(path);
    tickAllDiffering();
    sets().applyTicked();
    // current 1 means the first row is done and the second has begun, so the link is lost with one
    // row applied and one row not.
    ASSERT_TRUE(runUntil([this] { return sets().plan.current == 1; }, 8'000'000));
    disconnect();
    runFor(100'000);
    EXPECT_EQ(sets().plan.state, polling::ApplyPlan::Stopped);
    EXPECT_NE(sets().progress.find("the link was lost. 1 applied, 1 not."), std::string::npos)
        << sets().progress;
}

TEST_F(ParameterSets, ApplyLeavesAHandEditedPointOfTheSameCurveUnsent) {
    ASSERT_TRUE(connectAndFill());
    const std::uint16_t oldPoint = deviceRegister(159);
    const std::uint16_t oldNeighbour = deviceRegister(160);
    const std::string path = save("curve.par");
    ASSERT_TRUE(reconnectAfter({{159, static_cast<std::uint16_t>(oldPoint == 200 ? 201 : 200)}}));
    sets().open(path);
    ASSERT_EQ(differingEditors(), (std::vector<std::size_t>{usolCorX2}));
    tickAllDiffering();
    // The user has typed another value into point 3 of the same curve and not pressed its arrow.
    const double handValue = oldNeighbour == 100 ? 101.0 : 100.0;
    RegisterEditor& neighbour = editor(usolCorX2 + 1);
    neighbour.spinner->value(handValue);
    neighbour.spinner->do_callback();
    pass();
    // Blue marks an editor holding a typed value that has not been sent.
    ASSERT_EQ(neighbour.colourBox->color(), gui::editorColours[gui::Blue]);

    const std::size_t applyStart = frames.size();
    sets().applyTicked();
    ASSERT_TRUE(runUntil([this] { return !sets().plan.running(); }, 12'000'000));
    EXPECT_EQ(sets().plan.state, polling::ApplyPlan::Done) << sets().progress;
    runFor(3'000'000); // a stray write of the neighbour would have left by now
    const std::vector<Frame> applied = writesSince(applyStart);
    // Apply sends only the ticked point, even though the curve's arrow sends the whole element.
    ASSERT_EQ(applied.size(), 1U);
    EXPECT_EQ(applied[0].address(), protocol::registerAddress(159));
    EXPECT_EQ(deviceRegister(159), oldPoint);
    EXPECT_EQ(deviceRegister(160), oldNeighbour);
    // The hand edit is still there, still the user's to send or undo.
    EXPECT_DOUBLE_EQ(neighbour.spinner->value(), handValue);
    EXPECT_EQ(neighbour.colourBox->color(), gui::editorColours[gui::Blue]);
}

// The link goes down in the middle of a row: a write the device acknowledged has most likely
// taken, only its read-back is missing, and it is reported and recorded so; a write still on its
// way counts as not applied.
TEST_F(ParameterSets, LinkLostBeforeTheReadBackSaysWhatWasWritten) {
    struct Case {
        const char* name;
        EditorPhase pullAt; // the PMAX editor's phase when the cable is pulled
        const char* progress;
        const char* recorded;
    };
    const Case cases[] = {
        {"after the acknowledgement", EditorPhase::Acknowledged,
         "\"PMAX\": the link was lost. 1 applied, 1 written, not read back, 1 not. Record: ",
         ";written, not read back: the link was lost"},
        {"while the write is on its way", EditorPhase::Busy,
         "\"PMAX\": the link was lost. 1 applied, 2 not. Record: ", ";stopped: the link was lost"},
    };
    ASSERT_TRUE(connectAndFill());
    const std::uint16_t oldUdclow = deviceRegister(50);
    const std::uint16_t oldPmax = deviceRegister(39);
    const std::uint16_t oldPoint = deviceRegister(159);
    const std::string path = save("unit.par");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Any fault left from the previous case is cleared before reconnecting. The reconnect also
        // changes the three registers again, including PMAX, which the first case wrote.
        device.setFault(simulator::FaultSwitch{});
        ASSERT_TRUE(
            reconnectAfter({{120, static_cast<std::uint16_t>(oldUdclow + 1)},
                            {39, static_cast<std::uint16_t>(oldPmax + 1)},
                            {159, static_cast<std::uint16_t>(oldPoint == 200 ? 201 : 200)}}));
        // The record of the previous case is removed, so two lines here come from this case alone.
        std::filesystem::remove(folder / "unit.record.txt");
        sets().open(path);
        ASSERT_EQ(differingEditors(), (std::vector<std::size_t>{udclow, pmax, usolCorX2}));
        tickAllDiffering();
        sets().applyTicked();
        const polling::Editor& pmaxEditor = *batteryEditors().editors[pmax];
        // Waiting with current 1 and PMAX's editor in the case's phase fixes the moment the cable
        // is pulled: after PMAX's write was acknowledged, or while it is still on its way.
        ASSERT_TRUE(runUntil(
            [&] {
                return sets().plan.current == 1 &&
                       sets().plan.state == polling::ApplyPlan::Waiting &&
                       polling::phaseOf(pmaxEditor) == c.pullAt;
            },
            8'000'000));
        // The cable is pulled.
        device.setFault(simulator::FaultSwitch{.fault = simulator::Fault::HangUp});
        ASSERT_TRUE(runUntil([this] { return !sets().plan.running(); }, 5'000'000));
        EXPECT_EQ(sets().plan.state, polling::ApplyPlan::Stopped);
        EXPECT_EQ(sets().plan.current, 1U);
        EXPECT_NE(sets().progress.find(c.progress), std::string::npos) << sets().progress;
        const std::vector<std::string> record = linesOf((folder / "unit.record.txt").string());
        ASSERT_EQ(record.size(), 2U);
        EXPECT_NE(record[0].find(";UDCLOW;"), std::string::npos) << record[0];
        EXPECT_NE(record[0].find(";read back equal"), std::string::npos) << record[0];
        EXPECT_NE(record[1].find(";PMAX;"), std::string::npos) << record[1];
        EXPECT_NE(record[1].find(c.recorded), std::string::npos) << record[1];
        if (c.pullAt == EditorPhase::Acknowledged) {
            // In the acknowledged case the write reached the device even though the program never
            // read it back.
            EXPECT_EQ(deviceRegister(39), oldPmax) << "the device holds the written value";
        }
    }
}

// The record beside the set cannot be written: the one alert names the reason the system gave,
// and the progress line says that no record was kept instead of naming the file.
TEST_F(ParameterSets, RecordThatCannotBeWrittenIsNamedAsNotKept) {
    ASSERT_TRUE(connectAndFill());
    const std::uint16_t oldPmax = deviceRegister(39);
    const std::string path = save("unit.par");
    const std::string recordPath = (folder / "unit.record.txt").string();
    const std::filesystem::path plainFile = folder / "plain.txt";
    // A regular file that one of the cases below treats as a folder.
    std::ofstream(plainFile) << "a file, not a folder\n";
    struct Case {
        const char* name;
        std::function<void()> spoil; // makes the record path unwritable
        std::vector<int> errors;     // the reasons the system may give
    };
    const auto linkTo = [&](const std::filesystem::path& target) {
        // Each case points the record path at a place that cannot take a file, through a symlink.
        return [target, recordPath] { std::filesystem::create_symlink(target, recordPath); };
    };
    const Case cases[] = {
        {"a folder stands in its place",
         [&] { std::filesystem::create_directory(recordPath); },
         {EISDIR}},
        {"it leads into no such folder", linkTo(folder / "missing" / "record.txt"), {ENOENT}},
        {"it leads under a regular file", linkTo(plainFile / "record.txt"), {ENOTDIR}},
        {"it leads onto a full disk", linkTo("/dev/full"), {ENOSPC}},
        // Refused to root as well, or read-only where it is mounted so.
        {"it leads into a folder that takes no file", linkTo("/sys/record.txt"), {EACCES, EROFS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(reconnectAfter({{39, static_cast<std::uint16_t>(oldPmax + 1)}}));
        // The previous case's folder or link at the record path is removed first, and a missing
        // path is no error.
        std::filesystem::remove_all(recordPath);
        c.spoil();
        std::vector<std::string> alerts;
        sets().alertWrite = [&](const std::string& p, polling::WriteResult why) {
            alerts.push_back(polling::couldNotWriteText(p, why));
        };
        sets().open(path);
        tickAllDiffering();
        sets().applyTicked();
        ASSERT_TRUE(runUntil([this] { return !sets().plan.running(); }, 8'000'000));
        // A record that cannot be written does not stop Apply, which still completes and writes
        // PMAX back.
        EXPECT_EQ(sets().plan.state, polling::ApplyPlan::Done) << sets().progress;
        EXPECT_EQ(deviceRegister(39), oldPmax);
        ASSERT_EQ(alerts.size(), 1U);
        const auto named = [&](int error) {
            return alerts[0] == "Could not write: " + recordPath + "\n" + std::strerror(error);
        };
        EXPECT_TRUE(std::any_of(c.errors.begin(), c.errors.end(), named)) << alerts[0];
        // The progress line must not name a record file that was never written. It says instead
        // that no record was kept, and why.
        EXPECT_EQ(sets().progress.find("Record: "), std::string::npos) << sets().progress;
        const auto toldNotKept = [&](int error) {
            return sets().progress.find("No record was kept: " + recordPath +
                                        " could not be written (" + std::strerror(error) + ").") !=
                   std::string::npos;
        };
        EXPECT_TRUE(std::any_of(c.errors.begin(), c.errors.end(), toldNotKept)) << sets().progress;
        std::filesystem::remove_all(recordPath);
    }

    // A set saved into a folder that does not exist: the alert and the progress line say why.
    std::vector<std::string> alerts;
    sets().alertWrite = [&](const std::string& p, polling::WriteResult why) {
        alerts.push_back(polling::couldNotWriteText(p, why));
    };
    // The subfolder "missing" does not exist, so the set itself cannot be written. The alert names
    // the path and the system's reason.
    const std::string nowhere = save("missing/unit.par");
    EXPECT_EQ(alerts, std::vector<std::string>{"Could not write: " + nowhere + "\n" +
                                               std::strerror(ENOENT)});
    EXPECT_NE(sets().progress.find(std::string(": ") + std::strerror(ENOENT) + ". Nothing saved."),
              std::string::npos)
        << sets().progress;
}

// A caption too long for its column is cut so that the points of one curve stay apart: the
// point's number stays whole at the end. Measured here as 10 units a byte.
TEST(ParameterSetCaption, ACutCaptionKeepsTheCurvePoint) {
    // A width of 10 units per byte makes each expected result checkable by counting bytes, with
    // "…" counted as three.
    const auto widthOf = [](std::string_view text) {
        return 10.0 * static_cast<double>(text.size());
    };
    const std::string curve = "Ext10V_RED [0.5V | 5.0V | 9.5V] % from PMAX";
    struct Case {
        const char* name;
        std::string caption;
        double width;
        std::string shown;
    } cases[] = {
        {"fits", "Battery Umax", 200, "Battery Umax"},
        {"fits exactly", "Battery Umax", 120, "Battery Umax"},
        {"a single parameter cut at its end", "Battery charge current limit", 150,
         "Battery char…"}, // "…" is three bytes
        {"a curve point keeps its number", curve + " point 3", 300, "Ext10V_RED [0.5V |… point 3"},
        {"two-digit point", curve + " point 12", 300, "Ext10V_RED [0.5V |… point 12"},
        {"no room for the name: the point alone", curve + " point 3", 100, "… point 3"},
        {"a word \"point\" without a number is cut as text", "Set point offset voltage", 120,
         "Set point…"},
        {"never inside a UTF-8 character",
         "Temperatur \xc3\xbc"
         "ber Grenze",
         150, "Temperatur…"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gui::fittedCaption(c.caption, c.width, widthOf), c.shown) << c.name;
    }
    // The three points of one curve read apart in the same column.
    std::set<std::string> shown;
    // With the number kept whole at the end, three points of one curve give three different
    // captions at width 300.
    for (const char* point : {" point 0", " point 1", " point 2"}) {
        shown.insert(gui::fittedCaption(curve + point, 300, widthOf));
    }
    EXPECT_EQ(shown.size(), 3U);
}
