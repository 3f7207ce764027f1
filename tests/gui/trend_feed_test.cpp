// The live read-outs feed the trend histories through their own callbacks, and a double-click
// on a numeric read-out opens the trend window with its quantity.
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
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
    const std::vector<std::string> expected = {";Temp;PMAX", ";23.5;100", ";;", ";;90"};
    EXPECT_EQ(lines, expected); // the time column left out: it is local time
}

} // namespace
