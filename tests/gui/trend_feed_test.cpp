// The live read-outs feed the trend histories through their own callbacks, and a double-click
// on a numeric read-out opens the trend window with its quantity.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui/monitoring/live_callbacks.hpp"
#include "live_window.hpp"

using namespace quarn::test;
using namespace quarn::gui;
using namespace quarn::polling;

namespace {

class TrendFeed : public LiveWindowTest {
protected:
    const ValueHistory& history(CacheIndex entry) {
        const TrendQuantity* q = window->trends.find(entry);
        EXPECT_NE(q, nullptr) << static_cast<int>(entry);
        return q->history;
    }
};

TEST_F(TrendFeed, WhatAReadoutShowsIsRecordedAndABlankIsAGap) {
    struct Case {
        CacheIndex scaleEntry; // cacheEntryCount: none
        std::uint16_t scale;
        CacheIndex entry;
        quarn::protocol::Response value;
        double expected;
        const char* unit;
    };
    const Case cases[] = {
        {DcVoltageScaleEntry, 0xFFFF, DcVoltageEntry, value16(3512), 351.2, "V"},
        {AcPowerScaleEntry, 0, AcPowerEntry, value16(0xFF9C), -100.0, "W"},
        {EnergyScaleEntry, 0, EnergyEntry, value32(1234567), 1234567.0, "Wh"},
        {AcVoltageScaleEntry, 0xFFFF, AcVoltageBEntry, value16(2304), 230.4, "V"},
        {cacheEntryCount, 0, TemperatureEntry, value16(201), 23.5,
         "\xC2\xB0"
         "C"},
        {cacheEntryCount, 0, OperatingStateEntry, value16(9), 9.0, ""},
    };
    std::int64_t t = 1'000'000;
    for (const Case& c : cases) {
        window->trends.now = ++t;
        if (c.scaleEntry != cacheEntryCount) {
            answer(c.scaleEntry, value16(c.scale));
        }
        answer(c.entry, c.value);
        const ValueHistory& h = history(c.entry);
        ASSERT_EQ(h.size(), 1u) << static_cast<int>(c.entry);
        EXPECT_DOUBLE_EQ(h.back().value, c.expected) << static_cast<int>(c.entry);
        EXPECT_EQ(h.back().time, t);
        EXPECT_EQ(window->trends.find(c.entry)->unit, c.unit);
        // The value is dropped (expired, or the link lost): one gap, not the value again.
        window->trends.now = ++t;
        window->registerCache.invalidate(c.entry);
        window->registerCache.invalidate(c.entry);
        ASSERT_EQ(h.size(), 2u) << static_cast<int>(c.entry);
        EXPECT_TRUE(h.back().isGap());
    }
    // "----" (the device reports no value) is a gap as well.
    answer(TemperatureEntry, value16(200));
    answer(TemperatureEntry, value16(0xFFFF));
    EXPECT_TRUE(history(TemperatureEntry).back().isGap());
    EXPECT_EQ(history(TemperatureEntry).size(), 4u);
}

TEST_F(TrendFeed, OnlyNumericReadoutsHaveATrend) {
    const LiveValues& values = window->liveValues;
    EXPECT_EQ(trendEntryOf(ReadoutPlace::OnValues, Values::AcPowerReadout, values), AcPowerEntry);
    EXPECT_EQ(trendEntryOf(ReadoutPlace::OnValues, Values::TemperatureReadout, values),
              TemperatureEntry);
    EXPECT_EQ(trendEntryOf(ReadoutPlace::OnValues, Values::CosphiReadout, values), CosphiEntry);
    EXPECT_EQ(trendEntryOf(ReadoutPlace::OnValues, Values::AcVoltageReadout, values),
              AcVoltageAEntry);
    EXPECT_EQ(trendEntryOf(ReadoutPlace::OnStatics, Static::ReductionReadout, values),
              ReductionEntry);
    for (auto readout : {Values::TimeReadout, Values::StateNameReadout}) {
        EXPECT_FALSE(trendEntryOf(ReadoutPlace::OnValues, readout, values)) << int{readout};
    }
    for (auto readout :
         {Static::SoftwareVersionReadout, Static::ProductionDateReadout, Static::BomReadout}) {
        EXPECT_FALSE(trendEntryOf(ReadoutPlace::OnStatics, readout, values)) << int{readout};
    }
    // The tooltip says so on the numeric read-outs only.
    const char* tip = window->values->readouts[Values::AcPowerReadout]->tooltip();
    ASSERT_NE(tip, nullptr);
    EXPECT_NE(std::strstr(tip, "Double-click"), nullptr);
    EXPECT_EQ(window->values->readouts[Values::TimeReadout]->tooltip(), nullptr);
}

TEST_F(TrendFeed, TheACVoltageReadoutOpensThePhaseItShows) {
    answer(AcVoltageScaleEntry, value16(0xFFFF));
    answer(AcVoltageAEntry, value16(0));
    answer(AcVoltageBEntry, value16(2304));
    answer(AcVoltageCEntry, value16(0));
    EXPECT_EQ(trendEntryOf(ReadoutPlace::OnValues, Values::AcVoltageReadout, window->liveValues),
              AcVoltageBEntry);
}

TEST_F(TrendFeed, DoubleClickingAddsEachQuantityOnce) {
    EXPECT_EQ(window->trendWindow, nullptr); // nothing until asked for
    window->values->readouts[Values::AcPowerReadout]->doubleClicked();
    window->values->readouts[Values::AcPowerReadout]->doubleClicked();
    window->statics->readouts[Static::ReductionReadout]->doubleClicked();
    ASSERT_NE(window->trendWindow, nullptr);
    EXPECT_TRUE(window->trendWindow->shown());
    EXPECT_EQ(window->trendWindow->liveShown,
              (std::vector<std::uint8_t>{AcPowerEntry, ReductionEntry}));
    window->trendWindow->remove(0);
    EXPECT_EQ(window->trendWindow->liveShown, std::vector<std::uint8_t>{ReductionEntry});
    EXPECT_FALSE(window->values->readouts[Values::TimeReadout]->doubleClicked);
}

} // namespace

