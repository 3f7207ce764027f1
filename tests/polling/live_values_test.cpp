// The live values below the window: the quantities table walked, each text rule's number, text,
// unit and presence, the trends fed numbers, the lamps, the AC phase shown and the CSV logger.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "inverter/quantities.hpp"
#include "polling/line_log.hpp"
#include "polling/live_values.hpp"
#include "records/csv_logger.hpp"
#include "trends/csv_log.hpp"

using namespace quarn::polling;
using quarn::protocol::Request;
using quarn::protocol::RequestType;
using quarn::protocol::Response;
using quarn::protocol::ResponseType;

namespace {

// Builds a Response of the given type, placing the listed words at index 0 onward in order; words
// past the list keep the Response's own defaults.
Response typed(ResponseType type, std::initializer_list<std::uint16_t> words) {
    Response r;
    r.type = static_cast<std::uint8_t>(type);
    std::size_t i = 0;
    for (std::uint16_t w : words) {
        r.words[i++] = w;
    }
    return r;
}
Response value16(std::uint16_t w) {
    return typed(ResponseType::Value16, {w});
}
// Splits a 32-bit value into two words, high word first: 1234567 (0x0012D687) becomes {0x0012,
// 0xD687}.
Response value32(std::uint32_t v) {
    return typed(ResponseType::Value32,
                 {static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v)});
}

// ---- The table ----

TEST(Quantities, EveryLiveQuantityHasItsOwnRequestANameAndACaption) {
    // Each request is keyed by its payload shifted left 8 bits and OR-ed with its type, so the
    // same payload under two request types counts as two requests.
    std::set<std::uint64_t> requests;
    for (const Quantity& q : quantity::rows) {
        SCOPED_TRACE(static_cast<int>(q.entry));
        EXPECT_FALSE(q.request.isEmpty());
        EXPECT_TRUE(requests.insert(q.request.payload() << 8 | q.request.type).second)
            << "two entries read the same request";
        if (q.request.kind() == RequestType::Read) {
            EXPECT_NE(q.registerName, nullptr) << "a polled register is named in the line window";
        }
        // Rows ruled None, ScaleFactor, Event1 or Event3 must have no caption, and every other row
        // must have one.
        const bool shown = q.rule != TextRule::None && q.rule != TextRule::ScaleFactor &&
                           q.rule != TextRule::Event1 && q.rule != TextRule::Event3;
        EXPECT_EQ(q.caption != nullptr, shown) << "a live value has a read-out caption";
        // find returning 0 means the trend name begins with the caption.
        if (q.trendName != nullptr) {
            EXPECT_EQ(std::string(q.trendName).find(q.caption), 0u)
                << "the trend is named like its read-out";
        }
    }
}

TEST(Quantities, TheLineLogNamesEveryPolledRegisterFromTheTable) {
    const auto& names = polledRegisterNames();
    std::size_t named = 0;
    for (const Quantity& q : quantity::rows) {
        if (q.request.kind() == RequestType::Read) {
            // The names table is indexed by the register index a read request carries in w0.
            ASSERT_NE(names[q.request.w0], nullptr) << static_cast<int>(q.entry);
            EXPECT_STREQ(names[q.request.w0], q.registerName);
            ++named;
        }
    }
    // The identification registers read after Connect are named too.
    for (std::size_t index : {0u, 1u, 3u}) {
        EXPECT_NE(names[index], nullptr) << index;
        ++named;
    }
    // Comparing the count of non-null names with the count of expected ones means the table names
    // no register beyond the table's reads and identification registers 0, 1 and 3.
    std::size_t all = 0;
    for (const char* name : names) {
        all += name != nullptr ? 1 : 0;
    }
    EXPECT_EQ(all, named);
}

