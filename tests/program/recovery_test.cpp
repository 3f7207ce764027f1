// The whole program over the simulated inverter when the line misbehaves: late answers, noise,
// a device that answers every address, spoiled answers during identification, a port that
// fails, and the PC's clock set back or forward. Whatever the program shows is either blank or
// the answer the device gave to that very request.
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "support/program.hpp"

using namespace quarn;
using namespace quarn::test;
using simulator::Fault;
using simulator::FaultSwitch;

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* const deviceTexts[3] = {"Quarn Energy Systems", "QBI-5000 Battery Inverter", nullptr};

class Recovery : public ProgramTest {
protected:
    explicit Recovery(simulator::Config config = {}) : ProgramTest(config) {}

    void SetUp() override {
        ProgramTest::SetUp();
        // Every answer the device sends, by the request frame (function code and data) that
        // it answers: the only values that may ever be shown for that request.
        device.setFrameLog([this](const simulator::FrameEvent& e) {
            if (e.kind == simulator::FrameKind::Request) {
                lastRequest.assign(e.bytes.begin() + 1, e.bytes.end() - 2);
            } else if (e.kind == simulator::FrameKind::Answer && e.bytes.size() > 5 &&
                       e.fault == Fault::None) {
                answers[lastRequest].insert(Bytes(e.bytes.begin() + 3, e.bytes.end() - 2));
            }
        });
    }

    // A held value of a register read must be one the device sent for that register.
    void expectOnlyAnswersToTheirOwnRequests() {
        const std::array<std::uint8_t, 3> textIndices = {0, 1, 3};
        for (std::size_t i = 0; i < 3; ++i) {
            if (text(static_cast<int>(i)).empty()) {
                continue;
            }
            std::array<std::uint16_t, 16> words{};
            device.inverter().read(textIndices[i], words);
            std::string expected;
            for (std::uint16_t w : words) {
                for (const auto c : {static_cast<char>(w >> 8), static_cast<char>(w & 0xFF)}) {
                    if (c == '\0') {
                        goto done;
                    }
                    expected += c;
                }
            }
        done:
            if (text(static_cast<int>(i)) != expected) {
                ++wrongValues;
                ADD_FAILURE() << "text " << i + 1 << " shows \"" << text(static_cast<int>(i))
                              << "\"";
            }
        }
        for (const polling::CacheEntry& e : window->registerCache.entries) {
            if (!e.holdsValue() || e.request.kind() != protocol::RequestType::Read ||
                !(e.response.is(protocol::ResponseType::Value16) ||
                  e.response.is(protocol::ResponseType::Value32))) {
                continue;
            }
            const protocol::RequestData data = protocol::requestData(e.request);
            Bytes frame = {0x03};
            frame.insert(frame.end(), data.bytes.begin(), data.bytes.begin() + data.size);
            const std::size_t words = e.response.is(protocol::ResponseType::Value16) ? 1 : 2;
            Bytes shown;
            for (std::size_t k = 0; k < words; ++k) {
                shown.push_back(static_cast<std::uint8_t>(e.response.words[k] >> 8));
                shown.push_back(static_cast<std::uint8_t>(e.response.words[k] & 0xFF));
            }
            const auto sent = answers.find(frame);
            if (sent == answers.end() || sent->second.count(shown) == 0) {
                ++wrongValues;
                ADD_FAILURE() << "register " << int{e.request.w0} << " holds a value the device "
                              << "never sent for it";
            }
        }
    }

