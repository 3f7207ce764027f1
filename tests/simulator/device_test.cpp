// The device core against hand-written request frames: answer layouts, exceptions, silence
// where a bus device keeps quiet, writes and their read-back, commands, framing and garbage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "bench.hpp"
#include "protocol/register_map.hpp"
#include "simulator/crc.hpp"

using namespace quarn::simulator;
using namespace quarn::simulator::test;
namespace protocol = quarn::protocol;

namespace {

// Maps a register index of the protocol's table to its bus address; the case table below shows
// index 0 at 0x9C44, for instance.
std::uint16_t addressOf(int index) {
    return protocol::registerAddress(static_cast<std::uint8_t>(index));
}

// Reads a text out of a read answer: the characters start after the address, function and length
// bytes, and stop at the first zero byte or two bytes before the end, so the CRC is never taken as
// text. For a 16-register answer of 37 bytes, i runs from 3 to at most 34.
std::string textOf(const Bytes& answer) {
    std::string text;
    for (std::size_t i = 3; i + 2 < answer.size() && answer[i] != 0; ++i) {
        text += static_cast<char>(answer[i]);
    }
    return text;
}

} // namespace

TEST(DeviceCrc, MatchesKnownModbusFrames) {
    // The CRC goes on the wire low byte first, so crcOf's 0x0A84 is appended as 84 then 0A.
    const Bytes readOne = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}; // on the wire: ... 84 0A
    const Bytes readTen = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}; // on the wire: ... C5 CD
    EXPECT_EQ(crcOf(readOne), 0x0A84);
    EXPECT_EQ(crcOf(readTen), 0xCDC5);
    EXPECT_EQ(withCrc(readOne), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    EXPECT_TRUE(hasValidCrc(withCrc(readTen)));
    // The same CRC bytes in the wrong order, high byte first, must not pass.
    EXPECT_FALSE(hasValidCrc(Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xCD, 0xC5}));
}

// Every read answer is address, function, a length byte of twice the quantity, two bytes per
// register and two CRC bytes: 5 + 2 × quantity bytes.
TEST(Device, AnswersReadsWithTheRegistersOwnQuantity) {
    Bench bench;
    // Device type (battery 82) and the current scale factor -2: whole frames.
    EXPECT_EQ(bench.exchange(readFrame(0x9CBC, 1)), withCrc({0x01, 0x03, 0x02, 0x00, 0x52}));
    // The scale factor -2 goes out as the 16-bit two's complement 0xFFFE, high byte first.
    EXPECT_EQ(bench.exchange(readFrame(0x9C8C, 1)), withCrc({0x01, 0x03, 0x02, 0xFF, 0xFE}));

    struct Case {
        std::uint16_t address;
        std::uint16_t quantity;
        const char* text; // nullptr: not a text
    };
    // Texts are read whole, two characters per register, so a 32-character text takes quantity 16
    // and a 16-character one quantity 8.
    const Case cases[] = {
        {0x9C44, 16, "Quarn Energy Systems"},      // index 0, 32 characters
        {0x9C54, 16, "QBI-5000 Battery Inverter"}, // index 1
        {0x9C6C, 8, "V2.14.3"},                    // index 2, 16 characters
        {0x9C74, 16, "SN 0082-2303-000417"},       // index 3
        {0x9C9E, 2, nullptr},                      // index 24, energy, 32 bits
        {0x9D92, 2, nullptr},                      // index 60, uptime, 32 bits
    };
    for (const Case& c : cases) {
        const Bytes answer = bench.exchange(readFrame(c.address, c.quantity));
        ASSERT_EQ(answer.size(), 5U + 2U * c.quantity) << hex(answer);
        EXPECT_EQ(answer[0], 0x01);
        EXPECT_EQ(answer[1], 0x03);
        EXPECT_EQ(answer[2], 2 * c.quantity);
        EXPECT_TRUE(crcMatches(answer)) << hex(answer);
        if (c.text != nullptr) {
            EXPECT_EQ(textOf(answer), c.text);
        }
    }
}

