#pragma once
// How the polled responses of the register cache become read-out texts and lamp states. Plain
// functions of the stored responses; the cache callbacks (live_callbacks.hpp) only hand their
// results to the widgets. Every function blanks (empty text, no unit unless said otherwise) for a
// response of any type other than the one it expects, the empty response included.

#include <array>
#include <cstdint>
#include <optional>

#include "gui/monitoring/readout_text.hpp"
#include "polling/register_cache.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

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

// How the raw value of a scaled quantity is read from its response.
enum class RawValue : std::uint8_t {
    Unsigned16, // Value16 w0; 0xFFFF not available
    Signed16,   // Value16 w0 as two's complement; 0xFFFF not available
    Unsigned32, // Value32 w0 * 65536 + w1; 0xFFFFFFFF not available
};

// The ten values that come with a scale-factor register.
enum class Scaled : std::uint8_t {
    AcCurrent,
    AcVoltageA,
    AcVoltageB,
    AcVoltageC,
    AcPower,
    Frequency,
    PowerFactor,
    EnergyProduction,
    DcVoltage,
    DcPower,
};

struct ScaledQuantity {
    polling::CacheIndex valueEntry; // register cache entry of the value
    polling::CacheIndex scaleEntry; // register cache entry of its scale factor
    RawValue raw;
    std::uint8_t readout; // Values read-out that shows it
    std::int8_t phase;    // AC voltage phase 0..2 (shown through showVoltage), or -1
    const char* unit;
};

// By Scaled.
inline constexpr ScaledQuantity scaledQuantities[] = {
    // value entry, scale entry, raw value, read-out, phase, unit
    {polling::AcCurrentEntry, polling::AcCurrentScaleEntry, RawValue::Unsigned16, 1, -1,
     unit::ampere}, // AcCurrent
    {polling::AcVoltageAEntry, polling::AcVoltageScaleEntry, RawValue::Unsigned16, 2, 0,
     unit::volt}, // AcVoltageA
    {polling::AcVoltageBEntry, polling::AcVoltageScaleEntry, RawValue::Unsigned16, 2, 1,
     unit::volt}, // AcVoltageB
    {polling::AcVoltageCEntry, polling::AcVoltageScaleEntry, RawValue::Unsigned16, 2, 2,
     unit::volt}, // AcVoltageC
    {polling::AcPowerEntry, polling::AcPowerScaleEntry, RawValue::Signed16, 0, -1,
     unit::watt}, // AcPower
    {polling::FrequencyEntry, polling::FrequencyScaleEntry, RawValue::Unsigned16, 3, -1,
     unit::hertz}, // Frequency
    {polling::PowerFactorEntry, polling::PowerFactorScaleEntry, RawValue::Signed16, 14, -1,
     nullptr}, // PowerFactor
    {polling::EnergyEntry, polling::EnergyScaleEntry, RawValue::Unsigned32, 7, -1,
     unit::wattHour}, // EnergyProduction
    {polling::DcVoltageEntry, polling::DcVoltageScaleEntry, RawValue::Unsigned16, 6, -1,
     unit::volt}, // DcVoltage
    {polling::DcPowerEntry, polling::DcPowerScaleEntry, RawValue::Unsigned16, 5, -1,
     unit::watt}, // DcPower
};

constexpr const ScaledQuantity& scaledQuantity(Scaled which) {
    return scaledQuantities[static_cast<std::uint8_t>(which)];
}

struct ScaledText {
    ReadoutText shown;
    // The stored scale factor is of no use (not a Value16 within -10..10): it must be read
    // again before the value can be shown.
    bool scaleUnusable = false;
};

// A scaled value from its response and the response stored for its scale factor.
ScaledText scaledValueText(const ScaledQuantity& quantity, const protocol::Response& value,
                           const protocol::Response& scale);

// Value16 w read as signed; the temperature is 248 - w half degrees Celsius, as 23.5.
ReadoutText temperatureText(const protocol::Response& response);
// Value16 in tenths of a watt, as 123.4 W.
ReadoutText pmaxText(const protocol::Response& response);
// Value16 seconds, as a plain number with the unit "s".
ReadoutText nightShutdownText(const protocol::Response& response);
ReadoutText startCountdownText(const protocol::Response& response);
// Value16 in thousandths, as 0.950.
ReadoutText cosphiText(const protocol::Response& response);
// Value16 as a plain number without unit.
ReadoutText dacText(const protocol::Response& response);
// Value32 seconds of operation, as 05h:03m:09s; the hours wrap at 100.
ReadoutText uptimeText(const protocol::Response& response);

inline constexpr const char* operatingStateNames[] = {
    "Starting up",    "Going to Umin",    "Trap State One",  "MPP Track",
    "Sweep",          "Constant Voltage", "Low Sun CV",      "WIND KL",
    "Trap State Two", "BAT Mode",         "BAT Safety Mode", "FRT",
};

struct OperatingStateText {
    std::array<char, 3> number{}; // " 0" .. " 9", "10", "11"
    const char* name = nullptr;   // none: both state read-outs are blanked
};
// A Value16 of 0..11; anything else, a higher state included, gives none.
OperatingStateText operatingStateText(const protocol::Response& response);

// Lamp states from the event registers (low word w1 of a Value32): on, off, or unknown
// (nullopt) when there is no usable value.
std::optional<bool> relayLamp(const protocol::Response& event1); // on while bit 2 is clear

// The lamps fed by event register 3, in this order, with the bit that lights each.
enum Event3Lamp : std::uint8_t { UacOkLamp, FreqOkLamp, WorkingLamp, PmaxActiveLamp, CvModeLamp };
inline constexpr std::uint16_t event3Bits[] = {0x0002, 0x0008, 0x0010, 0x0040, 0x0100};
std::array<std::optional<bool>, 5> event3Lamps(const protocol::Response& event3);

// Statics read-outs.
// Text16: up to 16 characters as the device sent them (a label must still show '@' literally).
ReadoutText softwareVersionText(const protocol::Response& response);
struct FactoryTexts {
    ReadoutText date; // 05.03.2021; 00.00.2000 for a date out of range
    ReadoutText bom;  // bill of materials number; 0 with a date out of range
};
FactoryTexts factoryValuesTexts(const protocol::Response& response);
// Value16 percent in three characters, hundreds wrapping at 1000; unit "%" even when blank.
ReadoutText reductionText(const protocol::Response& response);
// OperatingData3e: module power in watts, 0 when its fields are out of range; unit "W" even
// when blank.
ReadoutText modulePowerText(const protocol::Response& response);

} // namespace quarn::gui
