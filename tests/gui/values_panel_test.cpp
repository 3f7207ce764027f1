// The Values tab in the main window: layout, refresh interval and the cache periods it sets,
// "Get values once", the AC phase shown, and what the polling cycle copies into the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "live_window.hpp"

using namespace quarn::test;
using enum quarn::polling::CacheIndex;
constexpr auto never = quarn::protocol::neverDue;
using quarn::gui::Values;
using quarn::polling::RegisterCache;
using quarn::protocol::Response;

namespace {

constexpr std::int64_t s = 1'000'000;

// The live entries grouped by how their period follows the refresh interval R and the logging
// interval L: B = 4 R, C = 4 max(5 R, 10 s).
const std::set<std::size_t> everyInterval = {6, 14, 16, 17, 18, 19, 20, 26, 30}; // B
const std::set<std::size_t> alsoForLog = {8, 9, 10, 12, 24, 32, 33};             // min(B, L)
const std::set<std::size_t> slowOrLog = {22, 28};                                // min(L, C)
const std::set<std::size_t> slow = {29, 31};                                     // C

class ValuesPanel : public LiveWindowTest {
protected:
    Values& panel() { return *window->values; }
    void moveSlider(double value) {
        panel().intervalSlider->value(value);
        panel().intervalSlider->do_callback();
    }
    // The logging interval in force: logging into a scratch file, or not logging (never).
    void logEvery(std::int64_t interval) {
        if (interval == never) {
            window->csvLogger.stop(0, "the user");
            return;
        }
        ASSERT_EQ(
            window->csvLogger.start({::testing::TempDir() + "values_panel_log.csv", interval}),
            quarn::polling::CsvStart::Started);
    }
    std::vector<std::int64_t> periods() const {
        std::vector<std::int64_t> result;
        for (const auto& entry : window->registerCache.entries) {
            result.push_back(entry.period);
        }
        return result;
    }
};

std::vector<std::int64_t> expectedPeriods(std::int64_t b, std::int64_t c, std::int64_t l) {
    std::vector<std::int64_t> result(RegisterCache::entryCount, never);
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (everyInterval.count(i)) {
            result[i] = b;
        } else if (alsoForLog.count(i)) {
            result[i] = std::min(b, l);
        } else if (slowOrLog.count(i)) {
            result[i] = std::min(l, c);
        } else if (slow.count(i)) {
            result[i] = c;
        }
    }
    return result;
}

