// The line's record against the simulated inverter's own frame log: every request the link
// sent is recorded once, in order and byte for byte, with the outcome that the device's fault
// gives it, and the counters add up to what the device says it did.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/uart.hpp"
#include "polling/line_log.hpp"
#include "polling/scheduler.hpp"
#include "protocol/register_map.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using polling::Asker;
using polling::LineLog;
using polling::Phase;
using protocol::ExchangeOutcome;
using quarn::protocol::Request;
using quarn::test::VirtualTime;
using simulator::Fault;
using simulator::FaultSwitch;
using simulator::FrameKind;
using Port = simulator::SimulatedUart<VirtualTime>;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A request frame the device heard, and what it did about it.
struct Heard {
    // The frame exactly as the device received it, compared byte for byte with the request in the
    // line's record.
    Bytes request;
    FrameKind kind = FrameKind::Request;
    // Set by an Answer event that follows; it stays false when the device kept silent or hung up.
    bool answered = false;
    // Taken from the answer's event, or set to HangUp or NoAnswer by a HangUp or Silent event, so
    // fits can tell why no answer came.
    Fault fault = Fault::None;
    std::size_t answerLength = 0;
    std::int64_t answerTime = 0;
};

// The fixture links a simulated device, a simulated UART on virtual time and a Scheduler whose
// link reports to the LineLog, while the device's own frame log fills `heard`, so the two accounts
// can be compared entry by entry.
class LineRecord : public ::testing::Test {
protected:
    // The attachment is built on the device, so it is reset before that device is replaced; the
    // scheduler is rebuilt as well, with an error callback that copies port.error into shownError.
    void open(simulator::Config config) {
        port.close();
        attachment.reset();
        device = std::make_unique<simulator::Device>(config, VirtualTime::micros);
        attachment = std::make_unique<simulator::Attachment>("SIM1", *device);
        scheduler = std::make_unique<polling::Scheduler>(
            &port, [this] { shownError = port.error; }, 1);
        // One LineLog is both the scheduler's line and the link's observer, so every exchange
        // record ends up in `line`.
        scheduler->line = &line;
        scheduler->link.observer = &line;
        // Only Request, OtherAddress and BadCrc frames open a Heard entry; Answer, HangUp and
        // Silent events amend the latest entry, and Incomplete and Unheard frames are not counted
        // as heard at all.
        device->setFrameLog([this](const simulator::FrameEvent& e) {
            switch (e.kind) {
            case FrameKind::Request:
            case FrameKind::OtherAddress:
            case FrameKind::BadCrc:
                heard.push_back({Bytes(e.bytes.begin(), e.bytes.end()), e.kind});
                break;
            case FrameKind::Answer:
                // An answer event with no entry before it is ignored instead of touching an empty
                // vector.
                if (!heard.empty()) {
                    heard.back().answered = true;
                    heard.back().fault = e.fault;
                    heard.back().answerLength = e.bytes.size();
                    heard.back().answerTime = e.time;
                }
                break;
            case FrameKind::HangUp:
            case FrameKind::Silent:
                if (!heard.empty()) {
                    heard.back().fault =
                        e.kind == FrameKind::HangUp ? Fault::HangUp : Fault::NoAnswer;
                }
                break;
            case FrameKind::Incomplete:
            case FrameKind::Unheard:
                break;
            }
        });
    }
    // The port opens at 57600 baud, 8 data bits, no parity, 1 stop bit; shownError restarts from
    // the port's own error before the scheduler starts polling the given address.
    void connect(std::uint8_t address) {
        port = Port::open("SIM1", platform::baud57600, platform::parityNone, platform::dataBits8,
                          platform::stopBits1);
        ASSERT_TRUE(port.isOpen());
        shownError = port.error;
        scheduler->start(address);
    }
    // The scheduler gets this each step; once the callback has copied a port error below
    // noPortError into shownError, the link stays inactive until connect resets shownError.
    bool linkActive() const {
        return (port.isOpen() || port.error < protocol::noPortError) &&
               shownError >= protocol::noPortError;
    }
    // Passes for `micros` of virtual time; the one client asks `pending` again and again (by
    // default it reads the AC power).
    void run(std::int64_t micros, bool search, Request pending = Request::read(14)) {
        // One step per 100 µs of virtual time, so the 5 s runs below take 50 000 steps; the
        // scheduler alone decides when a request leaves.
        const std::int64_t end = VirtualTime::micros + micros;
        while (VirtualTime::micros < end) {
            scheduler->step(pending, VirtualTime::micros, linkActive(), search);
            VirtualTime::advance(100);
        }
    }
    // No new request; the line settles and the stray bytes gathered are reported.
    void settle() {
        // Half a second with no new request lets late answers and noise arrive and be sorted, and
        // flushStray makes sure bytes the link still holds are counted before the counters are
        // compared.
        const std::int64_t end = VirtualTime::micros + 500000;
        while (VirtualTime::micros < end) {
            scheduler->step(Request::empty(), VirtualTime::micros, linkActive(), false);
            VirtualTime::advance(100);
        }
        scheduler->link.flushStray();
    }
    // The exchange records (not the stray ones), oldest first.
    std::vector<polling::LineRow> exchanges() const {
        // Rows with no request bytes are the link's own records of stray bytes or late answers,
        // which the device never heard, so they are dropped before pairing rows with `heard`.
        std::vector<polling::LineRow> rows;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line.row(i).record.requestLength > 0) {
                rows.push_back(line.row(i));
            }
        }
        return rows;
    }

    std::unique_ptr<simulator::Device> device;
    std::unique_ptr<simulator::Attachment> attachment;
    Port port;
    std::uint8_t shownError = protocol::noPortError;
    std::unique_ptr<polling::Scheduler> scheduler;
    LineLog line;
    std::vector<Heard> heard;
};

