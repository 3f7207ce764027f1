// The in-process serial port: found by name, bytes on the wire in virtual time, failures as a
// real port reports them.
#include <gtest/gtest.h>

#include "frames.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn::simulator;
using namespace quarn::simulator::test;
using quarn::test::VirtualTime;
namespace platform = quarn::platform;

namespace {

using Port = SimulatedUart<VirtualTime>;

// The request the tests send; every successful test compares the bytes it reads back against
// `answer` byte for byte.
const Bytes request = readFrame(0x9CBC, 1);                   // device type
const Bytes answer = withCrc({0x01, 0x03, 0x02, 0x00, 0x04}); // solar

// Opens at the line settings the fixture's device answers on; OtherLineSettingsGetNoAnswer shows
// that a port opened at another baud opens but hears nothing.
Port open8N1(std::string_view name) {
    return Port::open(name, platform::baud57600, platform::parityNone, platform::dataBits8,
                      platform::stopBits1);
}

// A device attached as "SIM1" for the duration of a test.
class SimulatedPort : public ::testing::Test {
protected:
    Device device{Config{.type = DeviceType::Solar}, VirtualTime::micros};
    // The attachment makes "SIM1" findable by name for the life of each test, so every test starts
    // with a free line and a fresh device.
    Attachment attachment{"SIM1", device};

    // Reads for up to `micros` of virtual time, one read every `step` µs.
    static Bytes readFor(Port& port, std::int64_t micros, std::int64_t step = 50) {
        Bytes bytes;
        // The loop stops as soon as the port closes, so after a hang-up it returns early with
        // whatever was read; with step 50, 60'000 µs gives up to 1200 reads.
        for (std::int64_t waited = 0; waited < micros && port.isOpen(); waited += step) {
            if (const auto byte = port.read()) {
                bytes.push_back(*byte);
            }
            // Time moves only after the read, so a byte that becomes due at the advance is picked
            // up on the next pass.
            VirtualTime::advance(step);
        }
        return bytes;
    }

    // Writes one byte per pass, `step` µs apart, as the program's link does.
    static void writeFrame(Port& port, const Bytes& frame, std::int64_t step = 50) {
        for (const std::uint8_t byte : frame) {
            // ASSERT_TRUE returns only from this helper, so the calling test goes on after a
            // failed write.
            ASSERT_TRUE(port.write(byte));
            VirtualTime::advance(step);
        }
    }
};

} // namespace

TEST_F(SimulatedPort, OpensLikeASerialPort) {
    struct Case {
        const char* what;
        const char* name;
        std::uint8_t baud, dataBits, stopBits;
        std::uint8_t error;
    };
    // Each case after the first differs from the first row in exactly one field, so the error it
    // reports names that field.
    const Case cases[] = {
        {"unknown name", "COM1", 15, 3, 0, platform::COULD_NOT_OPEN_DEVICE},
        {"baud selector not offered", "SIM1", 1, 3, 0, platform::INVALID_BAUDRATE},
        {"data bits", "SIM1", 15, 4, 0, platform::INVALID_DATA_BITS},
        {"stop bits", "SIM1", 15, 3, 2, platform::INVALID_STOP_BITS},
    };
    for (const Case& c : cases) {
        const Port port = Port::open(c.name, c.baud, platform::parityNone, c.dataBits, c.stopBits);
        EXPECT_FALSE(port.isOpen()) << c.what;
        EXPECT_EQ(port.error, c.error) << c.what;
    }

    Port first = open8N1("SIM1");
    ASSERT_TRUE(first.isOpen());
    EXPECT_EQ(first.error, platform::noError);
    // The second open comes while `first` still holds the line.
    const Port second = open8N1("SIM1");
    EXPECT_FALSE(second.isOpen()) << "a port is opened by one program at a time";
    EXPECT_EQ(second.error, platform::COULD_NOT_OPEN_DEVICE);
    first.close();
    EXPECT_FALSE(first.isOpen());
    EXPECT_TRUE(open8N1("SIM1").isOpen()) << "free again after close";
}

