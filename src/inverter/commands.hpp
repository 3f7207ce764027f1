#pragma once
// The device's commands as the Commands tab sends them: inverter on or off, constant-voltage
// mode on at a set point or off, reset and EEPROM write. Each builds the one request the
// polling cycle's Commands slot hands to the link; the panel only says which row was clicked,
// with its switch and set point.

#include <cstdint>

#include "protocol/request.hpp"

namespace quarn::polling {

// The commands in the order of the Commands tab's rows.
enum class DeviceCommand : std::uint8_t { CvMode, Inverter, Reset, Eeprom };
inline constexpr std::uint8_t deviceCommandCount = 4;

// What a row's controls hold when its send button is clicked: the On/Off switch (CV mode and
// inverter) and the CV mode's set point in volts. Reset and EEPROM write take neither.
struct CommandChoice {
    bool on = false;
    double volts = 0;
};

// The request of `command` with `choice`.
protocol::Request commandRequest(DeviceCommand command, const CommandChoice& choice);

protocol::Request cvModeCommand(bool on, double volts); // on: Command38 with tenths of a volt
protocol::Request inverterCommand(bool on);             // Command35 on, Command34 off
protocol::Request resetCommand();                       // write 1 to register index 55
protocol::Request eepromCommand();                      // write 1 to register index 54
// The voltage set point in tenths of a volt, truncated: 23.87 V is 238. The panel passes the
// spinner's value on its step grid, so 24.0 stepped down twice (23.799999999999997) is 238 too.
std::uint16_t tenthsOfVolt(double volts);

} // namespace quarn::polling