// The outcome a request the device heard must have, from what the device did.
bool fits(const Heard& h, ExchangeOutcome outcome) {
    // A hang-up is checked first because it leaves no answer; any other unanswered request must be
    // NoAnswer, and an answered one is judged by its fault.
    if (h.fault == Fault::HangUp) {
        return outcome == ExchangeOutcome::PortFailure;
    }
    if (!h.answered) {
        return outcome == ExchangeOutcome::NoAnswer;
    }
    switch (h.fault) {
    case Fault::None:
        return outcome == ExchangeOutcome::Answered;
    case Fault::BadCrc:
        return outcome == ExchangeOutcome::BadCrc;
    case Fault::Delay:
        // A delayed answer comes after the link has stopped waiting, so its exchange counts as
        // unanswered.
        return outcome == ExchangeOutcome::NoAnswer;
    case Fault::Noise:
    case Fault::AnyAddress:
        return outcome == ExchangeOutcome::WrongAddress;
    case Fault::Corrupted:
        // A corrupted answer still arrived, so any failure except NoAnswer fits.
        return protocol::isFailure(outcome) && outcome != ExchangeOutcome::NoAnswer;
    case Fault::EchoNextRegister: // only a write acknowledgement is changed
        // Byte 1 is the function code, and 0x10 marks a write; only a write's acknowledgement is
        // shifted, so any other request must be answered.
        return outcome == (h.request.size() > 1 && h.request[1] == 0x10
                               ? ExchangeOutcome::AnswerDoesNotFit
                               : ExchangeOutcome::Answered);
    case Fault::NoAnswer:
    case Fault::WrongAddress:
    case Fault::Truncated:
    case Fault::HangUp:
        // HangUp is handled above and the other faults are not matched here, so they fall through
        // to false.
        break;
    }
    return false;
}

struct FaultCase {
    const char* name;
    simulator::Config config;
    FaultSwitch fault;
    std::uint8_t firstAddress;
    bool search;
    ExchangeOutcome counted; // the outcome the fault leads to; counted as often as injected
};