namespace {

// Made narrower to fit beside the main window, the trend window keeps every control at its
// width and in sight, wrapping them to a second row, with the plot below; as wide as made, the
// one row as made.
TEST_F(TrendFeed, ANarrowTrendWindowWrapsItsControlsAndKeepsThemWhole) {
    window->values->readouts[Values::AcPowerReadout]->doubleClicked();
    TrendWindow* trend = window->trendWindow;
    ASSERT_NE(trend, nullptr);
    int leastW = 0;
    int leastH = 0;
    trend->get_size_range(&leastW, &leastH);
    const std::vector<Fl_Widget*> controls = {
        trend->spanChoice, trend->followButton, trend->removeMenu, trend->pictureButton,
        trend->dataButton, trend->openButton,   trend->liveButton};
    std::vector<int> widths;
    for (const Fl_Widget* c : controls) {
        widths.push_back(c->w());
    }
    for (const int w : {leastW, 609, 900}) {
        SCOPED_TRACE("width " + std::to_string(w));
        trend->resize(trend->x(), trend->y(), w, 620);
        int lowest = 0;
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const Fl_Widget* c = controls[i];
            EXPECT_EQ(c->w(), widths[i]) << c->label();
            EXPECT_GE(c->x(), 0) << c->label();
            EXPECT_LE(c->x() + c->w(), w) << c->label();
            for (std::size_t j = 0; j < i; ++j) {
                const Fl_Widget* d = controls[j];
                const bool apart = c->x() >= d->x() + d->w() || c->y() >= d->y() + d->h();
                EXPECT_TRUE(apart) << c->label() << " over " << d->label();
            }
            lowest = std::max(lowest, c->y() + c->h());
        }
        EXPECT_GT(trend->plot->y(), lowest);
        EXPECT_EQ(trend->plot->y() + trend->plot->h(), 615);
        EXPECT_EQ(trend->plot->w(), w - 10);
    }
    EXPECT_EQ(trend->liveButton->y(), 8); // one row again
    EXPECT_EQ(trend->plot->y(), TrendWindow::plotTop);
}