TEST(Quantities, CsvColumnsInFileOrderAreTheReadersColumns) {
    EXPECT_EQ(csvLogHeader, "Time;;AC Power;;DC Voltage;;Op.State;;Temp;;AC Voltage;;Energy;;");
    const CsvLogResult log = parseCsvLog(
        "t.csv", std::string(csvLogHeader) + "\n00h:00m:01s;;1;W;2;V; 3;;4.0;x;5;V;6;Wh;\n");
    ASSERT_TRUE(log.ok) << log.message;
    // Column 0 is the time, which is no quantity, so the reader yields one trend fewer than there
    // are columns.
    ASSERT_EQ(log.trends.quantities.size(), std::size_t{csvColumnCount} - 1);
    for (std::size_t column = 1; column < csvColumnCount; ++column) {
        const Quantity& q = quantityOf(quantity::csvColumns[column]);
        EXPECT_EQ(q.csvColumn, static_cast<CsvColumn>(column));
        EXPECT_EQ(log.trends.quantities[column - 1].name, q.caption);
        double value = 0;
        ASSERT_TRUE(log.trends.quantities[column - 1].history.valueAt(1000, value));
        EXPECT_EQ(value, static_cast<double>(column)) << "the column's own field";
    }
}

// ---- The model ----

class Live : public ::testing::Test {
protected:
    // Requests are set in the cache and the live trends added before attach, so the live model is
    // attached to a complete cache and trend set; changed records each entry reported.
    void SetUp() override {
        cache.setRequests();
        addLiveTrends(trends);
        live.attach(cache, &trends);
        live.changed = [this](CacheIndex entry) { changes.push_back(entry); };
    }
    void answer(CacheIndex entry, const Response& r) {
        // Every answer gets a fresh, later moment on both clocks, so the last history point of a
        // trend carries exactly this ms.
        trends.now = ++ms;
        // Feeds the response as the answer to the entry's own request.
        cache.tick(false, r, cache[entry].request, ++now);
    }
    RegisterCache cache;
    Trends trends;
    LiveValues live;
    std::vector<CacheIndex> changes;
    std::int64_t now = 1'000'000;
    std::int64_t ms = 1'000;
};

