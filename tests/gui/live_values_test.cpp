// The register cache callbacks of the main window: what each response makes the Values and
// Statics read-outs and the lamps show.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "live_window.hpp"

using namespace quarn::test;
using enum quarn::polling::CacheIndex;
using quarn::gui::Led;
using quarn::gui::Static;
using quarn::gui::Values;
using quarn::protocol::Response;
using quarn::protocol::ResponseType;

namespace {

// The literal is split in two because a hex escape takes every hex digit after it, so a C written
// straight after the second escape would be read as part of that escape; the joined string is the
// unit each temperature read-out is compared against.
const std::string celsius = "\xC2\xB0"
                            "C";

// A response of the Exception type, used below as an answer that carries no usable value and must
// blank whatever read-out or lamp its entry feeds.
Response exception() {
    return response(ResponseType::Exception, {1, 0});
}

using LiveValues = LiveWindowTest;

} // namespace

// Each case answers a scale entry and then its value entry, and expects the value times ten to the
// signed scale. For example, 0xFF38 read as signed is -200, and with scale 0xFFFF (-1) it shows as
// -20.0. The word 0xFFFF shows as "----" even with scale 0, yet 0x8000 is an ordinary -32768 for
// AC power and an unsigned 32768 for DC voltage.
TEST_F(LiveValues, ScaledValuesWithTheirScaleFactors) {
    struct Case {
        std::size_t scaleEntry;
        Response scale;
        std::size_t valueEntry;
        Response value;
        Values::Readout readout;
        Shown shown;
    };
    // Factors from -10 (0xFFF6, giving 0.0000000001) to +10 (0x000A, giving 10000000000) are shown
    // in full. Energy is a 32-bit unsigned value where only 0xFFFFFFFF is "----".
    const Case cases[] = {
        {AcPowerScaleEntry,
         value16(0),
         AcPowerEntry,
         value16(0xFF38),
         Values::AcPowerReadout,
         {"-200", "W"}},
        {AcPowerScaleEntry,
         value16(0xFFFF),
         AcPowerEntry,
         value16(0xFF38),
         Values::AcPowerReadout,
         {"-20.0", "W"}},
        {AcPowerScaleEntry,
         value16(0),
         AcPowerEntry,
         value16(0xFFFF),
         Values::AcPowerReadout,
         {"----", "W"}},
        {AcPowerScaleEntry,
         value16(0xFFFF),
         AcPowerEntry,
         value16(0x8000),
         Values::AcPowerReadout,
         {"-3276.8", "W"}},
        {AcPowerScaleEntry,
         value16(2),
         AcPowerEntry,
         value16(0x7FFF),
         Values::AcPowerReadout,
         {"3276700", "W"}},
        {AcCurrentScaleEntry,
         value16(0xFFFE),
         AcCurrentEntry,
         value16(1234),
         Values::AcCurrentReadout,
         {"12.34", "A"}},
        {AcCurrentScaleEntry,
         value16(0xFFF6),
         AcCurrentEntry,
         value16(1),
         Values::AcCurrentReadout,
         {"0.0000000001", "A"}},
        {AcCurrentScaleEntry,
         value16(0x000A),
         AcCurrentEntry,
         value16(1),
         Values::AcCurrentReadout,
         {"10000000000", "A"}},
        {AcVoltageScaleEntry,
         value16(0xFFFF),
         AcVoltageAEntry,
         value16(2301),
         Values::AcVoltageReadout,
         {"230.1", "V"}},
        {FrequencyScaleEntry,
         value16(0xFFFE),
         FrequencyEntry,
         value16(5002),
         Values::FrequencyReadout,
         {"50.02", "Hz"}},
        {PowerFactorScaleEntry,
         value16(0xFFFD),
         PowerFactorEntry,
         value16(0xFC18),
         Values::CosphiTargetReadout,
         {"-1.000", ""}},
        {PowerFactorScaleEntry,
         value16(0xFFFD),
         PowerFactorEntry,
         value16(950),
         Values::CosphiTargetReadout,
         {"0.950", ""}},
        {PowerFactorScaleEntry,
         value16(0xFFFD),
         PowerFactorEntry,
         value16(0xFFFF),
         Values::CosphiTargetReadout,
         {"----", ""}},
        {EnergyScaleEntry,
         value16(0),
         EnergyEntry,
         value32(4294967294),
         Values::EnergyReadout,
         {"4294967294", "Wh"}},
        {EnergyScaleEntry,
         value16(3),
         EnergyEntry,
         value32(12),
         Values::EnergyReadout,
         {"12000", "Wh"}},
        {EnergyScaleEntry,
         value16(0),
         EnergyEntry,
         value32(0xFFFFFFFF),
         Values::EnergyReadout,
         {"----", "Wh"}},
        {EnergyScaleEntry,
         value16(0),
         EnergyEntry,
         value32(0x0000FFFF),
         Values::EnergyReadout,
         {"65535", "Wh"}},
        {DcVoltageScaleEntry,
         value16(0xFFFF),
         DcVoltageEntry,
         value16(3512),
         Values::DcVoltageReadout,
         {"351.2", "V"}},
        {DcVoltageScaleEntry,
         value16(0),
         DcVoltageEntry,
         value16(0x8000),
         Values::DcVoltageReadout,
         {"32768", "V"}},
        {DcPowerScaleEntry,
         value16(0),
         DcPowerEntry,
         value16(1610),
         Values::DcPowerReadout,
         {"1610", "W"}},
        {DcPowerScaleEntry,
         value16(0),
         DcPowerEntry,
         value16(0xFFFF),
         Values::DcPowerReadout,
         {"----", "W"}},
    };
    // A fresh window per case keeps a factor cached by an earlier case from scaling this one.
    for (const Case& c : cases) {
        // Replacing the window skips the fixture's SetUp, so longestWait keeps the new window's
        // own value in this loop.
        window = std::make_unique<LiveWindow>("COM1");
        answer(c.scaleEntry, c.scale);
        answer(c.valueEntry, c.value);
        // The failure message names the value entry and the raw first words, so a failing case can
        // be found among cases that share a read-out.
        EXPECT_EQ(values(c.readout), c.shown) << "entry " << c.valueEntry << " word "
                                              << c.value.words[0] << " scale " << c.scale.words[0];
        // An accepted factor stays in the cache, unlike the rejected factors of the next test,
        // which are asked for again.
        EXPECT_TRUE(window->registerCache[c.scaleEntry].holdsValue());
    }
}

