/*
 * Checks RequestEncoder output two ways: as whole frames, where the Wire helper from wire.hpp
 * sends a Request and returns its bytes with device address and CRC, and as the token stream the
 * encoder yields one call at a time. frameCases holds expected frames for device 1 with CRCs
 * worked out apart from the code under test, and crcOf tests crc16Update on its own against a
 * known check value. Further tests cover the read data for every index, writes that may not be
 * sent, the empty request, and a request that changes mid-encoding.
 */
#include <gtest/gtest.h>

#include "protocol/crc.hpp"
#include "protocol/register_map.hpp"
#include "wire.hpp"

using namespace quarn::protocol;
using namespace quarn::protocol::test;

namespace {

// Folds the bytes one at a time through crc16Update, starting from crcStart.
std::uint16_t crcOf(const Bytes& bytes) {
    std::uint16_t crc = crcStart;
    for (const auto b : bytes) {
        crc = crc16Update(crc, b);
    }
    return crc;
}

TEST(Crc16, MatchesPublishedCheckValue) {
    const Bytes ascii{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0x4B37 is the CRC-16/MODBUS check value for the nine digits.
    EXPECT_EQ(crcOf(ascii), 0x4B37);
    EXPECT_EQ(referenceCrc(ascii), 0x4B37);
    // The textbook Modbus request "read one register at 0 from device 1" ends 0x84, 0x0A.
    EXPECT_EQ(withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}),
              (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
}

// Every request kind, byte for byte as it goes on the wire to device 1 (CRC included, computed
// independently of the code under test).
struct FrameCase {
    const char* name;
    Request request;
    Bytes wire;
};

// Frames run address, function code, data, then the CRC low byte first. Read data is register
// address and quantity, each high byte first: index 0 at 40004 gives 0x9C44 and 16 registers,
// 0x0010. Write data adds a byte count of 2 and the value. Command3F has a byte count of 13: its
// four words high byte first, then five zeros; w0 is sign and magnitude, so 0x8C80 is minus 3200,
// and any magnitude above 3200 becomes 0x0C81 with sign and other words cleared. Command44 sends 0
// for anything above 100.
const FrameCase frameCases[] = {
    {"Read index 0 (Text32, 16 registers)",
     Request(RequestType::Read, 0),
     {0x01, 0x03, 0x9C, 0x44, 0x00, 0x10, 0x2A, 0x43}},
    {"Read index 24 (UInt32)",
     Request(RequestType::Read, 24),
     {0x01, 0x03, 0x9C, 0x9E, 0x00, 0x02, 0x8B, 0xB5}},
    {"Read index 9 (ScaleFactor)",
     Request(RequestType::Read, 9),
     {0x01, 0x03, 0x9C, 0x8C, 0x00, 0x01, 0x6B, 0xB1}},
    {"Read of write-only index 114 sends address 0, quantity 0",
     Request(RequestType::Read, 114),
     {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x45, 0xCA}},
    {"Read of index 200 (no register)",
     Request(RequestType::Read, 200),
     {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x45, 0xCA}},
    {"Read takes the index from the low byte of w0",
     Request(RequestType::Read, 0x0118),
     {0x01, 0x03, 0x9C, 0x9E, 0x00, 0x02, 0x8B, 0xB5}},
    {"Write 0x1234 to index 4",
     Request(RequestType::Write, 0x1234'0004),
     {0x01, 0x10, 0x9C, 0x84, 0x00, 0x01, 0x02, 0x12, 0x34, 0xE9, 0x6A}},
    {"ReadFactoryValues",
     Request(RequestType::ReadFactoryValues, 0),
     {0x01, 0x31, 0x01, 0x01, 0x90, 0x47}},
    {"Read33", Request(RequestType::Read33, 0), {0x01, 0x33, 0x01, 0x01, 0x31, 0x87}},
    {"ReadOperatingData3e",
     Request(RequestType::ReadOperatingData3e, 0),
     {0x01, 0x3E, 0x01, 0x01, 0xA0, 0x44}},
    {"Command34", Request(RequestType::Command34, 0), {0x01, 0x34, 0x01, 0x01, 0x80, 0x46}},
    {"Command35", Request(RequestType::Command35, 0), {0x01, 0x35, 0x01, 0x01, 0xD1, 0x86}},
    {"Command36", Request(RequestType::Command36, 0), {0x01, 0x36, 0x01, 0x01, 0x21, 0x86}},
    {"Command37", Request(RequestType::Command37, 0), {0x01, 0x37, 0x01, 0x01, 0x70, 0x46}},
    {"Command39", Request(RequestType::Command39, 0), {0x01, 0x39, 0x01, 0x01, 0x11, 0x85}},
    {"ReadError", Request(RequestType::ReadError, 0), {0x01, 0x40, 0x01, 0x01, 0xC0, 0x5C}},
    {"Command38 value 0x1234",
     Request(RequestType::Command38, 0x1234),
     {0x01, 0x38, 0x02, 0x12, 0x34, 0xB8, 0x17}},
    {"Command3B sends the low byte of w0",
     Request(RequestType::Command3B, 0x12AB),
     {0x01, 0x3B, 0x01, 0xAB, 0x30, 0x3A}},
    {"Command3F negative 3200 sends all four words",
     Request(RequestType::Command3F, 0x0506'0304'0102'8C80),
     {0x01, 0x3F, 0x0D, 0x8C, 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x05, 0x9D}},
    {"Command3F at 3200 is not clamped",
     Request(RequestType::Command3F, 0x0001'0C80),
     {0x01, 0x3F, 0x0D, 0x0C, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x4E, 0xCA}},
    {"Command3F magnitude 32767 is clamped to 3201, other words dropped",
     Request(RequestType::Command3F, 0x0506'0304'0102'FFFF),
     {0x01, 0x3F, 0x0D, 0x0C, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0xE2, 0xCC}},
    {"Command3F 3201 is clamped",
     Request(RequestType::Command3F, 0x0001'0C81),
     {0x01, 0x3F, 0x0D, 0x0C, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0xE2, 0xCC}},
    {"Command3F negative 3201 is clamped without its sign",
     Request(RequestType::Command3F, 0x0001'8C81),
     {0x01, 0x3F, 0x0D, 0x0C, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0xE2, 0xCC}},
    {"Command44 100 %", Request(RequestType::Command44, 100), {0x01, 0x44, 0x01, 0x64, 0x41, 0xB6}},
    {"Command44 101 % sends 0",
     Request(RequestType::Command44, 101),
     {0x01, 0x44, 0x01, 0x00, 0x40, 0x5D}},
    {"Command44 0x0132 is out of range, not 0x32",
     Request(RequestType::Command44, 0x0132),
     {0x01, 0x44, 0x01, 0x00, 0x40, 0x5D}},
};

TEST(RequestEncoder, EveryRequestKindGoesOnTheWireByteForByte) {
    for (const auto& c : frameCases) {
        Wire wire;
        EXPECT_EQ(wire.send(c.request), c.wire) << c.name;
        // After each frame the wire's codec must be back in AwaitAddress.
        EXPECT_EQ(wire.codec.state, CodecState::AwaitAddress) << c.name;
    }
}

TEST(RequestEncoder, DeviceAddressLeadsTheFrameAndIsCoveredByTheCrc) {
    Wire wire;
    // 0xF7 replaces 1 as the first byte and, being covered by the CRC, changes both CRC bytes.
    wire.address = 0xF7;
    EXPECT_EQ(wire.send(Request(RequestType::Read, 4)),
              (Bytes{0xF7, 0x03, 0x9C, 0x84, 0x00, 0x01, 0xFE, 0xE5}));
}

TEST(RequestEncoder, TokensStartWithStartAndFinishWithEnd) {
    for (const auto& c : frameCases) {
        RequestEncoder encoder;
        std::vector<EncoderStep> steps;
        // The cap of 32 calls ends the loop if the encoder never finishes; the longest frame here,
        // Command3F, needs 17 tokens.
        for (int i = 0; i < 32 && !encoder.finished; ++i) {
            steps.push_back(encoder.next(c.request));
        }
        ASSERT_GE(steps.size(), 4U) << c.name;
        EXPECT_EQ(steps.front().token, Token::start()) << c.name;
        EXPECT_EQ(steps[1].token, Token::function(functionCode(c.request.kind()))) << c.name;
        EXPECT_EQ(steps.back().token, Token::end()) << c.name;
        EXPECT_TRUE(steps.back().finished) << c.name;
        // Frame = address, function, data, two CRC bytes: one data token per data byte.
        EXPECT_EQ(steps.size() - 3, c.wire.size() - 4) << c.name;
        for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
            EXPECT_FALSE(steps[i].finished) << c.name << " token " << i;
        }
        // Finished stays finished until reset; reset starts the request again.
        EXPECT_EQ(encoder.next(c.request).token, Token::none()) << c.name;
        encoder.reset();
        EXPECT_EQ(encoder.next(c.request).token, Token::start()) << c.name;
    }
}

TEST(RequestEncoder, ReadQuantityFollowsTheValueKindForEveryReadableIndex) {
    for (unsigned i = 0; i < 256; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        const RequestData data = requestData(Request(RequestType::Read, index));
        // Every Read yields four data bytes, even for an index that cannot be read.
        ASSERT_EQ(data.size, 4) << i;
        // Data holds the address, then the quantity, each high byte first.
        const unsigned address = data.bytes[0] << 8 | data.bytes[1];
        const unsigned quantity = data.bytes[2] << 8 | data.bytes[3];
        if (isReadable(index)) {
            EXPECT_EQ(address, registerAddress(index)) << i;
            EXPECT_EQ(quantity, readQuantity(index)) << i;
            EXPECT_GE(quantity, 1U) << i;
        } else {
            // An index that may not be read goes out as address 0 and quantity 0, matching the
            // frameCases entries for 114 and 200.
            EXPECT_EQ(address, 0U) << i;
            EXPECT_EQ(quantity, 0U) << i;
        }
    }
}

TEST(RequestEncoder, WriteOfAnIndexThatMayNotBeWrittenIsNeverEncoded) {
    // Read-only (5), write-never (154), and indices past the map (185, 255): not even a frame
    // to address 0x0000, which is a valid frame that could change a device register.
    for (const std::uint8_t index :
         {std::uint8_t{5}, std::uint8_t{154}, std::uint8_t{185}, std::uint8_t{255}}) {
        // The value 7 sits above the index, as in any Write payload.
        const Request write(RequestType::Write, std::uint64_t{0x0007'0000} | index);
        EXPECT_FALSE(isSendable(write)) << int{index};
        EXPECT_EQ(requestData(write).size, 0) << int{index};
        RequestEncoder encoder;
        // One call suffices: the encoder yields no token and reports finished at once.
        const EncoderStep s = encoder.next(write);
        EXPECT_EQ(s.token, Token::none()) << int{index};
        EXPECT_TRUE(s.finished) << int{index};
        Wire wire;
        EXPECT_TRUE(wire.send(write).empty()) << int{index};
    }
    // Index 4 may be written, and the read-only index 5 may still be read.
    EXPECT_TRUE(isSendable(Request(RequestType::Write, 0x0007'0004)));
    EXPECT_TRUE(isSendable(Request(RequestType::Read, 5)));
    EXPECT_FALSE(isSendable(Request::empty()));
}

TEST(RequestEncoder, NothingToSendForTheEmptyRequest) {
    RequestEncoder encoder;
    const EncoderStep s = encoder.next(Request::empty());
    EXPECT_EQ(s.token, Token::none());
    EXPECT_TRUE(s.finished);
    Request bogus;
    // A type value outside the known types gives no token, like the empty request.
    bogus.type = 200;
    encoder.reset();
    EXPECT_EQ(encoder.next(bogus).token, Token::none());
}

TEST(RequestEncoder, RequestThatShrinksMidwayStillEndsWithEnd) {
    // The encoder reads the slot on every call; if the request there changes to a shorter one,
    // it must not run past that request's data.
    RequestEncoder encoder;
    // Command3F has the longest frame; ten calls take the encoder past start and function well
    // into its data.
    const Request longOne(RequestType::Command3F, 0);
    for (int i = 0; i < 10; ++i) {
        encoder.next(longOne);
    }
    // Command34 has only two data bytes, which ten calls have already passed, so the next token
    // must be end.
    const EncoderStep s = encoder.next(Request(RequestType::Command34, 0));
    EXPECT_EQ(s.token, Token::end());
    EXPECT_TRUE(s.finished);
}

} // namespace