// Walks the whole register table: each readable index is asked for with its own quantity, each
// other one with quantity 1, and those must bring an exception answer.
TEST(Device, ReadsEveryReadableRegisterAndRefusesTheOthers) {
    Bench bench;
    for (int index = 0; index < protocol::registerCount; ++index) {
        const auto i = static_cast<std::uint8_t>(index);
        // An unreadable index has no quantity of its own, so 1 is sent for it.
        const std::uint16_t quantity = protocol::isReadable(i) ? protocol::readQuantity(i) : 1;
        const Bytes answer = bench.exchange(readFrame(addressOf(index), quantity));
        if (!protocol::isReadable(i)) {
            // 0x83 is the read function 0x03 with its top bit set, the form every exception answer
            // takes here.
            EXPECT_EQ(answer, withCrc({0x01, 0x83, 0x01, 0x02})) << "index " << index;
            continue;
        }
        ASSERT_EQ(answer.size(), 5U + 2U * quantity) << "index " << index << ": " << hex(answer);
        EXPECT_TRUE(crcMatches(answer));
        if (protocol::valueKind(i) == protocol::ValueKind::ScaleFactor) {
            // A scale factor is a signed 16-bit word built from the first two data bytes, high
            // byte first.
            const auto factor = static_cast<std::int16_t>(answer[3] << 8 | answer[4]);
            EXPECT_GE(factor, -10) << "index " << index;
            EXPECT_LE(factor, 10) << "index " << index;
        }
    }
}

TEST(Device, DeviceTypeRegisterFollowsTheOption) {
    const std::pair<DeviceType, std::uint16_t> cases[] = {
        {DeviceType::Battery, 82}, {DeviceType::Solar, 4}, {DeviceType::Wind, 5}};
    // Each case gets a fresh bench, since the device type is part of the configuration the device
    // is built with.
    for (const auto& [type, value] : cases) {
        Bench bench(Config{.type = type});
        EXPECT_EQ(bench.read16(0x9CBC), value);
    }
}

// Runs twenty virtual minutes of a solar inverter, reading power, voltage, frequency, temperature
// and state each minute and checking the energy counter rises and the uptime counter keeps pace
// with the clock.
TEST(Device, LiveValuesStayPlausibleAndMoveSlowly) {
    Bench bench(Config{.type = DeviceType::Solar});
    std::uint32_t energy = bench.read32(0x9C9E);
    // Taken before the uptime read, so the elapsed seconds counted below cover the same span.
    const std::int64_t then = bench.now;
    const std::uint32_t uptime = bench.read32(0x9D92);
    std::set<std::uint16_t> powers;
    for (int minute = 0; minute < 20; ++minute) {
        bench.collect(60'000'000);
        const auto power = static_cast<std::int16_t>(bench.read16(0x9C94));
        powers.insert(static_cast<std::uint16_t>(power));
        EXPECT_GT(power, 0);
        EXPECT_LE(power, 4600); // PMAX 4600.0 W
        // One second later the power may have moved by at most 20 W, so changes between readings
        // stay gradual.
        bench.collect(1'000'000);
        const auto nextPower = static_cast<std::int16_t>(bench.read16(0x9C94));
        EXPECT_LE(std::abs(nextPower - power), 20) << "within one second";

        const std::uint16_t voltage = bench.read16(0x9C90); // 0.1 V
        EXPECT_GE(voltage, 2200);
        EXPECT_LE(voltage, 2400);
        const std::uint16_t frequency = bench.read16(0x9C96); // 0.01 Hz
        EXPECT_GE(frequency, 4990);
        EXPECT_LE(frequency, 5010);
        // The temperature register is turned into half degrees as 248 minus its signed value; 40
        // to 120 half degrees is 20 to 60 degrees.
        const int halfDegrees = 248 - static_cast<std::int16_t>(bench.read16(0x9CA7));
        EXPECT_GE(halfDegrees, 2 * 20);
        EXPECT_LE(halfDegrees, 2 * 60);
        EXPECT_EQ(bench.read16(0x9CAD), 3); // operating state "MPP Track"

        const std::uint32_t nextEnergy = bench.read32(0x9C9E);
        EXPECT_GT(nextEnergy, energy) << "a solar inverter feeding in for a minute";
        energy = nextEnergy;
    }
    EXPECT_GT(powers.size(), 10U) << "the power changes over twenty minutes";
    // Every read moves the bench clock on by its 200 ms collect window, so the span includes the
    // reads as well as the minute waits; one second either way allows for where the counter ticks
    // within it.
    const std::int64_t seconds = (bench.now - then) / 1'000'000;
    const std::int64_t counted = bench.read32(0x9D92) - uptime;
    EXPECT_GE(counted, seconds - 1);
    EXPECT_LE(counted, seconds + 1);
}