TEST_F(SimulatedPort, BytesTakeTheirTimeOnTheWireBothWays) {
    Port port = open8N1("SIM1");
    ASSERT_TRUE(port.isOpen());
    // All eight request bytes written at once: they leave one after the other.
    for (const std::uint8_t byte : request) {
        // No time passes between writes; the port queues the bytes and sends them one byte time
        // apart.
        ASSERT_TRUE(port.write(byte));
    }
    // Last request byte arrives after 8 byte times, the answer starts 1000 µs later, and its
    // first byte is readable when it has crossed the wire.
    const std::int64_t firstAnswerByte = 8 * 174 + 1000 + 174;
    // One microsecond early, nothing is readable; this pins the boundary exactly.
    VirtualTime::advance(firstAnswerByte - 1);
    EXPECT_FALSE(port.read().has_value());
    VirtualTime::advance(1);
    EXPECT_EQ(port.read(), std::optional<std::uint8_t>(0x01));
    // Only one byte has crossed the wire, so a second read in the same instant must come back
    // empty.
    EXPECT_FALSE(port.read().has_value()) << "the next byte is still on the wire";
    VirtualTime::advance(174);
    EXPECT_EQ(port.read(), std::optional<std::uint8_t>(0x03));
    // The first two answer bytes were already read, so the rest starts at the third byte.
    EXPECT_EQ(readFor(port, 10'000), Bytes(answer.begin() + 2, answer.end()));
    EXPECT_EQ(port.error, platform::noError);
}

TEST_F(SimulatedPort, AnswersARequestWrittenOneBytePerPass) {
    Port port = open8N1("SIM1");
    // One port serves all three passes, so each frame must be answered after the one before it. At
    // 1 µs the writes come faster than a byte time; at 2000 µs they come slower.
    for (const std::int64_t step : {std::int64_t{1}, std::int64_t{100}, std::int64_t{2'000}}) {
        writeFrame(port, request, step);
        // At a step of 2000 µs, 60'000 µs gives 30 reads, and several answer bytes arrive between
        // two reads.
        EXPECT_EQ(readFor(port, 60'000, step), answer) << "pass every " << step << " µs";
    }
}

TEST_F(SimulatedPort, UnreadAnswerBytesWaitInTheReceiveBuffer) {
    Port port = open8N1("SIM1");
    writeFrame(port, request);
    // Nothing is read for 100 ms. The whole answer must still be waiting, none of it dropped.
    VirtualTime::advance(100'000);
    Bytes bytes;
    while (const auto byte = port.read()) {
        bytes.push_back(*byte);
    }
    EXPECT_EQ(bytes, answer);
}

TEST_F(SimulatedPort, HangUpClosesThePortWithReadFailed) {
    // With count 1, the fault is used up on this connection, so the reopened port below gets a
    // normal answer.
    device.setFault(FaultSwitch{.fault = Fault::HangUp, .count = 1});
    Port port = open8N1("SIM1");
    writeFrame(port, request);
    // readFor ends early because the hang-up closes the port.
    EXPECT_TRUE(readFor(port, 60'000).empty());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.error, platform::READ_FAILED);
    EXPECT_FALSE(port.write(0x01));
    EXPECT_FALSE(port.read().has_value());
    EXPECT_EQ(port.error, platform::READ_FAILED) << "a closed port keeps its error";

    // The hang-up closed `port`, so "SIM1" is free to open again.
    Port again = open8N1("SIM1");
    ASSERT_TRUE(again.isOpen()) << "opening the port again plugs the line back in";
    writeFrame(again, request);
    EXPECT_EQ(readFor(again, 60'000), answer);
}

TEST_F(SimulatedPort, WriteAfterAHangUpFailsWithWriteFailed) {
    // Here nothing reads after the hang-up, so the first failing call is a write, and it reports
    // WRITE_FAILED instead of READ_FAILED.
    device.setFault(FaultSwitch{.fault = Fault::HangUp});
    Port port = open8N1("SIM1");
    writeFrame(port, request);
    VirtualTime::advance(10'000);
    EXPECT_FALSE(port.write(0x01));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.error, platform::WRITE_FAILED);
}

TEST_F(SimulatedPort, DetachedDeviceIsAPulledCable) {
    Port port = open8N1("SIM1");
    // Detaching removes the name while `port` is still open.
    detach("SIM1");
    EXPECT_FALSE(port.read().has_value());
    EXPECT_EQ(port.error, platform::READ_FAILED);
    // Once detached, the name is as unknown as "COM1" in OpensLikeASerialPort.
    EXPECT_EQ(open8N1("SIM1").error, platform::COULD_NOT_OPEN_DEVICE);
}

TEST_F(SimulatedPort, OtherLineSettingsGetNoAnswer) {
    Port port =
        Port::open("SIM1", 12, platform::parityNone, platform::dataBits8, platform::stopBits1);
    ASSERT_TRUE(port.isOpen()) << "9600 baud opens";
    writeFrame(port, request);
    EXPECT_TRUE(readFor(port, 60'000).empty());
    // The device heard no request at all, so the silence comes from the line settings and not from
    // the device refusing to answer.
    EXPECT_EQ(device.requestsHeard(), 0U);
}

TEST_F(SimulatedPort, MovedPortKeepsTheLine) {
    Port port = open8N1("SIM1");
    Port moved = std::move(port);
    EXPECT_FALSE(port.isOpen()); // NOLINT(bugprone-use-after-move): moved-from is closed
    ASSERT_TRUE(moved.isOpen());
    writeFrame(moved, request);
    EXPECT_EQ(readFor(moved, 60'000), answer);
    // Move-assigning a default Port has to release the line the moved port held; the open below
    // proves it did.
    moved = Port();
    EXPECT_TRUE(open8N1("SIM1").isOpen()) << "the line was released by the move assignment";
}
