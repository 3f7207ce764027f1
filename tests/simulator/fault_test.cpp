// The fault switch: each fault changes the answer the way it promises, only for the requests
// it is set for, and the device answers normally again afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench.hpp"
#include "protocol/register_map.hpp"

using namespace quarn::simulator;
using namespace quarn::simulator::test;

namespace {

const Bytes request = readFrame(0x9CBC, 1);                   // device type
const Bytes normal = withCrc({0x01, 0x03, 0x02, 0x00, 0x52}); // battery

} // namespace

// Each case gets a fresh Bench with count 1, so only the first exchange carries the fault. The
// second exchange must equal `normal` again, which shows the switch is used up. `holds` checks the
// faulty answer against the promise, and `hex` prints what actually came back.
TEST(DeviceFault, EachFaultChangesTheAnswerAsPromised) {
    struct Case {
        Fault fault;
        // A plain function pointer is enough because none of the lambdas capture anything; they
        // reach `normal` at namespace scope.
        bool (*holds)(const Bytes& answer);
        const char* promise;
    };
    const Case cases[] = {
        {Fault::NoAnswer, [](const Bytes& a) { return a.empty(); }, "nothing is sent"},
        {Fault::BadCrc,
         [](const Bytes& a) {
             // In the 7-byte answer, indices 0 to 4 must match unchanged. Indices 5 and 6 are the
             // two CRC bytes, and each must be the normal byte XOR 0xFF.
             return a.size() == normal.size() &&
                    std::equal(a.begin(), a.end() - 2, normal.begin()) &&
                    a[5] == (normal[5] ^ 0xFF) && a[6] == (normal[6] ^ 0xFF);
         },
         "the same answer with both CRC bytes inverted"},
        {Fault::WrongAddress,
         [](const Bytes& a) {
             // `withCrc` recomputes the CRC for address 2. The frame therefore passes a CRC check
             // and can only be rejected by its address.
             return a == withCrc({0x02, 0x03, 0x02, 0x00, 0x52});
         },
         "the answer from address 2 with a CRC that fits it"},
        {Fault::Noise,
         [](const Bytes& a) {
             // The answer grows from 7 to 10 bytes: three leading bytes, then the unchanged answer
             // at offset 3. None of the leading bytes may be 0x01, the device's address.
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
        // setFault takes effect from the next exchange, so the faulty answer is the one collected
        // just below.
        bench.device.setFault(FaultSwitch{.fault = c.fault, .count = 1});
        const Bytes faulty = bench.exchange(request);
        EXPECT_TRUE(c.holds(faulty))
            << faultName(c.fault) << ": " << c.promise << "; got " << hex(faulty);
        EXPECT_EQ(bench.exchange(request), normal) << faultName(c.fault) << ": next exchange";
    }
}

// The expected time of the first byte is the end of the request plus 1000, plus the configured
// delay of 80'000, plus byteMicros57600. For example, a request ending at time T gives T + 81'000
// + byteMicros57600.
TEST(DeviceFault, DelayedAnswerStartsAfterTurnaroundPlusDelay) {
    Bench bench;
    bench.device.setFault(FaultSwitch{.fault = Fault::Delay, .delayMicros = 80'000});
    // `send` and `collect` are used instead of `exchange` so that `now` can be read between the
    // end of the request and the start of the answer.
    bench.send(request);
    const std::int64_t requestEnd = bench.now;
    EXPECT_EQ(bench.collect(), normal);
    ASSERT_TRUE(bench.firstByteAt.has_value());
    EXPECT_EQ(*bench.firstByteAt, requestEnd + 1000 + 80'000 + byteMicros57600);
}

// HangUp is the one fault whose effect outlives its count. After the single faulty exchange the
// line stays down, and every exchange is silent until restoreLine is called.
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
    // With skip 2 and count 3 over seven exchanges, exchanges 1 and 2 are normal, 3 to 5 get no
    // answer, and 6 and 7 are normal again, giving "..xxx..".
    bench.device.setFault(FaultSwitch{.fault = Fault::NoAnswer, .skip = 2, .count = 3});
    std::string pattern;
    for (int i = 0; i < 7; ++i) {
        pattern += bench.exchange(request).empty() ? 'x' : '.';
    }
    EXPECT_EQ(pattern, "..xxx..");

    // A new setFault restarts the counting. Skip 1 with count left at 0 means no limit, so four
    // exchanges give ".xxx".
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
    // Each address from 1 to 20 is tried so that a noise byte matching any of those addresses
    // would show up.
    for (std::uint8_t address = 1; address <= 20; ++address) {
        Bench bench(Config{.address = address});
        bench.device.setFault(FaultSwitch{.fault = Fault::Noise, .noiseBytes = 255});
        const Bytes answer = bench.exchange(readFrame(0x9CBC, 1, address));
        // 255 noise bytes come first, then the 7-byte answer.
        ASSERT_EQ(answer.size(), 255U + 7U);
        // `count` returns a signed count of matches among the 255 noise bytes only. Byte 255 is
        // the first byte of the real answer and must be the address.
        EXPECT_EQ(std::count(answer.begin(), answer.begin() + 255, address), 0) << int{address};
        EXPECT_EQ(answer[255], address);
    }
}

// Noise on the line: a single flipped bit, which the CRC always gives away. Over many answers
// every byte of the frame is hit, the address and the CRC included.
TEST(DeviceFault, CorruptedAnswerDiffersInOneBitAnywhereInTheFrame) {
    // Corrupted is set without a count, so every one of the 200 answers is faulty.
    Bench bench;
    bench.device.setFault(FaultSwitch{.fault = Fault::Corrupted});
    std::vector<bool> hit(normal.size(), false);
    // 200 answers give the random choice of bit enough tries to reach all seven byte positions;
    // `hit` records which positions were ever changed.
    for (int i = 0; i < 200; ++i) {
        const Bytes answer = bench.exchange(request);
        ASSERT_EQ(answer.size(), normal.size());
        int flippedBits = 0;
        for (std::size_t k = 0; k < answer.size(); ++k) {
            const auto difference = static_cast<unsigned>(answer[k] ^ normal[k]);
            // Summing the set bits of each XOR across the whole frame gives the total number of
            // flipped bits, which must be exactly 1.
            flippedBits += __builtin_popcount(difference);
            hit[k] = hit[k] || difference != 0;
        }
        EXPECT_EQ(flippedBits, 1) << hex(answer);
        // `crcMatches` uses the tests' own bitwise CRC, so a single flipped bit anywhere, CRC
        // bytes included, must fail it.
        EXPECT_FALSE(crcMatches(answer)) << hex(answer);
    }
    EXPECT_EQ(std::count(hit.begin(), hit.end(), true), static_cast<long>(normal.size()));
}

TEST(DeviceFault, RateGivesTheFaultToAboutOneRequestInN) {
    // Runs 1000 exchanges on a fresh Bench and marks each silent answer with 'x'. It also checks
    // that faultsInjected equals the number of 'x', so the counter and the answers agree.
    const auto pattern = [](FaultSwitch fault) {
        Bench bench;
        bench.device.setFault(fault);
        std::string faulty;
        for (int i = 0; i < 1000; ++i) {
            faulty += bench.exchange(request).empty() ? 'x' : '.';
        }
        EXPECT_EQ(bench.device.faultsInjected(),
                  static_cast<std::uint32_t>(std::count(faulty.begin(), faulty.end(), 'x')));
        return faulty;
    };
    const std::string oneInTen = pattern({.fault = Fault::NoAnswer, .oneIn = 10, .seed = 7});
    const auto faults = std::count(oneInTen.begin(), oneInTen.end(), 'x');
    // At one in ten over 1000 requests about 100 faults are expected; the test accepts anything
    // from 61 to 139.
    EXPECT_GT(faults, 60);
    EXPECT_LT(faults, 140);
    EXPECT_EQ(oneInTen.find("xxxxx"), std::string::npos) << "spread, not in runs";
    EXPECT_EQ(pattern({.fault = Fault::NoAnswer, .oneIn = 10, .seed = 7}), oneInTen)
        << "the same seed repeats the run";
    // Seed 8 must differ from seed 7, so the seed actually drives the choice.
    EXPECT_NE(pattern({.fault = Fault::NoAnswer, .oneIn = 10, .seed = 8}), oneInTen);

    const std::string limited =
        pattern({.fault = Fault::NoAnswer, .skip = 100, .count = 5, .oneIn = 10, .seed = 7});
    // Skip and count still apply on top of the rate: skip 100 with count 5 gives exactly five
    // faults.
    EXPECT_EQ(std::count(limited.begin(), limited.end(), 'x'), 5);
    // If no 'x' were found, `find` would return npos, which also passes this check. The count
    // check above rules that case out.
    EXPECT_GE(limited.find('x'), 100U) << "none among the skipped requests";
}

TEST(DeviceFault, LogTellsWhichAnswersCarryAFault) {
    Bench bench;
    std::vector<Fault> answers;
    // The callback records the fault of each Answer event and ignores every other kind.
    bench.device.setFrameLog([&](const FrameEvent& e) {
        if (e.kind == FrameKind::Answer) {
            answers.push_back(e.fault);
        }
    });
    // With skip 1 and count 1, only the second of the three answers carries Corrupted; the first
    // and third log Fault::None.
    bench.device.setFault(FaultSwitch{.fault = Fault::Corrupted, .skip = 1, .count = 1});
    for (int i = 0; i < 3; ++i) {
        bench.exchange(request);
    }
    EXPECT_EQ(answers, (std::vector<Fault>{Fault::None, Fault::Corrupted, Fault::None}));
    EXPECT_EQ(faultName(Fault::Corrupted), "corrupt");
    EXPECT_EQ(faultByName("corrupt"), Fault::Corrupted);
}

// Only the requests for the chosen register count and get the fault; the others in between
// are answered as if no fault were set.
TEST(DeviceFault, OnlyRegisterNarrowsTheFaultToOneRegister) {
    const Bytes phaseA = readFrame(0x9C90, 1); // index 10
    const Bytes phaseB = readFrame(0x9C91, 1); // index 11
    const std::uint16_t pmax = quarn::protocol::registerAddress(39);
    const Bytes pmaxWrite = writeFrame(pmax, 40000);
    const Bytes pmaxRead = readFrame(pmax, 1);
    Bench bench;
    // Only requests touching register index 10 (phaseA) advance skip and count. The phaseA
    // requests are the 1st, 4th, 7th and 8th frames. The first is skipped, the 4th and 7th are
    // faulted, and the 8th is normal because count is used up, giving "...x..x..".
    bench.device.setFault(
        FaultSwitch{.fault = Fault::NoAnswer, .skip = 1, .count = 2, .onlyRegister = 10});
    std::string pattern;
    for (const Bytes* frame :
         {&phaseA, &phaseB, &request, &phaseA, &pmaxWrite, &phaseB, &phaseA, &phaseA, &phaseB}) {
        pattern += bench.exchange(*frame).empty() ? 'x' : '.';
    }
    EXPECT_EQ(pattern, "...x..x..");
    EXPECT_EQ(bench.device.faultsInjected(), 2u);

    // Writes of the register count as well as reads.
    bench.device.setFault(FaultSwitch{.fault = Fault::NoAnswer, .onlyRegister = 39});
    pattern.clear();
    for (const Bytes* frame : {&phaseA, &pmaxWrite, &request, &pmaxRead}) {
        pattern += bench.exchange(*frame).empty() ? 'x' : '.';
    }
    // With onlyRegister 39 and no skip or count, both the write and the read of pmax go silent,
    // while the other frames are answered normally.
    EXPECT_EQ(pattern, ".x.x");
}

// A device that acknowledges a write for the register after the one written: the write is
// carried out, the acknowledgement names the next address with a CRC that fits it, and read
// answers are not changed.
TEST(DeviceFault, EchoNextRegisterChangesOnlyTheWriteAcknowledgement) {
    const std::uint16_t pmax = quarn::protocol::registerAddress(39);
    // The cast keeps the sum in 16 bits, matching the address field of the frame.
    const auto next = static_cast<std::uint16_t>(pmax + 1);
    Bench bench;
    bench.device.setFault(FaultSwitch{.fault = Fault::EchoNextRegister});
    // The expected acknowledgement has function 0x10, the next register's address in high-then-low
    // bytes and quantity 1. Its CRC is recomputed by withCrc, so the frame is valid apart from the
    // address it names.
    EXPECT_EQ(bench.exchange(writeFrame(pmax, 40000)),
              withCrc({0x01, 0x10, static_cast<std::uint8_t>(next >> 8),
                       static_cast<std::uint8_t>(next & 0xFF), 0x00, 0x01}));
    // Reading pmax back gives the written value, which shows the write went to pmax and not to the
    // echoed address.
    EXPECT_EQ(bench.read16(pmax), 40000);
    // The fault is still set here without a count, yet a read is answered normally.
    EXPECT_EQ(bench.exchange(request), normal);
    EXPECT_EQ(faultName(Fault::EchoNextRegister), "echo-next");
    EXPECT_EQ(faultByName("echo-next"), Fault::EchoNextRegister);
}