TEST(Device, HeldPhaseVoltagesStayAsSet) {
    Bench bench;
    // 0xFFFF is among the held values, so the test also shows a held value is not replaced by a
    // computed one.
    bench.device.inverter().holdPhaseVoltages({2305, 0, 0xFFFF});
    for (int minute = 0; minute < 3; ++minute) {
        EXPECT_EQ(bench.read16(addressOf(10)), 2305);
        EXPECT_EQ(bench.read16(addressOf(11)), 0);
        EXPECT_EQ(bench.read16(addressOf(12)), 0xFFFF);
        bench.collect(60'000'000);
    }
    EXPECT_EQ(bench.read16(addressOf(13)), 0xFFFF) << "the scale factor -1 stays";
}

TEST(Device, AnswersEachDeviceSpecificRequestWithItsLayout) {
    struct Case {
        Bytes request;       // without CRC
        std::uint8_t length; // length byte of the answer
    };
    // Requests are given without CRC; the length byte of each is followed by that many data bytes,
    // and the expected answer length counts only the data after the answer's own length byte.
    const Case cases[] = {
        {{0x01, 0x31, 0x01, 0x01}, 12},
        {{0x01, 0x33, 0x01, 0x01}, 21},
        {{0x01, 0x3E, 0x01, 0x01}, 19},
        {{0x01, 0x40, 0x01, 0x01}, 46},
        {{0x01, 0x34, 0x01, 0x01}, 1},
        {{0x01, 0x35, 0x01, 0x01}, 1},
        {{0x01, 0x36, 0x01, 0x01}, 1},
        {{0x01, 0x37, 0x01, 0x01}, 1},
        {{0x01, 0x38, 0x02, 0x00, 0xF0}, 1},
        {{0x01, 0x39, 0x01, 0x01}, 1},
        {{0x01, 0x3B, 0x01, 0x05}, 1},
        {{0x01, 0x3F, 0x0D, 0x8C, 0x80, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0, 0, 0, 0, 0}, 1},
        {{0x01, 0x44, 0x01, 0x32}, 1},
    };
    Bench bench;
    for (const Case& c : cases) {
        const std::uint8_t function = c.request[1];
        const Bytes answer = bench.exchange(withCrc(c.request));
        // The answer is address, function, length byte, the data and two CRC bytes, hence 5 plus
        // the length.
        ASSERT_EQ(answer.size(), 5U + c.length) << hex(c.request) << "-> " << hex(answer);
        EXPECT_EQ(answer[0], 0x01);
        EXPECT_EQ(answer[1], function);
        EXPECT_EQ(answer[2], c.length);
        EXPECT_TRUE(crcMatches(answer));
        // d(n) is the n-th data byte, counted from just after the answer's length byte.
        const auto d = [&](int n) { return answer[3 + static_cast<std::size_t>(n)]; };
        switch (function) {
        case 0x31: // production date
            EXPECT_GE(d(2), 1);
            EXPECT_LE(d(2), 31);
            EXPECT_GE(d(3), 1);
            EXPECT_LE(d(3), 12);
            EXPECT_LE(d(4), 99);
            break;
        case 0x33:
            EXPECT_LE(d(10), 10);
            break;
        case 0x3E:
            EXPECT_GE(d(2), 1);
            EXPECT_LE(d(2), 3);
            EXPECT_GE(d(3), 1);
            EXPECT_LE(d(3), 10);
            EXPECT_GE(d(4), 1);
            EXPECT_LE(d(4), 32);
            EXPECT_LE(d(16), 3);
            EXPECT_LE(d(17), 15);
            break;
        case 0x40:
            break;
        default:
            // Every command with a one-byte answer acknowledges with the data byte 1.
            EXPECT_EQ(d(0), 1) << "acknowledged";
            break;
        }
    }
}