TEST_F(Live, EachRuleGivesANumberATextAndAUnitAndTheTrendTheSameNumber) {
    // A row marked with this value has no scale entry answered before it.
    constexpr std::uint16_t none = 0x7FFF; // no scale factor for this row
    struct Case {
        CacheIndex entry;
        std::uint16_t scale;
        Response response;
        const char* text;
        const char* unit; // "" for none
        Presence presence;
        double number;
    };
    // Scaled rows use signed factors and raw values: 0xFF9C is -100, scale 1 turns 152 into 1520,
    // 0xFFFF (-1) turns 3512 into 351.2, 0xFFF6 (-10) turns 7 into 0.0000000007, and 0xFC18
    // (-1000) at scale -3 gives -1.000. Uptime 18189 s is 5 h (18000 s) plus 189 s, that is 3 min
    // 9 s. A raw 0xFFFF reads as not available, shown "----".
    const Case cases[] = {
        {AcPowerEntry, 0, value16(0xFF9C), "-100", "W", Presence::Present, -100.0},
        {AcPowerEntry, 1, value16(152), "1520", "W", Presence::Present, 1520.0},
        {DcVoltageEntry, 0xFFFF, value16(3512), "351.2", "V", Presence::Present, 351.2},
        {FrequencyEntry, 0xFFFE, value16(5001), "50.01", "Hz", Presence::Present, 50.01},
        {AcCurrentEntry, 0xFFFD, value16(0xFFFF), "----", "A", Presence::NotAvailable, 0},
        {EnergyEntry, 0, value32(1234567), "1234567", "Wh", Presence::Present, 1234567.0},
        {EnergyEntry, 10, value32(4294967294u), "42949672940000000000", "Wh", Presence::Present,
         42949672940000000000.0},
        {EnergyEntry, 0xFFF6, value32(7), "0.0000000007", "Wh", Presence::Present, 7e-10},
        {PowerFactorEntry, 0xFFFD, value16(0xFC18), "-1.000", "", Presence::Present, -1.0},
        {DcPowerEntry, 0, value32(3), "", "", Presence::Absent, 0}, // not the type it reads
        {TemperatureEntry, none, value16(201), "23.5",
         "\xC2\xB0"
         "C",
         Presence::Present, 23.5},
        {TemperatureEntry, none, value16(260), "-6.0",
         "\xC2\xB0"
         "C",
         Presence::Present, -6.0},
        {PmaxEntry, none, value16(1234), "123.4", "W", Presence::Present, 123.4},
        {CosphiEntry, none, value16(950), "0.950", "", Presence::Present, 0.95},
        {DacEntry, none, value16(77), "77", "", Presence::Present, 77},
        {NightShutdownEntry, none, value16(300), "300", "s", Presence::Present, 300},
        {StartCountdownEntry, none, value16(0xFFFF), "----", "s", Presence::NotAvailable, 0},
        {UptimeEntry, none, value32(18189), "05h:03m:09s", "", Presence::Present, 18189},
        {OperatingStateEntry, none, value16(9), " 9", "", Presence::Present, 9},
        {OperatingStateEntry, none, value16(12), "", "", Presence::Absent, 0},
        {ReductionEntry, none, value16(50), " 50", "%", Presence::Present, 50},
        {ReductionEntry, none, value16(1005), "  5", "%", Presence::Present, 5},
        {ReductionEntry, none, value32(50), "", "%", Presence::Absent, 0},
        {OperatingData3eEntry, none,
         typed(ResponseType::OperatingData3e, {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1, 2}), "300", "W",
         Presence::Present, 300},
        {OperatingData3eEntry, none,
         typed(ResponseType::OperatingData3e, {0, 3, 2, 3, 0, 0, 0, 0, 0, 0, 1, 2}), "0", "W",
         Presence::Present, 0},
        {TemperatureEntry, none, value32(201), "", "", Presence::Absent, 0}, // wrong type
        {PmaxEntry, none, Response::empty(), "", "", Presence::Absent, 0},   // lost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("entry ") + std::to_string(c.entry) + " -> " + c.text);
        // The scale is answered before the value so the value is computed with it; its own change
        // notice is then cleared.
        if (c.scale != none) {
            answer(quantityOf(c.entry).scaleEntry, value16(c.scale));
        }
        changes.clear();
        answer(c.entry, c.response);
        // Exactly one change notice, for the value's entry, whether it ends up present or absent.
        EXPECT_EQ(changes, std::vector<CacheIndex>{c.entry});
        EXPECT_EQ(live.text(c.entry).view(), c.text);
        EXPECT_STREQ(live.text(c.entry).unit == nullptr ? "" : live.text(c.entry).unit, c.unit);
        EXPECT_EQ(live.number(c.entry).presence, c.presence);
        if (c.presence == Presence::Present) {
            EXPECT_EQ(live.number(c.entry).value(), c.number);
            // The number is the read-out's value exactly, as its text reads.
            double read = 0;
            // The text parsed back must give the number; the uptime text is no plain number, so
            // only it may fail to parse.
            ASSERT_TRUE(
                parseNumber(live.text(c.entry).text(), live.text(c.entry).view().size(), read) ||
                c.entry == UptimeEntry);
            if (c.entry != UptimeEntry) {
                EXPECT_EQ(read, c.number);
                // Its decimals are the text's, as a trend keeps them for saved data.
                const std::string_view text = c.text;
                // Decimals are the digits after the point: "351.2" has its point at 3 in 5
                // characters, giving 1; a text without a point gives 0.
                const std::size_t point = text.find('.');
                const int decimals =
                    point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
                EXPECT_EQ(live.number(c.entry).decimals(), decimals);
            }
        }
        // Only entries with a trend are checked here; an absent value may leave the history empty
        // or end it with a gap, but never a number.
        if (const TrendQuantity* trend = trends.find(c.entry)) {
            const ValueHistory& history = trend->history;
            if (c.presence == Presence::Present) {
                ASSERT_FALSE(history.empty());
                EXPECT_EQ(history.back().value, c.number);
                EXPECT_EQ(history.back().time, ms);
            } else {
                EXPECT_TRUE(history.empty() || history.back().isGap()) << "a gap, not a number";
            }
        }
    }
}