TEST_F(TrendFeed, SaveDataWritesTheShownQuantitiesOverTheShownSpanInWholeLines) {
    Trends& trends = window->trends;
    const auto put = [&](CacheIndex entry, std::int64_t ms, const char* text) {
        trends.now = ms;
        trends.record(entry, text, std::strlen(text));
    };
    const std::int64_t t0 = 1'700'000'000'000;
    put(TemperatureEntry, t0 - 3'600'000, "20.0"); // before the span: left out
    put(TemperatureEntry, t0, "23.5");
    put(PmaxEntry, t0, "100");
    put(TemperatureEntry, t0 + 1000, ""); // a gap: a blank field
    put(PmaxEntry, t0 + 2000, "90");
    window->openTrendWindow(TemperatureEntry);
    window->openTrendWindow(PmaxEntry);
    TrendWindow& trend = *window->trendWindow;
    trend.zoomTo(t0 - 1000, t0 + 5000);
    const std::string path = ::testing::TempDir() + "trend_data_test.csv";
    trend.chooseDataPath = [&](const SaveQuestion& q) -> std::optional<std::string> {
        EXPECT_STREQ(q.purpose, "trend-data");
        return path;
    };
    ASSERT_TRUE(trend.saveData());
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line.substr(line.find(';') == std::string::npos ? 0 : line.find(';')));
    }
    std::remove(path.c_str());
    // A lost value is "----" (a blank field: no point at that moment).
    const std::vector<std::string> expected = {";Temp;PMAX", ";23.5;100", ";----;", ";;90"};
    EXPECT_EQ(lines, expected); // the time column left out: it is local time
}

// Save data keeps every moment to the millisecond and each value as its read-out showed it,
// and Open csv log reads the file back to the same points.
TEST_F(TrendFeed, SavedDataKeepsMillisecondsAndTheShownDecimalsAndOpensAgain) {
    Trends& trends = window->trends;
    const std::int64_t t0 = 1'700'000'000'000;
    answer(DcVoltageScaleEntry, value16(0xFFFF)); // tenths of a volt
    struct Sample {
        std::int64_t ms;
        std::uint16_t tenths; // 0: lost
        const char* shown;    // as the read-out shows it
    };
    const Sample samples[] = {
        {t0 + 250, 510, "51.0"},    {t0 + 750, 512, "51.2"},    {t0 + 1250, 0, "----"},
        {t0 + 2000, 3000, "300.0"}, {t0 + 2001, 3001, "300.1"},
    };
    for (const Sample& s : samples) {
        trends.now = s.ms;
        if (s.tenths == 0) {
            window->registerCache.invalidate(DcVoltageEntry);
            window->registerCache.invalidate(DcVoltageEntry);
        } else {
            answer(DcVoltageEntry, value16(s.tenths));
            EXPECT_EQ(values(Values::DcVoltageReadout).text, s.shown);
        }
    }
    window->openTrendWindow(DcVoltageEntry);
    TrendWindow& trend = *window->trendWindow;
    trend.zoomTo(t0, t0 + 3000);
    const std::string path = ::testing::TempDir() + "trend_data_ms_test.csv";
    trend.chooseDataPath = [&](const SaveQuestion&) -> std::optional<std::string> { return path; };
    ASSERT_TRUE(trend.saveData());
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u + std::size(samples));
    EXPECT_EQ(lines[0], "Time;DC Voltage [V]");
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        const Sample& s = samples[i];
        EXPECT_EQ(lines[i + 1], savedTimeText(trends, s.ms) + ";" + s.shown) << i;
        char milliseconds[8];
        std::snprintf(milliseconds, sizeof milliseconds, ".%03d", static_cast<int>(s.ms % 1000));
        EXPECT_NE(lines[i + 1].find(std::string(milliseconds) + ";"), std::string::npos)
            << lines[i + 1];
    }

    // Opened again: the same points at the same times.
    trend.alertBadLog = [](const std::string& message) { ADD_FAILURE() << message; };
    ASSERT_TRUE(trend.openLogFile(path));
    std::remove(path.c_str());
    ASSERT_TRUE(trend.showingLog);
    const Trends& read = trend.source();
    EXPECT_TRUE(read.clockTime);
    ASSERT_EQ(read.quantities.size(), 1u);
    EXPECT_EQ(read.quantities[0].name, "DC Voltage");
    EXPECT_EQ(read.quantities[0].unit, "V");
    const ValueHistory& live = history(DcVoltageEntry);
    const ValueHistory& back = read.quantities[0].history;
    ASSERT_EQ(back.size(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        EXPECT_EQ(back[i].time, live[i].time) << i;
        EXPECT_EQ(back[i].isGap(), live[i].isGap()) << i;
        if (!live[i].isGap()) {
            EXPECT_DOUBLE_EQ(back[i].value, live[i].value) << i;
        }
    }
}

