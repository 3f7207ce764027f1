#pragma once
// How the polled responses of the register cache become live values, read-out texts and lamp
// states. Plain functions of the stored responses; the live values (live_values.hpp) apply them
// by the quantities table's text rules. A response of any type other than the one a rule
// expects, the empty response included, gives an absent value, a blank text or an unknown lamp.

#include <array>
#include <cstdint>
#include <optional>

#include "inverter/live_value.hpp"
#include "inverter/quantities.hpp"
#include "inverter/readout_text.hpp"
#include "protocol/response.hpp"

namespace quarn::polling {

// The value of an answer to a numeric rule (isNumeric) with the quantity's unit; for a scaled
// rule `scale` is the answer stored for its scale factor. `scaleUnusable` is set when that
// factor is of no use (not a Value16 within -10..10): it must be read again before the value
// can be shown. The one place a numeric answer is worked out.
LiveValue liveValueOf(TextRule rule, const char* unitText, const protocol::Response& response,
                      const protocol::Response& scale, bool& scaleUnusable);

// The read-out text of a numeric rule's value: blank while absent, "----" when not available,
// else the decimal (05h:03m:09s for the operating time, " 9" for the state number, three
// characters for the reduction), with the value's unit.
ReadoutText readoutTextOf(TextRule rule, const LiveValue& value);

inline constexpr const char* operatingStateNames[] = {
    "Starting up",    "Going to Umin",    "Trap State One",  "MPP Track",
    "Sweep",          "Constant Voltage", "Low Sun CV",      "WIND KL",
    "Trap State Two", "BAT Mode",         "BAT Safety Mode", "FRT",
};

// The name of a present operating state's value (0..11).
const char* operatingStateName(const LiveValue& state);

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

} // namespace quarn::polling
