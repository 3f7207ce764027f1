#pragma once
// What the simulated inverter holds at a moment, as lines of text: for a test that drives the
// program from outside and wants to compare what the program shows or wrote with what the
// device had, and for a technician who wants to see the effect of a write or a command.
//
//   type battery                    device type
//   address 1                       bus address
//   requests 812                    frames for this device with a good CRC since the start
//   faults 80                       answers changed or held back by the fault switch
//   relay on                        on / off (open while switched off or starting up)
//   constant-voltage off            on / off
//   settings-saved 0                EEPROM writes acknowledged
//   text 1 QBI-5000 Battery Inverter   identification texts 0, 1, 3 and the version (2)
//   errors 0 3 0 1 ...              the twenty error counters, as the 0x40 answer has them
//   register 50 440                 every readable register index and its words, in decimal
//
// Each line is "key value..." with single spaces; texts run to the end of their line.

#include <string>

#include "device.hpp"

namespace quarn::simulator {

std::string stateReport(const Device& device);

} // namespace quarn::simulator