// Writes `text` to a file in the test folder and returns its path.
std::string logFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path;
}

const std::string logHeader = "Time;;AC Power;;DC Voltage;;Op.State;;Temp;;AC Voltage;;Energy;;";

// The rows of `rgb` (w x h) in column `x` that hold the first strip's curve colour, its title
// left out.
std::vector<int> blueRows(const std::vector<unsigned char>& rgb, int w, int h, int x) {
    std::vector<int> rows;
    for (int y = 20; y < h; ++y) { // below the strip's title
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
        if (p[0] < 40 && p[1] < 40 && p[2] > 200) {
            rows.push_back(y);
        }
    }
    return rows;
}

// Between two samples the curve stands at the older one, which is what the cursor reports.
TEST_F(TrendFeed, TheCurveHoldsEachValueUntilTheNextAsTheCursorReports) {
    const std::string path =
        logFile("trend_steps_test.csv", logHeader + "\n0h:00m:00s;;10;W;;;;;;;;;;;\n" +
                                            "0h:01m:40s;;30;W;;;;;;;;;;;\n" +
                                            "0h:03m:20s;;20;W;;;;;;;;;;;\n");
    window->openTrendWindow(AcPowerEntry);
    TrendWindow& trend = *window->trendWindow;
    ASSERT_TRUE(trend.openLogFile(path));
    std::remove(path.c_str());
    trend.logShown = {AcPowerColumn};
    int w = 0;
    int h = 0;
    const std::vector<unsigned char> rgb = trend.pictureRgb(w, h);
    ASSERT_FALSE(rgb.empty());
    const int plotW = w - 80 - 10; // the scale on the left, a margin on the right
    const auto columnOf = [&](double seconds) {
        return 80 + static_cast<int>(seconds / 200.0 * plotW);
    };
    const ValueHistory& held = trend.source().quantities[0].history;
    struct Case {
        double seconds; // between two samples
        double near;    // just after the sample the cursor reports there
    };
    const Case cases[] = {{50.0, 2.0}, {90.0, 2.0}, {150.0, 102.0}, {190.0, 102.0}};
    for (const Case& c : cases) {
        double reported = 0;
        double atSample = 0;
        ASSERT_TRUE(held.valueAt(static_cast<std::int64_t>(c.seconds * 1000), reported));
        ASSERT_TRUE(held.valueAt(static_cast<std::int64_t>(c.near * 1000), atSample));
        EXPECT_EQ(reported, atSample) << c.seconds;
        const std::vector<int> rows = blueRows(rgb, w, h, columnOf(c.seconds));
        const std::vector<int> expected = blueRows(rgb, w, h, columnOf(c.near));
        ASSERT_FALSE(expected.empty()) << c.near;
        EXPECT_EQ(rows, expected) << "at " << c.seconds << " s the curve is not at " << reported;
    }
}

TEST_F(TrendFeed, AResetIsANewStretchWhoseTimesAreTheFilesOwn) {
    const std::string path =
        logFile("trend_reset_test.csv",
                logHeader + "\n00h:10m:05s;;1;W;;;;;;;;;;;\n" + "00h:10m:06s;;2;W;;;;;;;;;;;\n" +
                    "00h:00m:02s;;3;W;;;;;;;;;;;\n" + "00h:00m:03s;;4;W;;;;;;;;;;;\n");
    window->openTrendWindow(AcPowerEntry);
    TrendWindow& trend = *window->trendWindow;
    ASSERT_TRUE(trend.openLogFile(path));
    std::remove(path.c_str());
    // Save data writes each moment at the time the file gave it.
    trend.logShown = {AcPowerColumn};
    const std::string saved = ::testing::TempDir() + "trend_reset_saved.csv";
    trend.chooseDataPath = [&](const SaveQuestion&) -> std::optional<std::string> { return saved; };
    ASSERT_TRUE(trend.saveData());
    std::ifstream in(saved);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::remove(saved.c_str());
    // The value before the reset, its loss, and the values after it, each at its own time.
    const std::vector<std::string> expected = {"Time;AC Power [W]", "00h:10m:05s;1",
                                               "00h:10m:06s;2",     "00h:10m:06s;----",
                                               "00h:00m:02s;3",     "00h:00m:03s;4"};
    EXPECT_EQ(lines, expected);
    const Trends& log = trend.source();
    ASSERT_EQ(log.stretches.size(), 1u);
    EXPECT_EQ(trendTimeText(log.ownTime(log.stretches[0].start + 1000), false), "00h:00m:03s");
}