// Each case reads index 14 for 5 s from a fresh device, settles, then pairs the i-th recorded
// exchange with the i-th frame the device heard.
TEST_F(LineRecord, EveryRequestTheDeviceHeardIsRecordedOnceWithItsOutcome) {
    // The search case has no fault: starting from address 0, each address below 7 goes unanswered,
    // so the injected count is seven NoAnswer exchanges.
    const FaultCase cases[] = {
        {"corrupt 1 in 10",
         {},
         {.fault = Fault::Corrupted, .oneIn = 10},
         1,
         false,
         ExchangeOutcome::Answered},
        {"bad CRC 1 in 10",
         {},
         {.fault = Fault::BadCrc, .oneIn = 10},
         1,
         false,
         ExchangeOutcome::BadCrc},
        {"late answers (60 ms)",
         {},
         {.fault = Fault::Delay, .oneIn = 4, .delayMicros = 60000},
         1,
         false,
         ExchangeOutcome::NoAnswer},
        {"noise bursts",
         {},
         {.fault = Fault::Noise, .oneIn = 5, .noiseBytes = 6},
         1,
         false,
         ExchangeOutcome::WrongAddress},
        {"any-address device",
         {},
         {.fault = Fault::AnyAddress},
         2,
         false,
         ExchangeOutcome::WrongAddress},
        {"device at 7 found by the search", {.address = 7}, {}, 0, true, ExchangeOutcome::NoAnswer},
        {"cable pulled",
         {},
         {.fault = Fault::HangUp, .skip = 20, .count = 1},
         1,
         false,
         ExchangeOutcome::PortFailure},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        line.clear();
        heard.clear();
        open(c.config);
        device->setFault(c.fault);
        connect(c.firstAddress);
        run(5000000, c.search);
        settle();

        const std::vector<polling::LineRow> rows = exchanges();
        ASSERT_EQ(rows.size(), heard.size());
        std::uint64_t injected = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const protocol::ExchangeRecord& r = rows[i].record;
            SCOPED_TRACE(i);
            EXPECT_EQ(Bytes(r.request.begin(), r.request.begin() + r.requestLength),
                      heard[i].request);
            EXPECT_TRUE(fits(heard[i], r.outcome))
                << polling::outcomeText(r.outcome) << " for fault "
                << simulator::faultName(heard[i].fault);
            if (heard[i].fault == Fault::None && heard[i].answered) {
                EXPECT_EQ(r.answerLength, heard[i].answerLength);
                EXPECT_GT(r.responseTime(), 0);
            }
            // A request counts as injected when the device applied a fault or did not answer at
            // all, which in the search case is every address without a device.
            injected += heard[i].fault != Fault::None || !heard[i].answered ? 1 : 0;
        }
        const polling::LineCounters& n = line.counters;
        // Every record counted once: the outcomes add up to the records.
        std::uint64_t sum = 0;
        for (std::uint64_t k : n.outcomes) {
            sum += k;
        }
        EXPECT_EQ(sum, line.size());
        // A port failure is recorded but not counted as sent, so sent plus port failures equals
        // every frame the device heard.
        EXPECT_EQ(n.sent + n.count(ExchangeOutcome::PortFailure), heard.size());
        // failed() leaves out PortFailure in the same way, so adding it back gives the injected
        // count.
        EXPECT_EQ(n.failed() + n.count(ExchangeOutcome::PortFailure), injected);
        // A corrupted answer may fail in several ways, so only the other cases pin the count of a
        // single outcome.
        if (c.counted != ExchangeOutcome::Answered) {
            EXPECT_EQ(n.count(c.counted), injected);
        }
        EXPECT_GT(injected, 0U);
        if (c.search) {
            // The scheduler keeps the address where the device answered, and the first exchange
            // was asked by the address search.
            EXPECT_EQ(scheduler->address, 7);
            EXPECT_EQ(rows.front().asker, Asker::AddressSearch);
            EXPECT_EQ(injected, 7U); // addresses 0 to 6
        }
        if (c.fault.fault == Fault::Delay) {
            // Each late answer arrives and is dropped whole.
            std::uint64_t late = 0;
            for (const Heard& h : heard) {
                late += h.fault == Fault::Delay ? h.answerLength : 0;
            }
            EXPECT_EQ(n.lateAnswerBytes, late);
            EXPECT_EQ(n.strayBytes, 0U) << "a late answer's bytes are not stray";
            EXPECT_EQ(n.count(ExchangeOutcome::StrayBytes), 0U);
        }
        if (c.fault.fault == Fault::Noise) {
            EXPECT_GT(n.strayBytes, 0U);
        }
        EXPECT_GE(n.longestResponse, n.meanResponse());
    }
}