// Each case first shows 77 A with a zero factor, so a blank read-out proves the case cleared a
// shown value rather than never filling it.
TEST_F(LiveValues, ScaledValueBlanksWithoutAUsableScaleFactorOrValue) {
    struct Case {
        const char* what;
        std::optional<Response> scale; // none: the scale entry never answered
        Response value;
        bool scaleReadAgain;
    };
    // A factor outside -10..10, 0x8000, an exception or the wrong type makes the factor entry be
    // read again. A missing factor or a bad value leaves the factor entry as it was.
    const Case cases[] = {
        {"factor 11", value16(0x000B), value16(1234), true},
        {"factor -11", value16(0xFFF5), value16(1234), true},
        {"factor 0x8000", value16(0x8000), value16(1234), true},
        {"factor as exception", exception(), value16(1234), true},
        {"factor as Value32", value32(0xFFFE), value16(1234), true},
        {"no factor yet", std::nullopt, value16(1234), false},
        {"value failed", value16(0xFFFE), Response::empty(), false},
        {"value exception", value16(0xFFFE), exception(), false},
        {"value of another type", value16(0xFFFE), value32(1234), false},
        {"bad factor, value failed", value16(0x000B), Response::empty(), true},
    };
    for (const Case& c : cases) {
        window = std::make_unique<LiveWindow>("COM1");
        answer(AcCurrentScaleEntry, value16(0));
        answer(AcCurrentEntry, value16(77)); // shows 77 A before the case
        if (c.scale) {
            answer(AcCurrentScaleEntry, *c.scale);
        } else {
            // Invalidating the entry stands for a factor that never answered, so the value arrives
            // with nothing to scale it by.
            window->registerCache.invalidate(AcCurrentScaleEntry);
        }
        answer(AcCurrentEntry, c.value);
        EXPECT_EQ(values(Values::AcCurrentReadout), (Shown{"", ""})) << c.what;
        // The factor stays cached only when it answered and was accepted: "no factor yet" has
        // none, and rejected factors are dropped so they are requested again.
        EXPECT_EQ(window->registerCache[AcCurrentScaleEntry].holdsValue(),
                  c.scale && !c.scaleReadAgain)
            << c.what;
    }
}