TEST_F(Live, AScaleFactorOfNoUseBlanksTheValueAndIsDroppedToBeReadAgain) {
    // Both 11 and -11 (0xFFF5) are refused, while 10 and -10 are accepted in the table above.
    for (std::uint16_t factor : {std::uint16_t{11}, std::uint16_t{0xFFF5}}) {
        answer(AcPowerScaleEntry, value16(factor));
        ASSERT_TRUE(cache[AcPowerScaleEntry].holdsValue());
        answer(AcPowerEntry, value16(100));
        EXPECT_TRUE(live.text(AcPowerEntry).isBlank()) << factor;
        EXPECT_EQ(live.number(AcPowerEntry).presence, Presence::Absent);
        // Dropping the factor from the cache makes it be read again.
        EXPECT_FALSE(cache[AcPowerScaleEntry].holdsValue()) << factor;
    }
    // No factor yet: blank, and nothing to drop.
    answer(DcVoltageEntry, value16(100));
    EXPECT_TRUE(live.text(DcVoltageEntry).isBlank());
}

TEST_F(Live, EventRegistersAreLamps) {
    using L = std::optional<bool>;
    struct Case {
        Response event1, event3;
        std::array<L, lampCount> lamps; // RelayOn, UacOk, FreqOk, Working, PmaxActive, CvMode
    };
    // Braces with no values leave every lamp unknown: 16-bit answers and lost answers tell nothing
    // about the lamps.
    const Case cases[] = {
        {value32(0), value32(0), {true, false, false, false, false, false}},
        {value32(0x0004), value32(0x015A), {false, true, true, true, true, true}},
        {value32(0xFFFB), value32(0x0008), {true, false, true, false, false, false}},
        {value16(0), value16(0), {}}, // of no use: unknown
        {Response::empty(), Response::empty(), {}},
    };
    for (const Case& c : cases) {
        answer(Event1Entry, c.event1);
        answer(Event3Entry, c.event3);
        for (std::size_t i = 0; i < lampCount; ++i) {
            EXPECT_EQ(live.lamp(static_cast<Lamp>(i)), c.lamps[i])
                << "lamp " << i << " event1 " << c.event1.words[1] << " event3 "
                << c.event3.words[1];
        }
    }
}

TEST_F(Live, StatesFactoryValuesAndVersionAreTexts) {
    answer(OperatingStateEntry, value16(5));
    EXPECT_STREQ(live.operatingStateName(), "Constant Voltage");
    // 0xFFFF gives no state name and a blank read-out.
    answer(OperatingStateEntry, value16(0xFFFF));
    EXPECT_EQ(live.operatingStateName(), nullptr);
    EXPECT_TRUE(live.text(OperatingStateEntry).isBlank());

    // Words 1 to 3 form the date as day.month.year, with 21 shown as 2021; word 4 becomes the BOM
    // text.
    answer(FactoryValuesEntry, typed(ResponseType::FactoryValues, {0, 5, 3, 21, 7}));
    EXPECT_EQ(live.text(FactoryValuesEntry).view(), "05.03.2021");
    EXPECT_EQ(live.bomText().view(), "7");
    // Judging by the expected "V1.2", each word holds two characters, high byte first, and a zero
    // word ends the text.
    answer(SoftwareVersionEntry, typed(ResponseType::Text16, {0x5631, 0x2E32, 0}));
    EXPECT_EQ(live.text(SoftwareVersionEntry).view(), "V1.2");
    EXPECT_EQ(trends.find(SoftwareVersionEntry), nullptr) << "a text has no trend";
}