    // Runs for `micros`, checking what is held every 10 ms.
    void runChecking(std::int64_t micros) {
        for (std::int64_t t = 0; t < micros && wrongValues == 0; t += 10'000) {
            runFor(10'000);
            expectOnlyAnswersToTheirOwnRequests();
        }
    }

    // Connect with the address typed and the search on or off; the virtual time until the
    // three texts are shown, or -1.
    std::int64_t connectAndTime(const char* address, bool search, std::int64_t limit) {
        panel().autoButton->value(search ? 1 : 0);
        panel().addressInput->value(address);
        const std::int64_t from = VirtualTime::micros;
        connect();
        if (!runUntil([this] { return identified(); }, limit)) {
            return -1;
        }
        return VirtualTime::micros - from;
    }

    void recordAddresses() {
        device.setFrameLog([this](const simulator::FrameEvent& e) {
            if ((e.kind == simulator::FrameKind::Request ||
                 e.kind == simulator::FrameKind::OtherAddress) &&
                !e.bytes.empty()) {
                asked.push_back(e.bytes[0]);
            }
        });
    }

    Bytes lastRequest;
    std::map<Bytes, std::set<Bytes>> answers;
    std::vector<int> asked;
    int wrongValues = 0;
};

class LateDevice : public Recovery, public ::testing::WithParamInterface<std::tuple<int, bool>> {
protected:
    LateDevice()
        : Recovery(simulator::Config{.turnaroundMicros =
                                         std::int64_t{std::get<0>(GetParam())} * 1000}) {}
};

// An answer 40 ms after the request is in time; later ones never are, and neither they nor
// anything after them is ever taken for another request's answer, with the search on or off.
TEST_P(LateDevice, ShowsOnlyBlanksAndItsOwnValues) {
    const auto [lateMillis, search] = GetParam();
    panel().autoButton->value(search ? 1 : 0);
    panel().addressInput->value("1");
    connect();
    runChecking(4'000'000);
    EXPECT_EQ(wrongValues, 0);
    if (lateMillis <= 40) {
        EXPECT_TRUE(identified());
        EXPECT_EQ(text(0), deviceTexts[0]);
        EXPECT_EQ(text(1), deviceTexts[1]);
        EXPECT_GT(device.requestsHeard(), 20u);
    } else {
        EXPECT_FALSE(identified());
        EXPECT_EQ(text(0), "");
    }
    if (!search) {
        EXPECT_EQ(connection().scheduler.address, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Millis, LateDevice,
                         ::testing::Combine(::testing::Values(40, 55, 60, 100, 250),
                                            ::testing::Bool()));

class NoisyLine : public Recovery {};

TEST_F(NoisyLine, NoiseAtConnectIsDroppedAndMovesNoAddress) {
    for (const std::size_t burst : {1, 20, 200}) {
        SCOPED_TRACE(burst);
        recordAddresses();
        asked.clear();
        device.sendNoise(burst, VirtualTime::micros);
        const std::int64_t took = connectAndTime("00", true, 3'000'000);
        ASSERT_GE(took, 0);
        EXPECT_EQ(connection().scheduler.address, 1);
        ASSERT_GE(asked.size(), 2u);
        EXPECT_EQ(asked[0], 0);
        EXPECT_EQ(asked[1], 1);
        std::printf("noise burst of %zu bytes at Connect, device at 1: texts after %.1f ms\n",
                    burst, static_cast<double>(took) / 1000);
        disconnect();
        runFor(100'000);
    }
}

class SearchCase : public Recovery {
protected:
    explicit SearchCase(simulator::Config config) : Recovery(config) {}
};

class DeviceAt7 : public SearchCase {
protected:
    DeviceAt7() : SearchCase(simulator::Config{.address = 7}) {}
};

TEST_F(DeviceAt7, SearchAsksEachAddressOnceUpToTheDevice) {
    recordAddresses();
    const std::int64_t took = connectAndTime("00", true, 3'000'000);
    ASSERT_GE(took, 0);
    EXPECT_EQ(connection().scheduler.address, 7);
    const std::vector<int> first(asked.begin(), asked.begin() + 8);
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    std::printf("device at 7, search from 0: texts after %.1f ms\n",
                static_cast<double>(took) / 1000);
}

TEST_F(DeviceAt7, AnsweringEveryAddressWithItsOwnIsFoundAfterOneAttemptPerAddress) {
    device.setFault(FaultSwitch{.fault = Fault::AnyAddress});
    recordAddresses();
    const std::int64_t took = connectAndTime("00", true, 3'000'000);
    ASSERT_GE(took, 0);
    EXPECT_EQ(connection().scheduler.address, 7);
    const std::vector<int> first(asked.begin(), asked.begin() + 8);
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(text(0), deviceTexts[0]);
    std::printf("device at 7 answering every address, search from 0: texts after %.1f ms\n",
                static_cast<double>(took) / 1000);
}

TEST_F(Recovery, DeviceAtOneIsFoundFromZero) {
    const std::int64_t took = connectAndTime("00", true, 3'000'000);
    ASSERT_GE(took, 0);
    EXPECT_EQ(connection().scheduler.address, 1);
    std::printf("device at 1, search from 0: texts after %.1f ms\n",
                static_cast<double>(took) / 1000);
    const std::int64_t direct = [&] {
        disconnect();
        runFor(100'000);
        return connectAndTime("1", false, 3'000'000);
    }();
    std::printf("device at 1, asked at 1: texts after %.1f ms\n",
                static_cast<double>(direct) / 1000);
}

// A bad CRC in any identification step is an answer from something at that address: the
// search stays there and the step is asked again.
TEST_F(Recovery, BadCrcInEachIdentificationStep) {
    for (std::uint32_t step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        device.setFault(FaultSwitch{.fault = Fault::BadCrc, .skip = step - 1, .count = 1});
        recordAddresses();
        asked.clear();
        const std::int64_t took = connectAndTime("1", true, 500'000);
        ASSERT_GE(took, 0);
        EXPECT_EQ(connection().scheduler.address, 1);
        EXPECT_EQ(text(0), deviceTexts[0]);
        EXPECT_EQ(text(1), deviceTexts[1]);
        ASSERT_GE(asked.size(), 4u);
        EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 4),
                  (std::vector<int>{1, 1, 1, 1}))
            << "no other address is asked";
        expectOnlyAnswersToTheirOwnRequests();
        disconnect();
        runFor(100'000);
        device.setFault(FaultSwitch{});
    }
}

TEST_F(Recovery, PortFailureInStepOneKeepsTheAddress) {
    device.setFault(FaultSwitch{.fault = Fault::HangUp, .count = 1});
    connectAndTime("1", true, 500'000);
    EXPECT_TRUE(status() == "READ_FAILED" || status() == "WRITE_FAILED") << status();
    EXPECT_EQ(connection().scheduler.address, 1);
    EXPECT_STREQ(panel().addressInput->value(), "1");
    // Connect again starts at the same address and finds the device there at once.
    recordAddresses();
    const std::int64_t took = connectAndTime(panel().addressInput->value(), true, 1'000'000);
    ASSERT_GE(took, 0);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], 1);
}

// Setting the PC's clock back or forward by an hour changes nothing but the dates: polling,
// the cache's periods and every timer run on the monotonic clock.
TEST_F(Recovery, WallClockSteppedBackAndForwardAnHour) {
    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return allEntriesHoldValues(); }, 5'000'000));
    runFor(1'000'000);
    const auto requestsIn = [this](std::int64_t micros) {
        const std::uint32_t before = device.requestsHeard();
        for (std::int64_t t = 0; t < micros; t += 10'000) {
            runFor(10'000);
            EXPECT_TRUE(allEntriesHoldValues()) << "a value was dropped";
        }
        return device.requestsHeard() - before;
    };
    const std::uint32_t steady = requestsIn(4'000'000);
    for (const std::int64_t step : {std::int64_t{-3'600'000'000}, std::int64_t{7'200'000'000}}) {
        SCOPED_TRACE(step);
        VirtualTime::stepWallClock(step);
        const std::uint32_t after = requestsIn(4'000'000);
        EXPECT_GE(after + 2, steady) << "polling goes on at the same rate";
        EXPECT_LE(after, steady + 2);
        EXPECT_GT(after, 10u);
        EXPECT_EQ(window->values->wallMicros, VirtualTime::wallNow() / 1000 - passMicros)
            << "file names and the error log take the wall clock";
        EXPECT_EQ(status(), "CONNECTED");
    }
    VirtualTime::stepWallClock(-3'600'000'000);
    EXPECT_EQ(VirtualTime::wallOffsetMicros, 0);
    expectOnlyAnswersToTheirOwnRequests();
}

} // namespace