// A rejected factor blanks the value, is requested again at the cache's next turn, and the
// read-out fills only once a new value arrives after a good factor.
TEST_F(LiveValues, InvalidScaleFactorIsReadAgainAndThenTheValueShows) {
    answer(AcCurrentScaleEntry, value16(0x000B));
    answer(AcCurrentEntry, value16(1234));
    EXPECT_EQ(values(Values::AcCurrentReadout), (Shown{"", ""}));
    // The cache asks for the factor again at its next chance from there.
    window->registerCache.nextIndex = 5;
    // The tick that is free to send must ask to read 9, which shows that the rejected factor is
    // asked for again.
    EXPECT_EQ(window->registerCache.tick(true, {}, {}, VirtualTime::micros),
              quarn::protocol::Request::read(9));
    answer(AcCurrentScaleEntry, value16(0xFFFF));
    // A good factor alone does not redraw the old value; the read-out stays blank until the value
    // entry answers again.
    EXPECT_EQ(values(Values::AcCurrentReadout), (Shown{"", ""})); // waits for the next value
    answer(AcCurrentEntry, value16(1234));
    // 1234 with factor -1 gives 123.4.
    EXPECT_EQ(values(Values::AcCurrentReadout), (Shown{"123.4", "A"}));
}

// The word is taken as signed 16-bit and shown as (248 - w) / 2 with one decimal. For example, 201
// gives 23.5, 0xFFFE (-2) gives 125.0 and 0x8000 (-32768) gives 16508.0. Only 0xFFFF shows "----".
TEST_F(LiveValues, TemperatureInHalfDegrees) {
    struct Case {
        std::uint16_t word;
        const char* text;
    };
    const Case cases[] = {
        {200, "24.0"},     {201, "23.5"},       {247, "0.5"},         {248, "0.0"},
        {249, "-0.5"},     {251, "-1.5"},       {0, "124.0"},         {0xFFFF, "----"},
        {0xFFFE, "125.0"}, {0x8000, "16508.0"}, {0x7FFF, "-16259.5"},
    };
    for (const Case& c : cases) {
        answer(TemperatureEntry, value16(c.word));
        EXPECT_EQ(values(Values::TemperatureReadout), (Shown{c.text, celsius})) << c.word;
    }
}

// Pmax is shown in tenths and cos phi in thousandths, both unsigned (65534 gives 6553.4 and
// 65.534). The others are plain integers, and 0xFFFF is "----" in every case.
TEST_F(LiveValues, PlainNumbersWithTheirUnits) {
    struct Case {
        std::size_t entry;
        std::uint16_t word;
        Values::Readout readout;
        Shown shown;
    };
    const Case cases[] = {
        {PmaxEntry, 1234, Values::PmaxReadout, {"123.4", "W"}},
        {PmaxEntry, 5, Values::PmaxReadout, {"0.5", "W"}},
        {PmaxEntry, 65534, Values::PmaxReadout, {"6553.4", "W"}},
        {PmaxEntry, 0xFFFF, Values::PmaxReadout, {"----", "W"}},
        {NightShutdownEntry, 300, Values::NightShutdownReadout, {"300", "s"}},
        {NightShutdownEntry, 0, Values::NightShutdownReadout, {"0", "s"}},
        {NightShutdownEntry, 0xFFFF, Values::NightShutdownReadout, {"----", "s"}},
        {StartCountdownEntry, 65534, Values::StartDelayReadout, {"65534", "s"}},
        {StartCountdownEntry, 0xFFFF, Values::StartDelayReadout, {"----", "s"}},
        {CosphiEntry, 950, Values::CosphiReadout, {"0.950", ""}},
        {CosphiEntry, 1000, Values::CosphiReadout, {"1.000", ""}},
        {CosphiEntry, 5, Values::CosphiReadout, {"0.005", ""}},
        {CosphiEntry, 65534, Values::CosphiReadout, {"65.534", ""}},
        {CosphiEntry, 0xFFFF, Values::CosphiReadout, {"----", ""}},
        {DacEntry, 512, Values::DacReadout, {"512", ""}},
        {DacEntry, 0xFFFF, Values::DacReadout, {"----", ""}},
    };
    // The cases share one window; each answer replaces the previous one for its entry, so no reset
    // is needed.
    for (const Case& c : cases) {
        answer(c.entry, value16(c.word));
        EXPECT_EQ(values(c.readout), c.shown) << "entry " << c.entry << " word " << c.word;
    }
}

