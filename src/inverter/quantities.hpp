#pragma once
// The live quantities of the device, one row per register cache entry: the request that reads
// it, the register's name in the line window, the read-out caption (also the CSV column name),
// the unit, the rule that turns its answer into a number and a text, the trend it feeds and its
// column in the CSV log. The cache requests, the live values, the trends, the CSV writer and the
// CSV reader all read this table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "protocol/request.hpp"

namespace quarn::polling {

// The entries by name, in index order. A scale-factor entry holds the exponent of the value
// entry after it.
enum CacheIndex : std::uint8_t {
    DeviceTypeEntry,
    ReductionEntry,
    FactoryValuesEntry,
    OperatingData3eEntry,
    SoftwareVersionEntry,
    AcCurrentScaleEntry,
    AcCurrentEntry,
    AcVoltageScaleEntry, // the one factor of the three phases
    AcVoltageAEntry,
    AcVoltageBEntry,
    AcVoltageCEntry,
    AcPowerScaleEntry,
    AcPowerEntry,
    FrequencyScaleEntry,
    FrequencyEntry,
    PowerFactorScaleEntry,
    PowerFactorEntry,
    CosphiEntry,
    DacEntry,
    Event1Entry,
    Event3Entry,
    EnergyScaleEntry,
    EnergyEntry,
    DcVoltageScaleEntry,
    DcVoltageEntry,
    DcPowerScaleEntry,
    DcPowerEntry,
    TemperatureScaleEntry, // read, used by nothing: the temperature has a fixed conversion
    TemperatureEntry,
    PmaxEntry,
    NightShutdownEntry,
    StartCountdownEntry,
    UptimeEntry,
    OperatingStateEntry,
    ErrorCountersEntry,
    cacheEntryCount
};

// How an entry's answer becomes its live value. The rules themselves are in live_text.hpp.
enum class TextRule : std::uint8_t {
    None,             // no live value: read for the device tabs or the Error tab
    ScaleFactor,      // Value16 exponent -10..10 of the entries that name it as their scale
    ScaledUnsigned16, // Value16 w0 x 10^scale; 0xFFFF not available
    ScaledSigned16,   // Value16 w0 as two's complement x 10^scale; 0xFFFF not available
    ScaledUnsigned32, // Value32 (w0 * 65536 + w1) x 10^scale; 0xFFFFFFFF not available
    Temperature,      // Value16: 248 - w half degrees Celsius, as 23.5
    Pmax,             // Value16 tenths of a watt, as 123.4
    Count,            // Value16 as a plain number (seconds, DAC steps)
    Cosphi,           // Value16 thousandths, as 0.950
    Uptime,           // Value32 seconds of operation, as 05h:03m:09s
    OperatingState,   // Value16 0..11, shown as " 9" with its name
    Reduction,        // Value16 percent in three characters
    ModulePower,      // OperatingData3e: module power in watts
    SoftwareVersion,  // Text16
    FactoryValues,    // production date and bill of materials number
    Event1,           // lamps: event register 1
    Event3,           // lamps: event register 3
};

// True for the rules whose value is a number (a trend can follow it).
constexpr bool isNumeric(TextRule rule) {
    switch (rule) {
    case TextRule::ScaledUnsigned16:
    case TextRule::ScaledSigned16:
    case TextRule::ScaledUnsigned32:
    case TextRule::Temperature:
    case TextRule::Pmax:
    case TextRule::Count:
    case TextRule::Cosphi:
    case TextRule::Uptime:
    case TextRule::OperatingState:
    case TextRule::Reduction:
    case TextRule::ModulePower:
        return true;
    case TextRule::None:
    case TextRule::ScaleFactor:
    case TextRule::SoftwareVersion:
    case TextRule::FactoryValues:
    case TextRule::Event1:
    case TextRule::Event3:
        break;
    }
    return false;
}

constexpr bool isScaled(TextRule rule) {
    return rule == TextRule::ScaledUnsigned16 || rule == TextRule::ScaledSigned16 ||
           rule == TextRule::ScaledUnsigned32;
}

// Units shown beside the read-outs; literals, handed to the widgets without copying.
namespace unit {
inline constexpr const char* watt = "W";
inline constexpr const char* ampere = "A";
inline constexpr const char* volt = "V";
inline constexpr const char* hertz = "Hz";
inline constexpr const char* wattHour = "Wh";
inline constexpr const char* celsius = "\xC2\xB0"
                                       "C"; // degree sign in UTF-8
inline constexpr const char* second = "s";
inline constexpr const char* percent = "%";
} // namespace unit

// How the refresh interval R and the CSV logging interval L set an entry's period (how old its
// value may grow). With R never, B and C are never as well.
enum class PeriodRule : std::uint8_t {
    Never,        // kept until lost: read once, and again only after it was dropped
    Refresh,      // B = 4 R: polled once per interval, dropped after four without answer
    RefreshOrLog, // min(B, L): polled at least four times per logging interval as well
    LogOrSlow,    // min(L, C)
    Slow,         // C = 4 max(5 R, 10 s)
};

// The CSV log's columns, in file order.
enum CsvColumn : std::int8_t {
    NoCsvColumn = -1,
    TimeColumn,
    AcPowerColumn,
    DcVoltageColumn,
    OperatingStateColumn,
    TemperatureColumn,
    AcVoltageColumn, // the phase the AC voltage read-out shows
    EnergyColumn,
    csvColumnCount
};

struct Quantity {
    CacheIndex entry;
    protocol::Request request;
    const char* registerName; // in the line window; none for a request of its own function
    const char* caption;      // read-out caption and CSV column name; none when not shown
    const char* unit;         // none: a value without unit
    TextRule rule;
    CacheIndex scaleEntry; // the entry with the exponent of a scaled value; else cacheEntryCount
    const char* trendName; // none: no trend
    CsvColumn csvColumn;
    PeriodRule period;
};

namespace quantity {
using protocol::Request;
using protocol::RequestType;
constexpr Request read(std::uint8_t index) {
    return Request(RequestType::Read, index);
}
constexpr CacheIndex noScale = cacheEntryCount;
// clang-format off
inline constexpr Quantity rows[] = {
// entry                  request                                          register name         caption            unit            text rule                   scale entry            trend               CSV column            period
{DeviceTypeEntry,       read(38),                                         "device type",        nullptr,           nullptr,        TextRule::None,             noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{ReductionEntry,        read(77),                                         "reduction",          "Reduction",       unit::percent,  TextRule::Reduction,        noScale,               "Reduction",        NoCsvColumn,          PeriodRule::Never},
{FactoryValuesEntry,    Request(RequestType::ReadFactoryValues, 0),       nullptr,              "Production Date", nullptr,        TextRule::FactoryValues,    noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{OperatingData3eEntry,  Request(RequestType::ReadOperatingData3e, 0),     nullptr,              "Module Power",    unit::watt,     TextRule::ModulePower,      noScale,               "Module Power",     NoCsvColumn,          PeriodRule::Never},
{SoftwareVersionEntry,  read(2),                                          "software version",   "SW-Version",      nullptr,        TextRule::SoftwareVersion,  noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{AcCurrentScaleEntry,   read(9),                                          "AC current scale",   nullptr,           nullptr,        TextRule::ScaleFactor,      noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{AcCurrentEntry,        read(5),                                          "AC current",         "AC Current",      unit::ampere,   TextRule::ScaledUnsigned16, AcCurrentScaleEntry,   "AC Current",       NoCsvColumn,        PeriodRule::Refresh},
{AcVoltageScaleEntry,   read(13),                                         "AC voltage scale",   nullptr,           nullptr,        TextRule::ScaleFactor,      noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{AcVoltageAEntry,       read(10),                                         "AC voltage A",       "AC Voltage",      unit::volt,     TextRule::ScaledUnsigned16, AcVoltageScaleEntry,   "AC Voltage A",     AcVoltageColumn,   PeriodRule::RefreshOrLog},
{AcVoltageBEntry,       read(11),                                         "AC voltage B",       "AC Voltage",      unit::volt,     TextRule::ScaledUnsigned16, AcVoltageScaleEntry,   "AC Voltage B",     AcVoltageColumn,   PeriodRule::RefreshOrLog},
{AcVoltageCEntry,       read(12),                                         "AC voltage C",       "AC Voltage",      unit::volt,     TextRule::ScaledUnsigned16, AcVoltageScaleEntry,   "AC Voltage C",     AcVoltageColumn,   PeriodRule::RefreshOrLog},
{AcPowerScaleEntry,     read(15),                                         "AC power scale",     nullptr,           nullptr,        TextRule::ScaleFactor,      noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{AcPowerEntry,          read(14),                                         "AC power",           "AC Power",        unit::watt,     TextRule::ScaledSigned16,   AcPowerScaleEntry,     "AC Power",         AcPowerColumn,   PeriodRule::RefreshOrLog},
{FrequencyScaleEntry,   read(17),                                         "frequency scale",    nullptr,           nullptr,        TextRule::ScaleFactor,      noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{FrequencyEntry,        read(16),                                         "frequency",          "Frequency",       unit::hertz,    TextRule::ScaledUnsigned16, FrequencyScaleEntry,   "Frequency",        NoCsvColumn,        PeriodRule::Refresh},
{PowerFactorScaleEntry, read(23),                                         "power factor scale", nullptr,           nullptr,        TextRule::ScaleFactor,      noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{PowerFactorEntry,      read(22),                                         "power factor",       "cosPHI - Target", nullptr,        TextRule::ScaledSigned16,   PowerFactorScaleEntry, "cosPHI - Target",  NoCsvColumn,        PeriodRule::Refresh},
{CosphiEntry,           read(59),                                         "cos phi",            "cosPHI",          nullptr,        TextRule::Cosphi,           noScale,               "cosPHI",           NoCsvColumn,        PeriodRule::Refresh},
{DacEntry,              read(78),                                         "DAC",                "DAC",             nullptr,        TextRule::Count,            noScale,               "DAC",              NoCsvColumn,        PeriodRule::Refresh},
{Event1Entry,           read(34),                                         "event 1",            nullptr,           nullptr,        TextRule::Event1,           noScale,               nullptr,            NoCsvColumn,        PeriodRule::Refresh},
{Event3Entry,           read(36),                                         "event 3",            nullptr,           nullptr,        TextRule::Event3,           noScale,               nullptr,            NoCsvColumn,        PeriodRule::Refresh},
{EnergyScaleEntry,      read(25),                                         "energy scale",       nullptr,           nullptr,        TextRule::ScaleFactor,      noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{EnergyEntry,           read(24),                                         "energy",             "Energy",          unit::wattHour, TextRule::ScaledUnsigned32, EnergyScaleEntry,      "Energy",           EnergyColumn,      PeriodRule::LogOrSlow},
{DcVoltageScaleEntry,   read(27),                                         "DC voltage scale",   nullptr,           nullptr,        TextRule::ScaleFactor,      noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{DcVoltageEntry,        read(26),                                         "DC voltage",         "DC Voltage",      unit::volt,     TextRule::ScaledUnsigned16, DcVoltageScaleEntry,   "DC Voltage",       DcVoltageColumn,   PeriodRule::RefreshOrLog},
{DcPowerScaleEntry,     read(29),                                         "DC power scale",     nullptr,           nullptr,        TextRule::ScaleFactor,      noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{DcPowerEntry,          read(28),                                         "DC power",           "DC Power (est.)", unit::watt,     TextRule::ScaledUnsigned16, DcPowerScaleEntry,     "DC Power (est.)",  NoCsvColumn,        PeriodRule::Refresh},
{TemperatureScaleEntry, read(31),                                         "temperature scale",  nullptr,           nullptr,        TextRule::None,             noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
{TemperatureEntry,      read(30),                                         "temperature",        "Temp",            unit::celsius,  TextRule::Temperature,      noScale,               "Temp",             TemperatureColumn,      PeriodRule::LogOrSlow},
{PmaxEntry,             read(58),                                         "PMAX",               "PMAX",            unit::watt,     TextRule::Pmax,             noScale,               "PMAX",             NoCsvColumn,           PeriodRule::Slow},
{NightShutdownEntry,    read(57),                                         "night shutdown",     "Tnightoff",       unit::second,   TextRule::Count,            noScale,               "Tnightoff",        NoCsvColumn,        PeriodRule::Refresh},
{StartCountdownEntry,   read(56),                                         "start countdown",    "Startdelay",      unit::second,   TextRule::Count,            noScale,               "Startdelay",       NoCsvColumn,           PeriodRule::Slow},
{UptimeEntry,           read(60),                                         "uptime",             "Time",            nullptr,        TextRule::Uptime,           noScale,               nullptr,            TimeColumn,   PeriodRule::RefreshOrLog},
{OperatingStateEntry,   read(33),                                         "operating state",    "Op.State",        nullptr,        TextRule::OperatingState,   noScale,               "Op.State",         OperatingStateColumn,   PeriodRule::RefreshOrLog},
{ErrorCountersEntry,    Request(RequestType::ReadError, 0),               nullptr,              nullptr,           nullptr,        TextRule::None,             noScale,               nullptr,            NoCsvColumn,          PeriodRule::Never},
};
// clang-format on

// Every entry stands on the row of its own index, so an entry always reads its own request.
constexpr bool rowsInEntryOrder() {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        if (static_cast<std::size_t>(rows[i].entry) != i) {
            return false;
        }
    }
    return true;
}
static_assert(std::size(rows) == cacheEntryCount && rowsInEntryOrder());

// A scaled value names a scale-factor entry; nothing else names one.
constexpr bool scalesNameFactors() {
    for (const Quantity& q : rows) {
        if (isScaled(q.rule) != (q.scaleEntry != noScale)) {
            return false;
        }
        if (isScaled(q.rule) && rows[q.scaleEntry].rule != TextRule::ScaleFactor) {
            return false;
        }
    }
    return true;
}
static_assert(scalesNameFactors());

// A trend follows a number; a CSV column has a caption that names it.
constexpr bool trendsAndColumnsFitTheirRules() {
    for (const Quantity& q : rows) {
        if (q.trendName != nullptr && !isNumeric(q.rule)) {
            return false;
        }
        if (q.csvColumn != NoCsvColumn && q.caption == nullptr) {
            return false;
        }
    }
    return true;
}
static_assert(trendsAndColumnsFitTheirRules());

// The first entry of each CSV column, in file order (the AC voltage column: phase A).
constexpr std::array<CacheIndex, csvColumnCount> csvColumnEntries() {
    std::array<CacheIndex, csvColumnCount> entries{};
    for (auto& e : entries) {
        e = cacheEntryCount;
    }
    for (const Quantity& q : rows) {
        if (q.csvColumn != NoCsvColumn &&
            entries[static_cast<std::size_t>(q.csvColumn)] == cacheEntryCount) {
            entries[static_cast<std::size_t>(q.csvColumn)] = q.entry;
        }
    }
    return entries;
}
inline constexpr std::array<CacheIndex, csvColumnCount> csvColumns = csvColumnEntries();

constexpr bool everyCsvColumnFed() {
    for (CacheIndex e : csvColumns) {
        if (e == cacheEntryCount) {
            return false;
        }
    }
    return true;
}
static_assert(everyCsvColumnFed());

// The CSV header: every column's caption followed by ";;" (its value and its unit field).
struct CsvHeaderText {
    std::array<char, 128> chars{};
    std::size_t length = 0;
    constexpr std::string_view view() const { return {chars.data(), length}; }
};
constexpr CsvHeaderText makeCsvHeader() {
    CsvHeaderText header;
    for (CacheIndex e : csvColumns) {
        for (const char* c = rows[e].caption; *c != '\0'; ++c) {
            header.chars[header.length++] = *c;
        }
        header.chars[header.length++] = ';';
        header.chars[header.length++] = ';';
    }
    return header;
}
inline constexpr CsvHeaderText csvHeaderText = makeCsvHeader();
} // namespace quantity

constexpr const Quantity& quantityOf(CacheIndex entry) {
    return quantity::rows[entry];
}

// The CSV log's first line, as the logger writes it and the reader expects it.
inline constexpr std::string_view csvLogHeader = quantity::csvHeaderText.view();

} // namespace quarn::polling
