// The Commands tab's commands without a window: each row with its switch and set point, and the
// frame it puts on the wire at address 1 (the CRC from the tests' own table).
#include <gtest/gtest.h>

#include "inverter/commands.hpp"
#include "protocol/wire.hpp"

using quarn::polling::CommandChoice;
using quarn::polling::commandRequest;
using quarn::polling::DeviceCommand;
using quarn::protocol::test::Bytes;
using quarn::protocol::test::Wire;
using quarn::protocol::test::withCrc;

TEST(DeviceCommands, EachRowPutsItsFrameOnTheWire) {
    struct Case {
        const char* name;
        DeviceCommand command;
        CommandChoice choice;
        Bytes frame; // without its CRC
    };
    const Case cases[] = {
        {"CV mode on at 24.0 V",
         DeviceCommand::CvMode,
         {true, 24.0},
         {0x01, 0x38, 0x02, 0x00, 0xF0}},
        {"CV mode on at the highest set point",
         DeviceCommand::CvMode,
         {true, 6553.5},
         {0x01, 0x38, 0x02, 0xFF, 0xFF}},
        {"CV mode on at the lowest set point",
         DeviceCommand::CvMode,
         {true, 0.1},
         {0x01, 0x38, 0x02, 0x00, 0x01}},
        // Tenths are truncated, of exactly the value given: 23.87 V is 238, and 24.0 stepped
        // down twice in binary (23.799999999999997) is 237 here; the panel hands over the
        // spinner's value on its step grid (23.8), which the window's test pins.
        {"CV mode on at 23.87 V",
         DeviceCommand::CvMode,
         {true, 23.87},
         {0x01, 0x38, 0x02, 0x00, 0xEE}},
        {"CV mode on at 23.799999999999997 V",
         DeviceCommand::CvMode,
         {true, 24.0 - 0.1 - 0.1},
         {0x01, 0x38, 0x02, 0x00, 0xED}},
        {"CV mode off ignores the set point",
         DeviceCommand::CvMode,
         {false, 100.0},
         {0x01, 0x39, 0x01, 0x01}},
        {"inverter on", DeviceCommand::Inverter, {true, 24.0}, {0x01, 0x35, 0x01, 0x01}},
        {"inverter off", DeviceCommand::Inverter, {false, 24.0}, {0x01, 0x34, 0x01, 0x01}},
        // Register index 55 is at 40328, index 54 at 40327: one word, 1.
        {"reset",
         DeviceCommand::Reset,
         {true, 24.0},
         {0x01, 0x10, 0x9D, 0x88, 0x00, 0x01, 0x02, 0x00, 0x01}},
        {"EEPROM write",
         DeviceCommand::Eeprom,
         {false, 0.0},
         {0x01, 0x10, 0x9D, 0x87, 0x00, 0x01, 0x02, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        Wire wire;
        EXPECT_EQ(wire.send(commandRequest(c.command, c.choice)), withCrc(c.frame)) << c.name;
    }
}