// Seconds are shown modulo 360000 (one hundred hours) as hh:mm:ss. For example, 0xFFFFFFFE is
// 4294967294, which leaves 167294 after the wrap, that is 46 h, 28 min and 14 s. 0xFFFFFFFF is
// "----".
TEST_F(LiveValues, OperatingTimeWrapsAtOneHundredHours) {
    struct Case {
        std::uint32_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {3725, "01h:02m:05s"},       {90061, "25h:01m:01s"},  {363600, "01h:00m:00s"},
        {360000, "00h:00m:00s"},     {359999, "99h:59m:59s"}, {0, "00h:00m:00s"},
        {0xFFFFFFFE, "46h:28m:14s"}, {0xFFFFFFFF, "----"},
    };
    for (const Case& c : cases) {
        answer(UptimeEntry, value32(c.seconds));
        EXPECT_EQ(values(Values::TimeReadout), (Shown{c.text, ""})) << c.seconds;
    }
}

// States 0 to 11 show a number right-aligned in two characters and a name from the table. Anything
// else blanks both read-outs.
TEST_F(LiveValues, OperatingStateNumberAndName) {
    const char* names[] = {"Starting up",    "Going to Umin",    "Trap State One",  "MPP Track",
                           "Sweep",          "Constant Voltage", "Low Sun CV",      "WIND KL",
                           "Trap State Two", "BAT Mode",         "BAT Safety Mode", "FRT"};
    const char* numbers[] = {" 0", " 1", " 2", " 3", " 4", " 5",
                             " 6", " 7", " 8", " 9", "10", "11"};
    for (std::uint16_t w = 0; w < 12; ++w) {
        answer(OperatingStateEntry, value16(w));
        EXPECT_EQ(values(Values::StateNumberReadout), (Shown{numbers[w], ""}));
        EXPECT_EQ(values(Values::StateNameReadout), (Shown{names[w], ""}));
        // The text kept for the entry matches the number read-out, padding included.
        EXPECT_EQ(window->liveValues.text(OperatingStateEntry).view(), numbers[w]);
    }
    // Out of range (12), 0xFFFF, the wrong type and an exception each blank both read-outs.
    for (const Response& blanking : {value16(12), value16(0xFFFF), value32(3), exception()}) {
        // Showing state 3 first makes each blanking answer a visible change.
        answer(OperatingStateEntry, value16(3));
        answer(OperatingStateEntry, blanking);
        EXPECT_EQ(values(Values::StateNumberReadout), (Shown{"", ""})) << blanking.words[0];
        EXPECT_EQ(values(Values::StateNameReadout), (Shown{"", ""})) << blanking.words[0];
    }
}

namespace {

// "on", "off" or "unknown" (hidden), checked against the lamp's look.
std::string lampState(const Led& led) {
    // An unknown lamp must be hidden. A known one must be visible, green when on and gray when
    // off, and the function reports which of the three states it found.
    if (!led.known) {
        EXPECT_FALSE(led.indicator->visible());
        return "unknown";
    }
    EXPECT_TRUE(led.indicator->visible());
    EXPECT_EQ(led.indicator->color(), led.on ? FL_GREEN : FL_GRAY);
    return led.on ? "on" : "off";
}

} // namespace