// A refused command is still answered with its own function code, not an exception, but its one
// data byte is 0 instead of 1.
TEST(Device, RefusedCommandsAreAcknowledgedWithStatusZero) {
    Bench bench;
    const Bytes cases[] = {
        {0x01, 0x3F, 0x0D, 0x0C, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // magnitude 3201
        {0x01, 0x44, 0x01, 101},                                         // above 100 %
        {0x01, 0x38, 0x02, 0x00, 0x00},                                  // 0 V
    };
    for (const Bytes& request : cases) {
        EXPECT_EQ(bench.exchange(withCrc(request)), withCrc({0x01, request[1], 0x01, 0x00}))
            << hex(request);
    }
}

// An exception answer is the address, the function with the top bit set and a single code byte;
// the cases expect code 0x02 for bad read or write addresses, 0x03 for a wrong command length and
// 0x01 for functions the device does not know.
TEST(Device, AnswersExceptionsWhereARealDeviceWould) {
    struct Case {
        const char* what;
        Bytes request; // without CRC
        Bytes answer;  // without CRC
    };
    const Case cases[] = {
        {"read of address 0, quantity 0 (an unreadable index)",
         {0x01, 0x03, 0x00, 0x00, 0x00, 0x00},
         {0x01, 0x83, 0x01, 0x02}},
        {"read of a text with quantity 1",
         {0x01, 0x03, 0x9C, 0x44, 0x00, 0x01},
         {0x01, 0x83, 0x01, 0x02}},
        {"read from the middle of a text",
         {0x01, 0x03, 0x9C, 0x45, 0x00, 0x01},
         {0x01, 0x83, 0x01, 0x02}},
        {"read of a 32-bit value with quantity 1",
         {0x01, 0x03, 0x9C, 0x9E, 0x00, 0x01},
         {0x01, 0x83, 0x01, 0x02}},
        {"read of the write-only index 114",
         {0x01, 0x03, 0x9D, 0xD2, 0x00, 0x01},
         {0x01, 0x83, 0x01, 0x02}},
        {"write to the read-only index 5",
         {0x01, 0x10, 0x9C, 0x88, 0x00, 0x01, 0x02, 0x00, 0x07},
         {0x01, 0x90, 0x01, 0x02}},
        {"write to address 0",
         {0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x07},
         {0x01, 0x90, 0x01, 0x02}},
        {"write of two registers",
         {0x01, 0x10, 0x9C, 0x84, 0x00, 0x02, 0x04, 0, 1, 0, 2},
         {0x01, 0x90, 0x01, 0x02}},
        {"command with a wrong length", {0x01, 0x34, 0x02, 0x01, 0x01}, {0x01, 0xB4, 0x01, 0x03}},
        {"unknown function 0x3A", {0x01, 0x3A, 0x01, 0x01}, {0x01, 0xBA, 0x01, 0x01}},
        {"unknown function 0x05", {0x01, 0x05, 0x00, 0x00, 0xFF, 0x00}, {0x01, 0x85, 0x01, 0x01}},
    };
    Bench bench;
    for (const Case& c : cases) {
        EXPECT_EQ(bench.exchange(withCrc(c.request)), withCrc(c.answer)) << c.what;
    }
}

TEST(Device, KeepsQuietForOtherAddressesAndBadFrames) {
    // The damaged frame is the good one with the lowest bit of its last CRC byte flipped.
    const Bytes good = readFrame(0x9CBC, 1);
    Bytes badCrc = good;
    badCrc.back() ^= 0x01;
    const Bytes cases[] = {
        readFrame(0x9CBC, 1, 2),           // another device
        readFrame(0x9CBC, 1, 0),           // address 0
        badCrc,                            // a damaged frame
        withCrc({0x02, 0x3A, 0x01, 0x01}), // unknown function for another device
    };
    Bench bench;
    // After each frame that must go unanswered, a good frame checks the device has not lost track
    // of where frames begin.
    for (const Bytes& frame : cases) {
        EXPECT_TRUE(bench.exchange(frame).empty()) << hex(frame);
        // The device is still in step: the very next frame is answered.
        EXPECT_EQ(bench.exchange(good), withCrc({0x01, 0x03, 0x02, 0x00, 0x52})) << hex(frame);
    }
    // Eight frames are sent but only the four answered ones are counted, so frames for other
    // addresses, address 0 and a bad CRC are not counted as heard requests.
    EXPECT_EQ(bench.device.requestsHeard(), 4U);
}

TEST(Device, AnswersOnlyItsOwnAddress) {
    // Config{.address = 7} moves the device to address 7; a frame to address 1 then goes
    // unanswered.
    Bench bench(Config{.address = 7});
    EXPECT_TRUE(bench.exchange(readFrame(0x9CBC, 1, 1)).empty());
    EXPECT_EQ(bench.exchange(readFrame(0x9CBC, 1, 7)), withCrc({0x07, 0x03, 0x02, 0x00, 0x52}));
}

// Some writes land on a different read index than they were written to, the others on the same
// index; each case pairs the write index with the index that must read it back.
TEST(Device, WritesShowUpAtTheirReadIndex) {
    struct Case {
        int writeIndex;
        int readIndex;
    };
    const Case cases[] = {
        {120, 50},  {116, 46},  {115, 44},  {114, 45},  {117, 47},
        {118, 48},  {121, 51},                          // DC limits
        {138, 154}, {140, 156},                         // Ext10V_CV
        {167, 80},  {174, 87},  {175, 88},  {182, 95},  // wind powers
        {122, 96},  {129, 103}, {130, 104}, {137, 111}, // wind voltages
        {4, 4},     {39, 39},   {43, 43},   {52, 52},   {79, 79},
        {112, 112}, {113, 113}, {151, 151}, {141, 141}, {157, 157},
        {166, 166}, {183, 183}, {184, 184}, // read-write
    };
    Bench bench;
    // Each case writes a different value, 1001 upward, so a read that showed an earlier case's
    // value would fail.
    std::uint16_t value = 1000;
    for (const Case& c : cases) {
        ++value;
        const std::uint16_t address = addressOf(c.writeIndex);
        // A write answer echoes the register address and the quantity 1 back, with no data.
        EXPECT_EQ(bench.exchange(writeFrame(address, value)),
                  withCrc({0x01, 0x10, static_cast<std::uint8_t>(address >> 8),
                           static_cast<std::uint8_t>(address), 0x00, 0x01}))
            << "write index " << c.writeIndex;
        EXPECT_EQ(bench.read16(addressOf(c.readIndex)), value)
            << "write index " << c.writeIndex << ", read index " << c.readIndex;
    }
}

TEST(Device, InverterCommandsSwitchTheRelayBit) {
    Bench bench;
    // The relay flag is bit 0x0004 of the 32-bit event word; set means the relay is open.
    const auto relayOpen = [&] { return (bench.read32(0x9CAE) & 0x0004) != 0; }; // event 1
    EXPECT_FALSE(relayOpen()) << "the relay is on after power-up";
    // These commands are answered with a frame equal to the request, its one data byte being the
    // acknowledging 1.
    EXPECT_EQ(bench.exchange(withCrc({0x01, 0x34, 0x01, 0x01})), withCrc({0x01, 0x34, 0x01, 0x01}));
    EXPECT_TRUE(relayOpen()) << "inverter off";
    EXPECT_EQ(static_cast<std::int16_t>(bench.read16(0x9C94)), 0) << "no AC power while off";
    EXPECT_EQ(bench.exchange(withCrc({0x01, 0x35, 0x01, 0x01})), withCrc({0x01, 0x35, 0x01, 0x01}));
    EXPECT_FALSE(relayOpen()) << "inverter on";
}

TEST(Device, ConstantVoltageCommandsSwitchTheCvBit) {
    Bench bench;
    // Constant-voltage mode shows as bit 0x0100 of its 32-bit event word.
    const auto cvMode = [&] { return (bench.read32(0x9CB2) & 0x0100) != 0; }; // event 3
    EXPECT_FALSE(cvMode());
    // The set point 0x00F0 is 240 in 0.1 V steps, the 24.0 V the DC voltage is then held at.
    bench.exchange(withCrc({0x01, 0x38, 0x02, 0x00, 0xF0})); // on at 24.0 V
    EXPECT_TRUE(cvMode());
    EXPECT_EQ(bench.read16(0x9CA3), 240) << "the DC voltage is held at the set point";
    EXPECT_EQ(bench.read16(0x9CAD), 5) << "operating state Constant Voltage";
    bench.exchange(withCrc({0x01, 0x39, 0x01, 0x01}));
    EXPECT_FALSE(cvMode());
}

TEST(Device, ResetRestartsTheInverterAndEepromWriteIsAcknowledged) {
    Bench bench;
    // The uptime starts from at least 12345 s, so the drop to 0 or 1 after the reset cannot be
    // mistaken for the starting value.
    EXPECT_GE(bench.read32(0x9D92), 12'345U);
    EXPECT_EQ(bench.exchange(writeFrame(0x9D88, 1)), withCrc({0x01, 0x10, 0x9D, 0x88, 0x00, 0x01}));
    EXPECT_LE(bench.read32(0x9D92), 1U) << "uptime starts again";
    EXPECT_NE(bench.read32(0x9CAE) & 0x0004, 0U) << "relay open while starting";
    EXPECT_EQ(bench.read16(0x9CAD), 0) << "operating state Starting up";
    // Waiting one second beyond the inverter's start time lets the start finish, after which the
    // relay must be closed again.
    bench.collect((Inverter::startSeconds + 1) * 1'000'000);
    EXPECT_EQ(bench.read32(0x9CAE) & 0x0004, 0U) << "relay closed after the start";

    // Writing 1 to the save register is acknowledged, counted once by the inverter, and the
    // register reads back 0.
    EXPECT_EQ(bench.exchange(writeFrame(0x9D87, 1)), withCrc({0x01, 0x10, 0x9D, 0x87, 0x00, 0x01}));
    EXPECT_EQ(bench.device.inverter().settingsSaved(), 1U);
    EXPECT_EQ(bench.read16(0x9D87), 0) << "the command register reads back as done";
}

TEST(Device, EmptyIdentificationTextCanBeSetUp) {
    Bench bench;
    bench.device.inverter().setText(1, "");
    const Bytes answer = bench.exchange(readFrame(0x9C54, 16));
    // 16 registers give 3 header bytes, 32 text bytes and 2 CRC bytes; an empty text must come
    // back as 32 zero bytes.
    ASSERT_EQ(answer.size(), 37U);
    EXPECT_TRUE(
        std::all_of(answer.begin() + 3, answer.end() - 2, [](std::uint8_t b) { return b == 0; }));
}

// The master sends one byte per pass of its loop; any gap below the silence time is fine, a
// longer one inside a frame loses it, and the next frame is heard again.
TEST(Device, ToleratesGapsBelowTheSilenceTime) {
    const Bytes request = readFrame(0x9CBC, 1);
    const Bytes answer = withCrc({0x01, 0x03, 0x02, 0x00, 0x52});
    // Gaps from none at all up to one microsecond under the 20 ms silence time must each still
    // give the whole answer.
    for (const std::int64_t gap : {std::int64_t{0}, std::int64_t{1}, std::int64_t{174},
                                   std::int64_t{5'000}, std::int64_t{19'999}}) {
        Bench bench;
        bench.send(request, gap);
        EXPECT_EQ(bench.collect(), answer) << "gap " << gap;
    }
    Bench bench;
    bench.send(Bytes(request.begin(), request.begin() + 3));
    // send waits one byte time before its first byte, so adding 20'000 minus that byte time makes
    // the gap inside the frame exactly 20'000 µs.
    bench.now += 20'000 - byteMicros57600; // the next byte comes after the silence time
    bench.send(Bytes(request.begin() + 3, request.end()));
    EXPECT_TRUE(bench.collect().empty());
    // The next whole frame, sent after the lost one, is answered as usual.
    EXPECT_EQ(bench.exchange(request), answer);
}

TEST(Device, DoesNotHearRequestsWhileAnswering) {
    Bench bench;
    // send does not let the device transmit, so the second frame follows the first straight away,
    // while the device is still turning round or answering.
    bench.send(readFrame(0x9C44, 16)); // a 37-byte answer, 1 ms turnaround
    bench.send(readFrame(0x9CBC, 1));  // arrives during the turnaround and the answer
    const Bytes heard = bench.collect();
    // Only the 37-byte answer to the first frame comes back, and only that frame counts as heard.
    EXPECT_EQ(heard.size(), 37U);
    EXPECT_EQ(bench.device.requestsHeard(), 1U);
}

// Any bytes at any pace: the device neither crashes nor stays out of step. After the garbage
// and a silence, a good frame gets its answer.
TEST(Device, SurvivesAnyBytes) {
    // A fixed seed makes every run send the same bytes, so a failing round can be run again.
    std::mt19937 random(20240601);
    const std::uint8_t likely[] = {0x01, 0x03, 0x10, 0x31, 0x34, 0x38,
                                   0x3F, 0x40, 0x44, 0xFF, 0x00};
    const DeviceType types[] = {DeviceType::Battery, DeviceType::Solar, DeviceType::Wind};
    for (int round = 0; round < 400; ++round) {
        Bench bench(Config{.type = types[round % 3]});
        const int length = static_cast<int>(random() % 400);
        for (int i = 0; i < length; ++i) {
            // One byte in three comes from the list of likely header and function bytes so that
            // some garbage starts to look like frames; the rest are random.
            const auto byte = random() % 3 == 0 ? likely[random() % std::size(likely)]
                                                : static_cast<std::uint8_t>(random());
            // One gap in four is up to 30 ms, long enough to break a frame, and the others are
            // under 300 µs.
            bench.now +=
                static_cast<std::int64_t>(random() % 4 == 0 ? random() % 30'000 : random() % 300);
            bench.device.receive(byte, bench.now);
            // Now and then the device is asked to transmit mid-stream, and whatever it gives is
            // thrown away.
            if (random() % 8 == 0) {
                bench.device.transmit(bench.now);
            }
        }
        bench.collect(500'000); // whatever the garbage earned, and a silence
        // The device type's enum value is expected as the low byte of the type register, as the
        // values 82, 4 and 5 above show.
        const auto type = static_cast<std::uint8_t>(types[round % 3]);
        ASSERT_EQ(bench.exchange(readFrame(0x9CBC, 1)), withCrc({0x01, 0x03, 0x02, 0x00, type}))
            << "round " << round;
    }
}

// Frames with a good CRC but random content: every answer is a well-formed frame, either the
// function's own answer or an exception for it.
TEST(Device, AnswersAnyWellFormedFrameWithAWellFormedAnswer) {
    // Each round sends a frame with a valid CRC, so the device has to parse the content; 0x3A and
    // 0x06 are functions it does not know.
    std::mt19937 random(7);
    const std::uint8_t functions[] = {0x03, 0x10, 0x31, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
                                      0x39, 0x3B, 0x3E, 0x3F, 0x40, 0x44, 0x3A, 0x06};
    Bench bench;
    for (int round = 0; round < 3000; ++round) {
        const std::uint8_t function = functions[random() % std::size(functions)];
        Bytes request = {0x01, function};
        if (function == 0x03) {
            for (int i = 0; i < 4; ++i) {
                // One address or quantity byte in three is 0x9C, so many reads land in the
                // register range instead of only giving exceptions.
                request.push_back(static_cast<std::uint8_t>(random() % 3 == 0 ? 0x9C : random()));
            }
        } else if (function == 0x10) {
            // The byte count is usually 2, matching one register, but one time in four it is
            // random, so the count may not fit the quantity or the bytes that follow.
            const std::uint8_t count = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 2);
            request.insert(request.end(), {0x9C, static_cast<std::uint8_t>(random()), 0x00,
                                           static_cast<std::uint8_t>(random() % 3), count});
            for (int i = 0; i < count; ++i) {
                request.push_back(static_cast<std::uint8_t>(random()));
            }
        } else {
            // Other functions get a length byte of 0 to 15 followed by exactly that many random
            // bytes.
            const std::uint8_t count = static_cast<std::uint8_t>(random() % 16);
            request.push_back(count);
            for (int i = 0; i < count; ++i) {
                request.push_back(static_cast<std::uint8_t>(random()));
            }
        }
        const Bytes answer = bench.exchange(withCrc(request));
        ASSERT_GE(answer.size(), 5U) << hex(request);
        EXPECT_TRUE(crcMatches(answer)) << hex(request);
        EXPECT_EQ(answer[0], 0x01);
        // Either the function's own answer or its exception form, the function with the top bit
        // set, is accepted.
        EXPECT_TRUE(answer[1] == function || answer[1] == (function | 0x80)) << hex(request);
    }
}