// The byte counters against the rows of the line's record, fault by fault: a late answer's
// bytes count under late answers only, stray bytes are those outside any exchange and outside
// any late answer, and each outcome counts its rows. The ring is cleared only at the start, so
// every row since Connect is still held.
TEST_F(LineRecord, ByteCountersAddUpTheirOwnRowsForEveryKindOfFault) {
    struct Case {
        const char* name;
        FaultSwitch fault;
        bool lateBytes;  // late answers are bound to come
        bool strayBytes; // bytes outside any exchange are bound to come
    };
    const Case cases[] = {
        {"delay", {.fault = Fault::Delay, .oneIn = 4, .delayMicros = 54000}, true, false},
        {"noise", {.fault = Fault::Noise, .oneIn = 5, .noiseBytes = 6}, false, true},
        {"corrupt", {.fault = Fault::Corrupted, .oneIn = 5}, false, false},
        {"cut short", {.fault = Fault::Truncated, .oneIn = 5, .truncatedLength = 4}, false, false},
        {"none", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.clear();
        heard.clear();
        open({});
        device->setFault(c.fault);
        connect(1);
        run(3000000, false);
        settle();
        // The counters run since connect while the ring keeps at most `capacity` rows, so the row
        // sums below can match only while no row has fallen out.
        ASSERT_LT(line.total(), LineLog::capacity) << "every row must still be held";

        // Rows are counted by the outcome's numeric value, and the answer lengths of StrayBytes
        // and LateAnswer rows are summed; those rows never carry a request, since they stand for
        // bytes outside any exchange.
        std::array<std::uint64_t, protocol::exchangeOutcomeCount> rowsOf{};
        std::uint64_t strayRowBytes = 0;
        std::uint64_t lateRowBytes = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const protocol::ExchangeRecord& r = line.row(i).record;
            ++rowsOf[static_cast<std::size_t>(r.outcome)];
            if (r.outcome == ExchangeOutcome::StrayBytes) {
                strayRowBytes += r.answerLength;
                EXPECT_EQ(r.requestLength, 0U);
            } else if (r.outcome == ExchangeOutcome::LateAnswer) {
                lateRowBytes += r.answerLength;
                EXPECT_EQ(r.requestLength, 0U);
            }
        }
        const polling::LineCounters& n = line.counters;
        EXPECT_EQ(n.strayBytes, strayRowBytes);
        EXPECT_EQ(n.lateAnswerBytes, lateRowBytes);
        for (std::size_t o = 0; o < rowsOf.size(); ++o) {
            EXPECT_EQ(n.outcomes[o], rowsOf[o])
                << polling::outcomeText(static_cast<ExchangeOutcome>(o));
        }
        // A byte counter above zero and at least one row of its kind always come together.
        EXPECT_EQ(n.strayBytes > 0, n.count(ExchangeOutcome::StrayBytes) > 0);
        EXPECT_EQ(n.lateAnswerBytes > 0, n.count(ExchangeOutcome::LateAnswer) > 0);
        if (c.lateBytes) {
            // Every delayed answer arrives late and is dropped whole, none of it as stray.
            std::uint64_t delayed = 0;
            for (const Heard& h : heard) {
                delayed += h.fault == Fault::Delay ? h.answerLength : 0;
            }
            EXPECT_GT(delayed, 0U);
            EXPECT_EQ(n.lateAnswerBytes, delayed);
            EXPECT_EQ(n.strayBytes, 0U);
        }
        if (c.strayBytes) {
            EXPECT_GT(n.strayBytes, 0U);
        }
        if (c.fault.fault == Fault::None) {
            EXPECT_EQ(n.strayBytes + n.lateAnswerBytes, 0U);
        }
    }
}