// Lamps follow the low word of each 32-bit event value. Bit 2 of event 1 turns RELAY ON and the
// command relay lamp off, bit 1 of event 3 lights UAC OK, bit 8 lights CV MODE, and the remaining
// bits of 0x005A light the other three. A failed answer, an exception or a Value16 answer makes
// all seven lamps unknown.
TEST_F(LiveValues, EventWordsLightTheLamps) {
    struct Case {
        Response event1;
        Response event3;
        // RELAY ON, UAC OK, FREQ OK, WR WORKING, PMAX Active; then Commands CV MODE, RELAY ON
        std::vector<std::string> lamps;
    };
    const Case cases[] = {
        {value32(0x0004), value32(0x005A), {"off", "on", "on", "on", "on", "off", "off"}},
        {value32(0x0000), value32(0x0100), {"on", "off", "off", "off", "off", "on", "on"}},
        {value32(0xFFFFFFFB), value32(0x0002), {"on", "on", "off", "off", "off", "off", "on"}},
        // Only the low word counts.
        {value32(0x00040000), value32(0x015A0000), {"on", "off", "off", "off", "off", "off", "on"}},
        {value32(0xFFFFFFFF), value32(0xFFFFFFFF), {"off", "on", "on", "on", "on", "on", "off"}},
        {Response::empty(),
         exception(),
         {"unknown", "unknown", "unknown", "unknown", "unknown", "unknown", "unknown"}},
        {value16(0),
         value16(0x005A),
         {"unknown", "unknown", "unknown", "unknown", "unknown", "unknown", "unknown"}},
    };
    for (const Case& c : cases) {
        answer(Event1Entry, value32(0));
        answer(Event3Entry, value32(0x015A)); // every lamp known before the case
        answer(Event1Entry, c.event1);
        answer(Event3Entry, c.event3);
        const auto& leds = window->values->leds;
        // The order matches the comment on the lamps field: five lamps on the Values tab, then the
        // two on the Commands tab.
        const std::vector<std::string> lamps = {lampState(*leds[0]),
                                                lampState(*leds[1]),
                                                lampState(*leds[2]),
                                                lampState(*leds[3]),
                                                lampState(*leds[4]),
                                                lampState(*window->commands->cvModeLamp),
                                                lampState(*window->commands->relayLamp)};
        // words[1] is the low word of a 32-bit value, the only part the lamps read.
        EXPECT_EQ(lamps, c.lamps) << c.event1.words[1] << ' ' << c.event3.words[1];
    }
}

// Each Text16 word gives two characters, high byte first, up to the first NUL; eight words give
// sixteen. The widget label doubles each '@', because FLTK reads a single '@' in a label as the
// start of a symbol. Text32 and exceptions blank the read-out.
TEST_F(LiveValues, SoftwareVersionShowsLiterally) {
    struct Case {
        Response response;
        const char* text;
        const char* label;
    };
    const Case cases[] = {
        {response(ResponseType::Text16, {0x5632, 0x2E31, 0x3300}), "V2.13", "V2.13"},
        {response(ResponseType::Text16, {0x4142, 0x4300, 0x5859}), "ABC", "ABC"}, // up to NUL
        {response(ResponseType::Text16, {0x5640, 0x3140}), "V@1@", "V@@1@@"},
        {response(ResponseType::Text16,
                  {0x3031, 0x3233, 0x3435, 0x3637, 0x3839, 0x4142, 0x4344, 0x4546}),
         "0123456789ABCDEF", "0123456789ABCDEF"},
        {response(ResponseType::Text32, {0x4142}), "", ""},
        {exception(), "", ""},
    };
    for (const Case& c : cases) {
        answer(SoftwareVersionEntry, c.response);
        EXPECT_EQ(statics(Static::SoftwareVersionReadout), (Shown{c.text, ""}));
        // The label is checked apart from the read-out text because the '@' doubling applies only
        // to it.
        const char* label =
            window->statics->readouts[Static::SoftwareVersionReadout]->textBox->label();
        EXPECT_STREQ(label ? label : "", c.label);
    }
}

