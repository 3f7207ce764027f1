#pragma once
// How the polled responses of the register cache become read-out texts and lamp states. Plain
// functions of the stored responses; the live values (live_values.hpp) apply them by the
// quantities table's text rules. Every function blanks (empty text, no unit unless said otherwise)
// for a response of any type other than the one it expects, the empty response included.

#include <array>
#include <cstdint>
#include <optional>

#include "inverter/quantities.hpp"
#include "inverter/readout_text.hpp"
#include "protocol/response.hpp"

namespace quarn::polling {

struct ScaledText {
    ReadoutText shown;
    // The stored scale factor is of no use (not a Value16 within -10..10): it must be read
    // again before the value can be shown.
    bool scaleUnusable = false;
};

// A scaled value (`rule` one of the three scaled rules) from its response and the response
// stored for its scale factor.
ScaledText scaledValueText(TextRule rule, const char* unitText, const protocol::Response& value,
                           const protocol::Response& scale);

// Value16 w read as signed; the temperature is 248 - w half degrees Celsius, as 23.5.
ReadoutText temperatureText(const protocol::Response& response);
// Value16 in tenths of a watt, as 123.4 W.
ReadoutText pmaxText(const protocol::Response& response);
// Value16 as a plain number with `unitText` (a literal, or none).
ReadoutText countText(const protocol::Response& response, const char* unitText);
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
// The percent a Value16 reduction shows (0..999).
unsigned reductionPercent(const protocol::Response& response);
// OperatingData3e: module power in watts, 0 when its fields are out of range; unit "W" even
// when blank.
ReadoutText modulePowerText(const protocol::Response& response);
// The module power in watts of an OperatingData3e answer, 0 when its fields are out of range.
std::uint64_t modulePowerWatts(const protocol::Response& response);

} // namespace quarn::polling
