// The fault switch: each fault changes the answer the way it promises, only for the requests
// it is set for, and the device answers normally again afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "bench.hpp"

using namespace quarn::simulator;
using namespace quarn::simulator::test;

namespace {

const Bytes request = readFrame(0x9CBC, 1);                   // device type
const Bytes normal = withCrc({0x01, 0x03, 0x02, 0x00, 0x52}); // battery

} // namespace

TEST(DeviceFault, EachFaultChangesTheAnswerAsPromised) {
    struct Case {
        Fault fault;
        bool (*holds)(const Bytes& answer);
        const char* promise;
    };
    const Case cases[] = {
        {Fault::NoAnswer, [](const Bytes& a) { return a.empty(); }, "nothing is sent"},
        {Fault::BadCrc,
         [](const Bytes& a) {
             return a.size() == normal.size() &&
                    std::equal(a.begin(), a.end() - 2, normal.begin()) &&
                    a[5] == (normal[5] ^ 0xFF) && a[6] == (normal[6] ^ 0xFF);
         },
         "the same answer with both CRC bytes inverted"},
        {Fault::WrongAddress,
         [](const Bytes& a) {
             return a == withCrc({0x02, 0x03, 0x02, 0x00, 0x52});
         },
         "the answer from address 2 with a CRC that fits it"},
        {Fault::Noise,
         [](const Bytes& a) {
             return a.size() == normal.size() + 3 &&
                    std::equal(normal.begin(), normal.end(), a.begin() + 3) &&
                    std::none_of(a.begin(), a.begin() + 3,
                                 [](std::uint8_t b) { return b == 0x01; });
         },
         "three bytes that are not the address, then the answer"},
        {Fault::Truncated,
         [](const Bytes& a) { return a == Bytes(normal.begin(), normal.begin() + 3); },
         "the first three bytes only"},
        {Fault::Delay, [](const Bytes& a) { return a == normal; }, "the answer, later"},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.device.setFault(FaultSwitch{.fault = c.fault, .count = 1});
        const Bytes faulty = bench.exchange(request);
        EXPECT_TRUE(c.holds(faulty))
            << faultName(c.fault) << ": " << c.promise << "; got " << hex(faulty);
        EXPECT_EQ(bench.exchange(request), normal) << faultName(c.fault) << ": next exchange";
    }
}

TEST(DeviceFault, DelayedAnswerStartsAfterTurnaroundPlusDelay) {
    Bench bench;
    bench.device.setFault(FaultSwitch{.fault = Fault::Delay, .delayMicros = 80'000});
    bench.send(request);
    const std::int64_t requestEnd = bench.now;
    EXPECT_EQ(bench.collect(), normal);
    ASSERT_TRUE(bench.firstByteAt.has_value());
    EXPECT_EQ(*bench.firstByteAt, requestEnd + 1000 + 80'000 + byteMicros57600);
}

TEST(DeviceFault, HangUpDropsTheLineUntilItIsRestored) {
    Bench bench;
    bench.device.setFault(FaultSwitch{.fault = Fault::HangUp, .count = 1});
    EXPECT_TRUE(bench.exchange(request).empty());
    EXPECT_TRUE(bench.device.hungUp());
    EXPECT_TRUE(bench.exchange(request).empty()) << "nothing is heard while the line is down";
    bench.device.restoreLine();
    EXPECT_EQ(bench.exchange(request), normal);
}

TEST(DeviceFault, SkipAndCountChooseTheFaultyAnswers) {
    Bench bench;
    bench.device.setFault(FaultSwitch{.fault = Fault::NoAnswer, .skip = 2, .count = 3});
    std::string pattern;
    for (int i = 0; i < 7; ++i) {
        pattern += bench.exchange(request).empty() ? 'x' : '.';
    }
    EXPECT_EQ(pattern, "..xxx..");

    bench.device.setFault(FaultSwitch{.fault = Fault::NoAnswer, .skip = 1}); // count restarts
    pattern.clear();
    for (int i = 0; i < 4; ++i) {
        pattern += bench.exchange(request).empty() ? 'x' : '.';
    }
    EXPECT_EQ(pattern, ".xxx") << "count 0: every answer after the skipped ones";
}

// A master that sees noise fails at the first byte because it is not the device address,
// never by taking noise for the start of an answer.
TEST(DeviceFault, NoiseNeverLooksLikeTheDeviceAddress) {
    for (std::uint8_t address = 1; address <= 20; ++address) {
        Bench bench(Config{.address = address});
        bench.device.setFault(FaultSwitch{.fault = Fault::Noise, .noiseBytes = 255});
        const Bytes answer = bench.exchange(readFrame(0x9CBC, 1, address));
        ASSERT_EQ(answer.size(), 255U + 7U);
        EXPECT_EQ(std::count(answer.begin(), answer.begin() + 255, address), 0) << int{address};
        EXPECT_EQ(answer[255], address);
    }
}