// A device that acknowledges each write for the register after the one written: every such
// exchange is recorded and counted as an answer that does not fit its request, and the others
// (the identification around it) are answered.
TEST_F(LineRecord, WriteAcknowledgedForTheNextRegisterIsCountedAsNotFitting) {
    open({});
    // Only writes to register 61 get the acknowledgement for the next register, so the device's
    // fault count must equal the writes it heard.
    device->setFault({.fault = Fault::EchoNextRegister, .onlyRegister = 61});
    connect(1);
    run(2000000, false, Request::write(61, 480));
    settle();

    const std::vector<polling::LineRow> rows = exchanges();
    ASSERT_EQ(rows.size(), heard.size());
    std::uint64_t writes = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(fits(heard[i], rows[i].record.outcome))
            << polling::outcomeText(rows[i].record.outcome);
        // Byte 1 of each frame is the function code; 0x10 marks a write.
        writes += heard[i].request[1] == 0x10 ? 1 : 0;
    }
    const polling::LineCounters& n = line.counters;
    EXPECT_GT(writes, 10U);
    EXPECT_EQ(device->faultsInjected(), writes);
    EXPECT_EQ(n.count(ExchangeOutcome::AnswerDoesNotFit), writes);
    EXPECT_EQ(n.failed(), writes);
    // Every request sent that is not such a write is answered.
    EXPECT_EQ(n.answered(), n.sent - writes);
    EXPECT_STREQ(polling::outcomeText(ExchangeOutcome::AnswerDoesNotFit),
                 "answer does not fit the request");
}

// After capacity + 5 records the five oldest are gone, so row 0 holds address 5 and the last row
// capacity + 4, while total and sent still count all of them; startCounters zeroes the counters
// but keeps the rows, and only clear empties the ring.
TEST(LineLogRing, KeepsTheNewestRowsAndCountsFromConnect) {
    LineLog line;
    protocol::ExchangeRecord r;
    // Two request bytes, at 1000 and 1200 µs, give every record a request.
    r.addRequestByte(0x01, 1000);
    r.addRequestByte(0x03, 1200);
    for (std::uint64_t i = 0; i < LineLog::capacity + 5; ++i) {
        r.address = static_cast<std::uint8_t>(i);
        r.outcome = i % 2 == 0 ? ExchangeOutcome::NoAnswer : ExchangeOutcome::BadCrc;
        line.recorded(r);
    }
    EXPECT_EQ(line.size(), LineLog::capacity);
    EXPECT_EQ(line.total(), LineLog::capacity + 5);
    EXPECT_EQ(line.row(0).record.address, 5);
    EXPECT_EQ(line.row(LineLog::capacity - 1).record.address,
              static_cast<std::uint8_t>(LineLog::capacity + 4));
    EXPECT_EQ(line.counters.sent, LineLog::capacity + 5);
    line.startCounters();
    EXPECT_EQ(line.counters.sent, 0U);
    EXPECT_EQ(line.size(), LineLog::capacity);
    line.clear();
    EXPECT_EQ(line.size(), 0U);
}