// A cut last line is said in the title; a large file is read in steps from the passes, its
// progress in the title, the window answering in between.
TEST_F(TrendFeed, ACutLastLineIsSaidAndALargeLogIsReadInSteps) {
    const std::string cut =
        logFile("trend_cut_test.csv", logHeader + "\n0h:00m:01s;;1;W;;;;;;;;;;;\n0h:00m:02s;;2;W;");
    window->openTrendWindow(AcPowerEntry);
    TrendWindow& trend = *window->trendWindow;
    ASSERT_TRUE(trend.openLogFile(cut));
    std::remove(cut.c_str());
    EXPECT_NE(
        std::string(trend.label()).find("trend_cut_test.csv (the last line (3) was cut short"),
        std::string::npos)
        << trend.label();

    std::string text = logHeader + "\n";
    for (int s = 0; s < 150'000; ++s) {
        char line[96];
        std::snprintf(line, sizeof line, "%dh:%02dm:%02ds;;%d;W;;;;;;;;;;;\n", s / 3600,
                      s / 60 % 60, s % 60, s % 1000);
        text += line;
    }
    const std::string large = logFile("trend_large_test.csv", text);
    trend.startLog(large);
    int passes = 0;
    bool sawProgress = false;
    while (trend.loading() && passes < 1000) {
        EXPECT_EQ(trend.nextDue(), 0); // the next pass reads on
        sawProgress =
            sawProgress ||
            std::string(trend.label()).find("reading trend_large_test.csv") != std::string::npos;
        window->pass();
        ++passes;
    }
    std::remove(large.c_str());
    EXPECT_FALSE(trend.loading());
    EXPECT_TRUE(sawProgress);
    EXPECT_GE(passes, 2);
    ASSERT_TRUE(trend.showingLog);
    EXPECT_EQ(trend.source().quantities[0].history.size(), 150'000u);
    EXPECT_EQ(std::string(trend.label()), "Ondrix trend - trend_large_test.csv");
}

// The trend window's files in a folder whose name has letters outside ASCII: the log it opens,
// the data it saves and opens again, the picture it saves.
TEST_F(TrendFeed, TrendFilesAreReadBackFromAFolderWithNonAsciiLetters) {
    const std::string folder = ::testing::TempDir() + "J\xC3\xBCrgen S\xC3\xBC"
                                                      "d/";
    std::filesystem::create_directories(folder);
    const std::string log = folder + "ondrix-WR_S\xC3\xBC"
                                     "d_1.csv";
    {
        std::ofstream out(log, std::ios::binary);
        out << logHeader << "\n0h:00m:01s;;5;W;;;;;;;;;;;\n0h:00m:02s;;6;W;;;;;;;;;;;\n";
    }
    window->openTrendWindow(AcPowerEntry);
    TrendWindow& trend = *window->trendWindow;
    trend.alertBadLog = [](const std::string& message) { ADD_FAILURE() << message; };
    ASSERT_TRUE(trend.openLogFile(log));
    EXPECT_EQ(trend.source().quantities[0].history.size(), 2u);

    const std::string data = folder + "trend-d\xC3\xA4ta.csv";
    trend.chooseDataPath = [&](const SaveQuestion&) -> std::optional<std::string> { return data; };
    ASSERT_TRUE(trend.saveData());
    ASSERT_TRUE(trend.openLogFile(data));
    EXPECT_EQ(trend.logName, "trend-d\xC3\xA4ta.csv");
    ASSERT_FALSE(trend.source().quantities.empty());
    EXPECT_EQ(trend.source().quantities[0].history.size(), 2u);

    const std::string picture = folder + "trend-bild-\xC3\xB6.png";
    trend.choosePicturePath = [&](const SaveQuestion&) -> std::optional<std::string> {
        return picture;
    };
    ASSERT_TRUE(trend.savePicture());
    std::ifstream png(picture, std::ios::binary);
    char signature[8] = {};
    png.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    std::filesystem::remove_all(folder);
}

} // namespace