std::vector<std::string> linesOfFile(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "Files per day" ticked: the log goes into the day file of the local date, the events file
// beside the name chosen says when logging started and who ended it, and the box cannot change
// while logging.
TEST_F(ValuesPanel, FilesPerDayAndTheEventsFileFromTheLoggingButton) {
    const char* zoneBefore = std::getenv("TZ");
    const std::optional<std::string> keptZone =
        zoneBefore != nullptr ? std::optional<std::string>(zoneBefore) : std::nullopt;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    const std::string chosen = ::testing::TempDir() + "values_panel_daily.csv";
    const std::string day = ::testing::TempDir() + "values_panel_daily-2026-12-14.csv";
    const std::string events = ::testing::TempDir() + "values_panel_daily.events.csv";
    std::remove(day.c_str());
    panel().choosePath = [&](const quarn::gui::SaveQuestion&) -> std::optional<std::string> {
        return chosen;
    };
    panel().wallMicros = 1797214507 * s; // 2026-12-14T02:15:07Z
    panel().perDayButton->value(1);
    panel().toggleLogging();
    ASSERT_TRUE(window->csvLogger.logging());
    EXPECT_EQ(window->csvLogger.path(), day);
    EXPECT_EQ(linesOfFile(day),
              std::vector<std::string>{std::string(quarn::polling::csvLogHeader)});
    EXPECT_FALSE(panel().perDayButton->active());
    panel().wallMicros += 60 * s;
    panel().toggleLogging();
    EXPECT_TRUE(panel().perDayButton->active());
    EXPECT_EQ(linesOfFile(events),
              (std::vector<std::string>{"Time;Event;Detail",
                                        "2026-12-14T03:15:07+01:00;LoggingStarted;" + day,
                                        "2026-12-14T03:16:07+01:00;LoggingStopped;the user"}));

    // Logging still on when the window goes: the end of the run.
    panel().perDayButton->value(0);
    panel().toggleLogging();
    EXPECT_EQ(window->csvLogger.path(), chosen);
    panel().wallMicros += 60 * s;
    window.reset();
    const std::vector<std::string> lines = linesOfFile(events);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "2026-12-14T03:17:07+01:00;LoggingStopped;the end of the run");
    if (keptZone) {
        ::setenv("TZ", keptZone->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// "PC time column" ticked: the log's header and lines begin with the PC's time, and the box
// cannot change while logging; unticked the header is the device's columns alone.
TEST_F(ValuesPanel, ThePcTimeColumnFromTheLoggingButton) {
    const std::string chosen = ::testing::TempDir() + "values_panel_pc_time.csv";
    panel().choosePath = [&](const quarn::gui::SaveQuestion&) -> std::optional<std::string> {
        return chosen;
    };
    panel().wallMicros = 1797214507 * s;
    for (const bool pcTime : {true, false}) {
        SCOPED_TRACE(pcTime);
        panel().pcTimeButton->value(pcTime ? 1 : 0);
        panel().toggleLogging();
        ASSERT_TRUE(window->csvLogger.logging());
        EXPECT_FALSE(panel().pcTimeButton->active());
        EXPECT_EQ(linesOfFile(chosen),
                  std::vector<std::string>{quarn::polling::csvHeaderOf(pcTime)});
        panel().toggleLogging();
        EXPECT_TRUE(panel().pcTimeButton->active());
    }
}

} // namespace

TEST_F(ValuesPanel, NewWindowShowsBlankReadoutsGreyLampsAndThreeSeconds) {
    const char* captions[] = {"AC Power",  "AC Current",      "AC Voltage",      "Frequency",
                              "PMAX",      "DC Power (est.)", "DC Voltage",      "Energy",
                              "Temp",      "Op.State",        "Op.State",        "Time",
                              "Tnightoff", "Startdelay",      "cosPHI - Target", "cosPHI",
                              "DAC"};
    for (std::size_t i = 0; i < Values::readoutCount; ++i) {
        const quarn::gui::Value& readout = *panel().readouts[i];
        EXPECT_STREQ(readout.labelBox->label(), captions[i]);
        EXPECT_EQ(shownBy(readout), (Shown{"", ""}));
        EXPECT_TRUE(readout.visible());
        // Read-out i of the 4-column grid: 161 wide, 65 high, from (20, 325).
        EXPECT_EQ(readout.x(), 20 + 166 * static_cast<int>(i % 4)) << i;
        EXPECT_EQ(readout.y(), 325 + 65 * static_cast<int>(i / 4)) << i;
        EXPECT_EQ(readout.w(), 161);
        EXPECT_EQ(readout.unitBox->w(), 30);
    }
    const char* lamps[] = {"RELAY ON", "UAC OK", "FREQ OK", "WR WORKING", "PMAX Active"};
    const int lampX[] = {20, 186, 352, 518, 20};
    const int lampY[] = {663, 663, 663, 663, 728};
    for (std::size_t i = 0; i < Values::ledCount; ++i) {
        const quarn::gui::Led& led = *panel().leds[i];
        EXPECT_STREQ(led.labelBox->label(), lamps[i]);
        EXPECT_FALSE(led.known);
        EXPECT_TRUE(led.indicator->visible());
        EXPECT_EQ(led.indicator->color(), FL_GRAY);
        EXPECT_EQ(led.x(), lampX[i]);
        EXPECT_EQ(led.y(), lampY[i]);
        EXPECT_EQ(led.indicator->x(), lampX[i] + 159 - 29);
        EXPECT_EQ(led.indicator->w(), 21);
    }
    EXPECT_STREQ(panel().intervalBox->label(), " 3");
    EXPECT_FALSE(panel().getOnceButton->visible());
    EXPECT_DOUBLE_EQ(panel().intervalSlider->value(), 0.2);
    EXPECT_STREQ(panel().logButton->label(), "Start csv Logging");
    EXPECT_EQ(panel().logIntervalChoice->value(), 0);
    EXPECT_STREQ(panel().logIntervalChoice->text(), "3 s");
    EXPECT_EQ(panel().logIntervalChoice->size(), 5); // four entries and the menu's end
    EXPECT_EQ(window->csvLogger.intervalMicros(), never);
    EXPECT_EQ(periods(), expectedPeriods(12 * s, 60 * s, never));
}

TEST_F(ValuesPanel, RefreshIntervalSetsTheCachePeriods) {
    struct Case {
        double slider;
        std::int64_t logInterval;
        const char* text;
        std::int64_t b, c;
    };
    const Case cases[] = {
        {0.0, never, " 1", 4 * s, 40 * s},     {0.1, never, " 2", 8 * s, 40 * s},
        {0.2, never, " 3", 12 * s, 60 * s},    {0.7, never, " 8", 32 * s, 160 * s},
        {0.9, never, "10", 40 * s, 200 * s},   {1.0, never, "off", never, never},
        {1.0, 3 * s, "off", never, never},     {0.0, 3 * s, " 1", 4 * s, 40 * s},
        {0.9, 600 * s, "10", 40 * s, 200 * s}, {0.9, 10 * s, "10", 40 * s, 200 * s},
    };
    for (const Case& c : cases) {
        logEvery(c.logInterval);
        moveSlider(c.slider);
        EXPECT_STREQ(panel().intervalBox->label(), c.text) << c.slider;
        EXPECT_EQ(panel().getOnceButton->visible() != 0, c.b == never) << c.slider;
        EXPECT_EQ(periods(), expectedPeriods(c.b, c.c, c.logInterval))
            << "slider " << c.slider << " log " << c.logInterval;
    }
}

TEST_F(ValuesPanel, LoggingWithTheIntervalOffPollsOnlyTheLoggedValues) {
    logEvery(3 * s);
    moveSlider(1.0);
    for (std::size_t i = 0; i < RegisterCache::entryCount; ++i) {
        const bool logged = alsoForLog.count(i) || slowOrLog.count(i);
        EXPECT_EQ(window->registerCache[i].period, logged ? 3 * s : never) << i;
    }
}

TEST_F(ValuesPanel, GetValuesOnceDropsTheLiveValuesButThePowerFactorTarget) {
    moveSlider(1.0);
    ASSERT_TRUE(panel().getOnceButton->visible());
    RegisterCache& cache = window->registerCache;
    for (std::size_t i = 0; i < RegisterCache::entryCount; ++i) {
        answer(i, i == Event1Entry || i == Event3Entry || i == EnergyEntry || i == UptimeEntry
                      ? value32(1)
                      : value16(0));
    }
    ASSERT_EQ(values(Values::CosphiTargetReadout), (Shown{"0", ""}));
    std::vector<std::size_t> dropped;
    for (std::size_t i = 0; i < RegisterCache::entryCount; ++i) {
        cache[i].callback = [&dropped, i, original = cache[i].callback](const Response& r) {
            dropped.push_back(i);
            if (original) {
                original(r);
            }
        };
    }

    panel().getOnceButton->do_callback();

    const std::vector<std::size_t> order = {6,  12, 8,  9,  10, 14, 19, 20, 22, 24,
                                            26, 28, 29, 30, 31, 32, 17, 18, 33};
    EXPECT_EQ(dropped, order);
    for (std::size_t i = 0; i < RegisterCache::entryCount; ++i) {
        const bool inOrder = std::find(order.begin(), order.end(), i) != order.end();
        EXPECT_EQ(cache[i].holdsValue(), !inOrder) << i;
    }
    for (std::size_t i = 0; i < Values::readoutCount; ++i) {
        const Shown expected = i == Values::CosphiTargetReadout ? Shown{"0", ""} : Shown{"", ""};
        EXPECT_EQ(shownBy(*panel().readouts[i]), expected) << i;
    }
    for (const quarn::gui::Led* led : panel().leds) {
        EXPECT_FALSE(led->known);
    }
}

// An empty phase text is a phase without a value: its voltage is unknown, so a zero or "----"
// of another phase is no reading of the grid.
TEST_F(ValuesPanel, VoltageShowsThePhaseWithAReading) {
    struct Case {
        const char* a;
        const char* b;
        const char* c;
        Shown shown;
    };
    const Case cases[] = {
        {"----", "230.1", "", {"230.1", "V"}},
        {"0.0", "0.0", "0.0", {"0.0", "V"}},
        {"", "", "", {"", ""}},
        {"", "----", "0.0", {"", ""}},
        {"0.0", "----", "231.0", {"231.0", "V"}},
        {"229.9", "230.1", "231.0", {"229.9", "V"}},
        {"", "", "0.5", {"0.5", "V"}},
        // Phase A missing while the others read nothing above zero: blank.
        {"", "0.0", "----", {"", ""}},
        {"", "0.0", "0.0", {"", ""}},
        {"", "----", "----", {"", ""}},
        // Any phase missing keeps the zeros of the others off the read-out.
        {"0.0", "", "----", {"", ""}},
        {"----", "0.0", "", {"", ""}},
        // Every phase read and none above zero: phase A, whatever it reads.
        {"----", "0.0", "0.0", {"----", "V"}},
        {"0.0", "----", "----", {"0.0", "V"}},
        // A reading is shown however many phases are missing.
        {"230.5", "", "", {"230.5", "V"}},
        {"230.5", "", "----", {"230.5", "V"}},
        {"", "230.1", "", {"230.1", "V"}},
        {"", "230.1", "----", {"230.1", "V"}},
        {"", "0.0", "231.0", {"231.0", "V"}},
        {"0.05", "", "", {"0.05", "V"}}, // a digit 1..9 anywhere counts
    };
    // Each phase answered as its text reads: nothing for "", 0xFFFF for "----", else the digits
    // with the factor that gives the case's decimals.
    const auto answerPhase = [this](quarn::polling::CacheIndex entry, std::string_view text) {
        if (text.empty()) {
            answer(entry, Response::empty());
            return;
        }
        if (text == "----") {
            answer(entry, value16(0xFFFF));
            return;
        }
        std::uint16_t raw = 0;
        for (char ch : text) {
            raw = ch == '.' ? raw : static_cast<std::uint16_t>(raw * 10 + (ch - '0'));
        }
        answer(entry, value16(raw));
    };
    for (const Case& c : cases) {
        const char* texts[] = {c.a, c.b, c.c};
        std::size_t decimals = 1;
        for (std::string_view text : texts) {
            if (text.find('.') != std::string_view::npos && text != "----") {
                decimals = text.size() - text.find('.') - 1;
            }
        }
        answer(AcVoltageScaleEntry,
               value16(static_cast<std::uint16_t>(-static_cast<int>(decimals))));
        for (std::size_t phase = 0; phase < 3; ++phase) {
            answerPhase(static_cast<quarn::polling::CacheIndex>(AcVoltageAEntry + phase),
                        texts[phase]);
        }
        for (std::size_t phase = 0; phase < 3; ++phase) {
            ASSERT_EQ(window->liveValues
                          .text(static_cast<quarn::polling::CacheIndex>(AcVoltageAEntry + phase))
                          .view(),
                      texts[phase]);
        }
        EXPECT_EQ(values(Values::AcVoltageReadout), c.shown) << c.a << '|' << c.b << '|' << c.c;
    }
}

TEST_F(ValuesPanel, VoltagePhasesFromTheCache) {
    answer(AcVoltageScaleEntry, value16(0xFFFF));
    answer(AcVoltageAEntry, value16(0xFFFF)); // phase A: ----, B and C not read yet
    EXPECT_EQ(values(Values::AcVoltageReadout), (Shown{"", ""}));
    answer(AcVoltageBEntry, value16(2301)); // phase B takes over
    EXPECT_EQ(values(Values::AcVoltageReadout), (Shown{"230.1", "V"}));
    answer(AcVoltageCEntry, value16(2310)); // C has a reading too, but B comes first
    EXPECT_EQ(values(Values::AcVoltageReadout), (Shown{"230.1", "V"}));
    answer(AcVoltageBEntry, Response::empty()); // B lost: C
    EXPECT_EQ(values(Values::AcVoltageReadout), (Shown{"231.0", "V"}));
    answer(AcVoltageCEntry, value16(0)); // A ----, B unknown, C 0.0: no reading
    EXPECT_EQ(values(Values::AcVoltageReadout), (Shown{"", ""}));
    answer(AcVoltageBEntry, value16(0)); // all three read, none above zero: A
    EXPECT_EQ(values(Values::AcVoltageReadout), (Shown{"----", "V"}));
}

TEST_F(ValuesPanel, PollingPassCopiesIdentificationAndTime) {
    auto& texts = window->session.scheduler.texts;
    const char* names[] = {"INVERTER", "SN 12345678", "@HOME"};
    for (std::size_t i = 0; i < 3; ++i) {
        std::copy_n(names[i], std::char_traits<char>::length(names[i]), texts[i].begin());
    }
    VirtualTime::advance(1234);
    window->pass();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(panel().identification[i].data(), names[i]);
    }
    EXPECT_EQ(panel().wallMicros, VirtualTime::micros);
}