// The request kinds in words, from frames as they go on the wire (CRC bytes left as 0: the
// text is taken from the request bytes only).
TEST(LineLogWhat, DescribesEveryRequestKind) {
    struct Case {
        Bytes frame;
        Asker asker;
        std::uint8_t detail;
        const char* text;
    };
    // The register field of the write frame comes from registerAddress(120), split into high and
    // low byte in the order the frame carries it.
    const std::uint16_t udclow = protocol::registerAddress(120);
    const auto hi120 = static_cast<std::uint8_t>(udclow >> 8);
    const auto lo120 = static_cast<std::uint8_t>(udclow & 0xFF);
    // Index 14 has a name in the polled-register table and index 4 has none; askerDetail supplies
    // the identification text number, the address comes from byte 0, and data bytes 0x01 0xF5 make
    // 501, shown as 50.1 V.
    const Case cases[] = {
        {{0x01, 0x03, 0x9C, 0x94, 0x00, 0x01, 0, 0}, Asker::Client, 0, "read AC power (index 14)"},
        {{0x01, 0x03, 0x9C, 0x84, 0x00, 0x01, 0, 0}, Asker::Client, 0, "read index 4"},
        {{0x01, 0x10, hi120, lo120, 0x00, 0x01, 0x02, 0x01, 0xE0, 0, 0},
         Asker::Client,
         1,
         "write index 120 = 480"},
        {{0x01, 0x31, 0x01, 0x01, 0, 0}, Asker::Client, 0, "read factory values"},
        {{0x01, 0x33, 0x01, 0x01, 0, 0}, Asker::Client, 0, "read data 0x33"},
        {{0x01, 0x3E, 0x01, 0x01, 0, 0}, Asker::Client, 0, "read operating data"},
        {{0x01, 0x40, 0x01, 0x01, 0, 0}, Asker::Client, 0, "read error counters"},
        {{0x01, 0x34, 0x01, 0x01, 0, 0}, Asker::Client, 4, "command: inverter off"},
        {{0x01, 0x35, 0x01, 0x01, 0, 0}, Asker::Client, 4, "command: inverter on"},
        {{0x01, 0x36, 0x01, 0x01, 0, 0}, Asker::Client, 4, "command 0x36"},
        {{0x01, 0x37, 0x01, 0x01, 0, 0}, Asker::Client, 4, "command 0x37"},
        {{0x01, 0x38, 0x02, 0x01, 0xF5, 0, 0}, Asker::Client, 4, "command: CV mode on at 50.1 V"},
        {{0x01, 0x39, 0x01, 0x01, 0, 0}, Asker::Client, 4, "command: CV mode off"},
        {{0x01, 0x3B, 0x01, 0x07, 0, 0}, Asker::Client, 4, "command 0x3B = 7"},
        {{0x01, 0x3F, 0x0D, 0x80, 0x10, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0},
         Asker::Client,
         4,
         "command 0x3F -16, 2, 3, 4"},
        {{0x01, 0x44, 0x01, 0x32, 0, 0}, Asker::Client, 4, "command: reduction 50 %"},
        {{0x01, 0x03, 0x9C, 0x54, 0x00, 0x10, 0, 0},
         Asker::Identification,
         2,
         "identification text 2"},
        {{0x05, 0x03, 0x9C, 0x44, 0x00, 0x10, 0, 0},
         Asker::AddressSearch,
         1,
         "address search: identification text 1 at address 5"},
    };
    // The table is copied into a local array, so naming index 120 below changes the text of this
    // test alone.
    std::array<const char*, 256> names = polling::polledRegisterNames();
    for (const Case& c : cases) {
        polling::LineRow row;
        for (std::uint8_t b : c.frame) {
            // Every byte is stamped at time 10; only the bytes shape the text.
            row.record.addRequestByte(b, 10);
        }
        row.record.address = c.frame[0];
        row.asker = c.asker;
        row.askerDetail = c.detail;
        std::array<char, 96> text{};
        polling::describeRequest(row, names, text.data(), text.size());
        EXPECT_STREQ(text.data(), c.text);
    }
    // Once index 120 has a name, the write is described by that name instead of its number.
    names[120] = "UDCLOW";
    polling::LineRow write;
    for (std::uint8_t b : Bytes{0x01, 0x10, hi120, lo120, 0x00, 0x01, 0x02, 0x01, 0xE0, 0, 0}) {
        write.record.addRequestByte(b, 10);
    }
    write.asker = Asker::Client;
    std::array<char, 96> text{};
    polling::describeRequest(write, names, text.data(), text.size());
    EXPECT_STREQ(text.data(), "write UDCLOW = 480");
}

// In a six-character buffer, "01 AB" and its terminator fill it exactly, and neither a trailing
// space nor part of "FF" is written.
TEST(LineLogWhat, HexTextStopsAtTheBufferEnd) {
    const std::uint8_t bytes[] = {0x01, 0xAB, 0xFF};
    std::array<char, 32> text{};
    polling::hexText(bytes, 3, text.data(), text.size());
    EXPECT_STREQ(text.data(), "01 AB FF");
    std::array<char, 6> shortText{};
    polling::hexText(bytes, 3, shortText.data(), shortText.size());
    EXPECT_STREQ(shortText.data(), "01 AB");
}

} // namespace