// Words 1 to 4 hold day, month, year and bill of materials, and only their low bytes count, so
// 0x0105 is day 5 and 0x01FF is 255. The year is shown after 2000. A day outside 1..31, a month
// outside 1..12 or a year above 99 shows "00.00.2000" with bill "0".
TEST_F(LiveValues, ProductionDateAndBillOfMaterials) {
    struct Case {
        std::uint16_t day, month, year, bom;
        const char* date;
        const char* bomText;
    };
    const Case cases[] = {
        {5, 3, 21, 42, "05.03.2021", "42"},
        {31, 12, 99, 0x01FF, "31.12.2099", "255"}, // low bytes only
        {1, 1, 0, 0, "01.01.2000", "0"},
        {0x0105, 0x0203, 21, 7, "05.03.2021", "7"},
        {5, 13, 21, 42, "00.00.2000", "0"},
        {5, 0, 21, 42, "00.00.2000", "0"},
        {0, 3, 21, 42, "00.00.2000", "0"},
        {32, 3, 21, 42, "00.00.2000", "0"},
        {5, 3, 100, 42, "00.00.2000", "0"},
    };
    for (const Case& c : cases) {
        answer(FactoryValuesEntry,
               response(ResponseType::FactoryValues, {0, c.day, c.month, c.year, c.bom}));
        EXPECT_EQ(statics(Static::ProductionDateReadout), (Shown{c.date, ""}))
            << c.day << '.' << c.month;
        EXPECT_EQ(statics(Static::BomReadout), (Shown{c.bomText, ""}));
    }
    // An exception blanks both static read-outs.
    answer(FactoryValuesEntry, exception());
    EXPECT_EQ(statics(Static::ProductionDateReadout), (Shown{"", ""}));
    EXPECT_EQ(statics(Static::BomReadout), (Shown{"", ""}));
}

// The word is shown modulo 1000, right-aligned in three characters: 1250 gives 250 and 0xFFFE
// (65534) gives 534. 0xFFFF is "----", failures blank the text, and the unit "%" stays in every
// case.
TEST_F(LiveValues, ReductionInThreeCharacters) {
    struct Case {
        Response response;
        const char* text;
    };
    const Case cases[] = {
        {value16(5), "  5"},       {value16(50), " 50"},   {value16(100), "100"},
        {value16(0), "  0"},       {value16(999), "999"},  {value16(1005), "  5"},
        {value16(1000), "  0"},    {value16(1250), "250"}, {value16(0xFFFE), "534"},
        {value16(0xFFFF), "----"}, {exception(), ""},      {Response::empty(), ""},
    };
    for (const Case& c : cases) {
        answer(ReductionEntry, c.response);
        EXPECT_EQ(statics(Static::ReductionReadout), (Shown{c.text, "%"})) << c.response.words[0];
    }
}

// Power is word 3 times 100 (12 gives 1200). It is 0 unless word 1 is at most 2, word 2 is 1..10,
// word 3 is 1..32, word 10 is at most 3 and word 11 is at most 15. An exception blanks the text
// but keeps "W".
TEST_F(LiveValues, ModulePowerFromOperatingData) {
    struct Case {
        std::uint16_t w1, w2, w3, w10, w11;
        const char* text;
    };
    const Case cases[] = {
        {1, 2, 12, 0, 0, "1200"}, {0, 1, 1, 0, 0, "100"}, {2, 10, 32, 3, 15, "3200"},
        {3, 2, 12, 0, 0, "0"},    {1, 0, 12, 0, 0, "0"},  {1, 11, 12, 0, 0, "0"},
        {1, 2, 0, 0, 0, "0"},     {1, 2, 33, 0, 0, "0"},  {1, 2, 12, 4, 0, "0"},
        {1, 2, 12, 0, 16, "0"},
    };
    for (const Case& c : cases) {
        answer(OperatingData3eEntry,
               response(ResponseType::OperatingData3e,
                        {0, c.w1, c.w2, c.w3, 0, 0, 0, 0, 0, 0, c.w10, c.w11}));
        EXPECT_EQ(statics(Static::ModulePowerReadout), (Shown{c.text, "W"}))
            << c.w1 << ' ' << c.w2 << ' ' << c.w3 << ' ' << c.w10 << ' ' << c.w11;
    }
    answer(OperatingData3eEntry, exception());
    EXPECT_EQ(statics(Static::ModulePowerReadout), (Shown{"", "W"}));
}