// Which phase the AC voltage read-out and its CSV column show, fed through the cache.
TEST_F(Live, TheACVoltageShowsThePhaseWithAReading) {
    const Response absent = Response::empty();
    const Response unknown = value16(0xFFFF);
    struct Case {
        Response a, b, c;
        std::optional<CacheIndex> shown;
        const char* text;
    };
    // Cases trace the choice: with A unknown and B 2301 (C absent), B is shown; with A absent, B 0
    // and C 2310, C is shown; with A absent, B 0 and C unknown, nothing is shown; with all three
    // zero, A is shown as "0.0".
    const Case cases[] = {
        {unknown, value16(2301), absent, AcVoltageBEntry, "230.1"},
        {value16(0), value16(0), value16(0), AcVoltageAEntry, "0.0"},
        {absent, absent, absent, std::nullopt, ""},
        {absent, value16(0), value16(2310), AcVoltageCEntry, "231.0"},
        {absent, value16(0), unknown, std::nullopt, ""},
        {unknown, value16(0), value16(0), AcVoltageAEntry, "----"},
        {value16(2305), absent, absent, AcVoltageAEntry, "230.5"},
    };
    // A scale of -1 set once for every case, so 2301 reads 230.1.
    answer(AcVoltageScaleEntry, value16(0xFFFF));
    for (const Case& c : cases) {
        answer(AcVoltageAEntry, c.a);
        answer(AcVoltageBEntry, c.b);
        answer(AcVoltageCEntry, c.c);
        EXPECT_EQ(live.acVoltageShown(), c.shown) << c.text;
        EXPECT_EQ(live.acVoltageText().view(), c.text);
        // The CSV column shows the same phase's text as the read-out.
        EXPECT_EQ(live.columnText(AcVoltageColumn).view(), c.text);
    }
}

// ---- The CSV logger ----

std::vector<std::string> written; // path|a or w|text of every write the fake writer took
// While set, the fake writer refuses every write with ENOSPC and records nothing.
bool diskFull = false;

// Records each write as path, "a" for append or "w" for overwrite, and the text; an empty
// WriteResult means success.
WriteResult fakeWriter(const std::string& path, bool append, std::string_view text) {
    if (diskFull) {
        return {ENOSPC};
    }
    written.push_back(path + (append ? "|a|" : "|w|") + std::string(text));
    return {};
}

// The writes into `path` alone (the events file beside the log takes its own).
std::vector<std::string> writesTo(const std::string& path) {
    std::vector<std::string> into;
    for (const std::string& w : written) {
        // The trailing "|" keeps a file whose name only begins with `path` from matching.
        if (w.starts_with(path + "|")) {
            into.push_back(w);
        }
    }
    return into;
}

class Csv : public Live {
protected:
    void SetUp() override {
        Live::SetUp();
        // The recorded writes and the disk state are globals shared by all tests, so each test
        // starts them afresh.
        written.clear();
        diskFull = false;
    }
    CsvLogger logger{fakeWriter};
};