namespace {

// Every entry that feeds a read-out, with a usable response and the read-outs it fills.
struct Feed {
    // Cache entry whose answer fills the read-outs listed below.
    std::size_t entry;
    // An answer of the right type that makes every listed read-out show text.
    Response good;
    std::vector<Values::Readout> values;
    std::vector<Static::Readout> statics;
    // Only the reduction and module power read-outs keep a unit when blank; every value read-out
    // drops its unit along with its text.
    const char* blankUnit; // the unit a blanked read-out keeps
};

// Together these fill every read-out, which the test that loses every value checks before blanking
// them.
const Feed feeds[] = {
    {ReductionEntry, value16(5), {}, {Static::ReductionReadout}, "%"},
    {FactoryValuesEntry,
     response(ResponseType::FactoryValues, {0, 5, 3, 21, 42}),
     {},
     {Static::ProductionDateReadout, Static::BomReadout},
     ""},
    {OperatingData3eEntry,
     response(ResponseType::OperatingData3e, {0, 1, 2, 12}),
     {},
     {Static::ModulePowerReadout},
     "W"},
    {SoftwareVersionEntry,
     response(ResponseType::Text16, {0x5632}),
     {},
     {Static::SoftwareVersionReadout},
     ""},
    {AcCurrentEntry, value16(5), {Values::AcCurrentReadout}, {}, ""},
    {AcVoltageAEntry, value16(2301), {Values::AcVoltageReadout}, {}, ""},
    {AcVoltageBEntry, value16(2302), {Values::AcVoltageReadout}, {}, ""},
    {AcVoltageCEntry, value16(2303), {Values::AcVoltageReadout}, {}, ""},
    {AcPowerEntry, value16(1520), {Values::AcPowerReadout}, {}, ""},
    {FrequencyEntry, value16(50), {Values::FrequencyReadout}, {}, ""},
    {PowerFactorEntry, value16(1), {Values::CosphiTargetReadout}, {}, ""},
    {CosphiEntry, value16(950), {Values::CosphiReadout}, {}, ""},
    {DacEntry, value16(512), {Values::DacReadout}, {}, ""},
    {EnergyEntry, value32(1234567), {Values::EnergyReadout}, {}, ""},
    {DcVoltageEntry, value16(3512), {Values::DcVoltageReadout}, {}, ""},
    {DcPowerEntry, value16(1610), {Values::DcPowerReadout}, {}, ""},
    {TemperatureEntry, value16(200), {Values::TemperatureReadout}, {}, ""},
    {PmaxEntry, value16(1234), {Values::PmaxReadout}, {}, ""},
    {NightShutdownEntry, value16(300), {Values::NightShutdownReadout}, {}, ""},
    {StartCountdownEntry, value16(20), {Values::StartDelayReadout}, {}, ""},
    {UptimeEntry, value32(3725), {Values::TimeReadout}, {}, ""},
    {OperatingStateEntry,
     value16(3),
     {Values::StateNumberReadout, Values::StateNameReadout},
     {},
     ""},
};

// Answering each of these with factor 0 lets every scaled read-out show its good value unchanged.
constexpr std::size_t scaleEntries[] = {
    AcCurrentScaleEntry,   AcVoltageScaleEntry, AcPowerScaleEntry,   FrequencyScaleEntry,
    PowerFactorScaleEntry, EnergyScaleEntry,    DcVoltageScaleEntry, DcPowerScaleEntry};

} // namespace

// For every feed and every type 0 to 20 except the right one, a good answer is shown and then
// replaced by one of that type, and the read-outs must blank.
TEST_F(LiveValues, EveryOtherResponseTypeBlanks) {
    for (const Feed& feed : feeds) {
        // A fresh window per feed keeps the read-outs of earlier feeds out of this one.
        window = std::make_unique<LiveWindow>("COM1");
        for (std::size_t scale : scaleEntries) {
            answer(scale, value16(0));
        }
        for (std::uint8_t type = 0; type <= 20; ++type) {
            if (type == feed.good.type) {
                continue;
            }
            // The good answer is given again each round because the previous wrong type blanked
            // the read-outs.
            answer(feed.entry, feed.good);
            for (auto readout : feed.values) {
                // ASSERT stops the test if the good answer fails to show, since a blank from it
                // would hide whether the wrong type blanks.
                ASSERT_NE(values(readout).text, "") << "entry " << feed.entry;
            }
            for (auto readout : feed.statics) {
                ASSERT_NE(statics(readout).text, "") << "entry " << feed.entry;
            }
            // Words that would make a good value, had the type been right.
            answer(feed.entry, response(static_cast<ResponseType>(type),
                                        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
            for (auto readout : feed.values) {
                EXPECT_EQ(values(readout), (Shown{"", feed.blankUnit}))
                    << "entry " << feed.entry << " type " << int{type};
            }
            for (auto readout : feed.statics) {
                EXPECT_EQ(statics(readout), (Shown{"", feed.blankUnit}))
                    << "entry " << feed.entry << " type " << int{type};
            }
        }
    }
    // Every type but Value32 must make all seven lamps unknown, even with a low word that Value32
    // would turn into lit lamps.
    for (std::uint8_t type = 0; type <= 20; ++type) {
        if (type == static_cast<std::uint8_t>(ResponseType::Value32)) {
            continue;
        }
        // Both events are answered with good values first, so each wrong type is seen turning
        // known lamps unknown.
        answer(Event1Entry, value32(0));
        answer(Event3Entry, value32(0x015A));
        const Response other = response(static_cast<ResponseType>(type), {0, 0x015A});
        answer(Event1Entry, other);
        answer(Event3Entry, other);
        for (const Led* led : window->values->leds) {
            EXPECT_FALSE(led->known) << int{type};
        }
        EXPECT_FALSE(window->commands->cvModeLamp->known) << int{type};
        EXPECT_FALSE(window->commands->relayLamp->known) << int{type};
    }
}

// Once every read-out and lamp is filled, invalidating the whole cache must blank every read-out
// and make every lamp unknown.
TEST_F(LiveValues, LosingEveryValueBlanksEveryReadoutAndLamp) {
    for (std::size_t scale : scaleEntries) {
        answer(scale, value16(0));
    }
    for (const Feed& feed : feeds) {
        answer(feed.entry, feed.good);
    }
    answer(Event1Entry, value32(0));
    answer(Event3Entry, value32(0x015A));
    // Each read-out must show text before the invalidation, so the blanks afterwards come from it
    // alone.
    for (const quarn::gui::Value* readout : window->values->readouts) {
        ASSERT_NE(std::string(readout->text()), "");
    }
    for (const quarn::gui::Value* readout : window->statics->readouts) {
        ASSERT_NE(std::string(readout->text()), "");
    }

    // What the polling cycle does when the link leaves normal operation.
    window->registerCache.invalidateAll();

    // Every Values read-out loses both text and unit.
    for (const quarn::gui::Value* readout : window->values->readouts) {
        EXPECT_EQ(shownBy(*readout), (Shown{"", ""})) << readout->labelBox->label();
    }
    EXPECT_EQ(statics(Static::SoftwareVersionReadout), (Shown{"", ""}));
    EXPECT_EQ(statics(Static::ProductionDateReadout), (Shown{"", ""}));
    // Reduction and module power keep their units, as in the feed table.
    EXPECT_EQ(statics(Static::ReductionReadout), (Shown{"", "%"}));
    EXPECT_EQ(statics(Static::ModulePowerReadout), (Shown{"", "W"}));
    EXPECT_EQ(statics(Static::BomReadout), (Shown{"", ""}));
    for (const Led* led : window->values->leds) {
        EXPECT_EQ(lampState(*led), "unknown");
    }
    EXPECT_EQ(lampState(*window->commands->cvModeLamp), "unknown");
    EXPECT_EQ(lampState(*window->commands->relayLamp), "unknown");
}