TEST_F(Csv, HeaderThenOneLinePerIntervalFromTheShownTexts) {
    // A logger not yet started is never due.
    EXPECT_EQ(logger.nextDue(), quarn::protocol::neverDue);
    // Start overwrites the file with the header at once; the interval is 3 s in microseconds.
    ASSERT_EQ(logger.start({"log.csv", 3'000'000}), CsvStart::Started);
    ASSERT_EQ(writesTo("log.csv"),
              std::vector<std::string>{"log.csv|w|" + std::string(csvLogHeader)});
    logger.pass(5'000'000, 0, live); // the first line at once, every field blank
    ASSERT_EQ(writesTo("log.csv").size(), 2u);
    // Seven columns after the time, each a value and a unit field, give 14 separators when every
    // field is blank.
    EXPECT_EQ(writesTo("log.csv")[1], "log.csv|a|" + std::string(14, ';'));
    // The next line is due strictly after one interval: 5'000'000 + 3'000'000 + 1.
    EXPECT_EQ(logger.nextDue(), 8'000'001);

    answer(UptimeEntry, value32(18189));
    answer(AcPowerScaleEntry, value16(0));
    answer(AcPowerEntry, value16(1520));
    answer(DcVoltageScaleEntry, value16(0xFFFF));
    answer(DcVoltageEntry, value16(0xFFFF));
    answer(OperatingStateEntry, value16(3));
    answer(TemperatureEntry, value16(165));
    answer(AcVoltageScaleEntry, value16(0xFFFF));
    answer(AcVoltageAEntry, value16(0));
    answer(AcVoltageBEntry, value16(2304));
    answer(AcVoltageCEntry, value16(0));
    answer(EnergyScaleEntry, value16(0));
    answer(EnergyEntry, value32(1234567));
    // At 8'000'000 exactly one interval has passed, which is not yet enough.
    logger.pass(8'000'000, 0, live); // not yet: more than the interval must have passed
    EXPECT_EQ(writesTo("log.csv").size(), 2u);
    logger.pass(8'000'001, 0, live);
    ASSERT_EQ(writesTo("log.csv").size(), 3u);
    // The DC voltage 0xFFFF shows "----", and with phases A and C at zero the AC voltage shows B,
    // 2304 at scale -1 as 230.4.
    EXPECT_EQ(writesTo("log.csv")[2], "log.csv|a|05h:03m:09s;;1520;W;----;V; 3;;41.5;\xC2\xB0"
                                      "C;230.4;V;1234567;Wh;");

    // After stop no pass writes, however late, and the interval reads never due.
    logger.stop(0, "the user");
    logger.pass(100'000'000, 0, live);
    EXPECT_EQ(writesTo("log.csv").size(), 3u);
    EXPECT_FALSE(logger.logging());
    EXPECT_EQ(logger.intervalMicros(), quarn::protocol::neverDue);
}

TEST_F(Csv, LostLinesAreCountedUntilOneIsWrittenAndAFailedHeaderKeepsLoggingOff) {
    diskFull = true;
    // A header that cannot be written leaves the logger off and never due, with the write's error
    // kept.
    EXPECT_EQ(logger.start({"full.csv", 3'000'000}), CsvStart::HeaderNotWritten);
    EXPECT_EQ(logger.lastFailure().error, ENOSPC) << "the reason goes with the failure";
    EXPECT_FALSE(logger.logging());
    EXPECT_EQ(logger.nextDue(), quarn::protocol::neverDue);

    diskFull = false;
    ASSERT_EQ(logger.start({"full.csv", 3'000'000}), CsvStart::Started);
    diskFull = true;
    std::int64_t t = 10'000'000;
    // Each pass comes 3'000'001 µs after the last, so each is due; each failed line adds one to
    // the lost count and still moves the last line's moment.
    for (std::uint64_t lost = 1; lost <= 3; ++lost, t += 3'000'001) {
        logger.pass(t, 0, live);
        EXPECT_EQ(logger.linesNotWritten(), lost);
        EXPECT_EQ(logger.lastFailure().error, ENOSPC);
        EXPECT_EQ(logger.lastLineAt(), t) << "a lost line still counts as the interval's line";
    }
    diskFull = false;
    // t was already advanced past the interval by the loop, so this pass is due; one good line
    // resets the lost count.
    logger.pass(t, 0, live);
    EXPECT_EQ(logger.linesNotWritten(), 0u);
    // The first start wrote nothing, so full.csv has only the second start's header and this line.
    EXPECT_EQ(writesTo("full.csv").size(), 2u); // the header and the one good line
}

} // namespace
