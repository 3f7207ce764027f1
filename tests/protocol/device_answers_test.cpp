/*
 * Checks the functions that turn a decoded Response into a device record. Each one returns the
 * record when the response has the record's type and its fields lie in range, and std::nullopt
 * otherwise. Responses come in two ways. fromWire runs content bytes through the parser and the
 * decoder. response() builds one directly, with values the parser would reject, so that the record
 * functions' own range checks are reached. expectRecords runs one table per record type, and the
 * last test hands every record function responses of other kinds.
 */
#include <gtest/gtest.h>

#include <optional>

#include "protocol/device_answers.hpp"
#include "wire.hpp"

using namespace quarn::protocol;
using namespace quarn::protocol::test;

namespace {

using RT = ResponseType;

// content starts at the function code and holds no address byte and no CRC.
Response fromWire(const Bytes& content) {
    return decode(parsed(content));
}

// expected is std::nullopt where no record may come out.
template <class Record>
struct Case {
    const char* name;
    Response response;
    std::optional<Record> expected;
};

// Taking the array by reference lets N and Record be deduced, so each test passes only its table
// and its record function.
template <class Record, std::size_t N>
void expectRecords(const Case<Record> (&cases)[N],
                   std::optional<Record> (*recordOf)(const Response&)) {
    for (const Case<Record>& c : cases) {
        EXPECT_EQ(recordOf(c.response), c.expected) << c.name;
    }
}

// The responses of the other answers, none of which is a record of another type.
const Response strangers[] = {
    Response::empty(),
    response(RT::Exception, {1, static_cast<std::uint16_t>(RequestType::ReadFactoryValues)}),
    response(RT::Value16, {5}),
    response(RT::Ack34, {1}),
};

} // namespace

// The third row shows a byte field takes only the low byte of its word. 0x0105 gives day 5, 0x0203
// gives month 3 and 0x01FF gives 0xFF, while the words missing from that short response leave the
// last two fields 0. The rows bound the day to 1..31, the month to 1..12 and the year to 0..99.
TEST(DeviceAnswers, FactoryValuesFromTheWire) {
    const Case<FactoryValues> cases[] = {
        {"d0d1 0x1234, 31.12.99, d5..d7 5, 6, 7", fromWire(factoryAnswer()),
         FactoryValues{0x1234, 31, 12, 99, 5, 6, 7}},
        {"the low ends 1.1.00", fromWire(factoryAnswer(1, 1, 0)),
         FactoryValues{0x1234, 1, 1, 0, 5, 6, 7}},
        {"a byte field is the low byte of its word",
         response(RT::FactoryValues, {7, 0x0105, 0x0203, 21, 0x01FF}),
         FactoryValues{7, 5, 3, 21, 0xFF, 0, 0}},
        {"day 0", response(RT::FactoryValues, {0, 0, 3, 21}), std::nullopt},
        {"day 32", response(RT::FactoryValues, {0, 32, 3, 21}), std::nullopt},
        {"month 0", response(RT::FactoryValues, {0, 5, 0, 21}), std::nullopt},
        {"month 13", response(RT::FactoryValues, {0, 5, 13, 21}), std::nullopt},
        {"year 100", response(RT::FactoryValues, {0, 5, 3, 100}), std::nullopt},
        {"eleven data bytes", fromWire(Bytes{0x31, 11, 0x12, 0x34, 1, 1, 0} + Bytes(6, 0)),
         std::nullopt},
        {"the operating data's type", response(RT::OperatingData3e, {0, 5, 3, 21}), std::nullopt},
    };
    expectRecords(cases, factoryValuesOf);
}

// d10 runs from 0 to 10; the record is built from the words as they stand, with d3 taken as 0x03.
TEST(DeviceAnswers, Data33FromTheWire) {
    const Case<Data33> cases[] = {
        {"d0d1, d3, d5d6, d7d8, d10 10", fromWire(data33Answer()),
         Data33{0x0102, 0x03, 0x0506, 0x0708, 10}},
        {"d10 0", fromWire(data33Answer(0)), Data33{0x0102, 0x03, 0x0506, 0x0708, 0}},
        {"d10 11", response(RT::Data33, {0x0102, 0x03, 0x0506, 0x0708, 11}), std::nullopt},
        {"twenty data bytes", fromWire(Bytes{0x33, 20, 1, 2, 0, 3} + Bytes(16, 0)), std::nullopt},
        {"the factory values' type", response(RT::FactoryValues, {0x0102, 3, 0x0506, 0x0708, 1}),
         std::nullopt},
    };
    expectRecords(cases, data33Of);
}

// Words holding one field together are joined high word first, so 0x1122 and 0x3344 give
// 0x11223344. The range rows bound d3 to 1..10, d4 to 1..32, d16 to 0..3 and d17 to 0..15.
TEST(DeviceAnswers, OperatingDataFromTheWire) {
    const Case<OperatingData> cases[] = {
        {"every field at its high end", fromWire(operatingAnswer()),
         OperatingData{0xABCD, 3, 10, 32, 0x55, 0x11223344, 0x6677, 0x8899AABB, 3, 15}},
        {"every field at its low end", fromWire(operatingAnswer(1, 1, 1, 0, 0)),
         OperatingData{0xABCD, 1, 1, 1, 0x55, 0x11223344, 0x6677, 0x8899AABB, 0, 0}},
        // the response holds d2 less 1
        {"d2 4", response(RT::OperatingData3e, {0, 3, 2, 12}), std::nullopt},
        {"d2 256", response(RT::OperatingData3e, {0, 0xFF, 2, 12}), std::nullopt},
        {"d3 0", response(RT::OperatingData3e, {0, 1, 0, 12}), std::nullopt},
        {"d3 11", response(RT::OperatingData3e, {0, 1, 11, 12}), std::nullopt},
        {"d4 0", response(RT::OperatingData3e, {0, 1, 2, 0}), std::nullopt},
        {"d4 33", response(RT::OperatingData3e, {0, 1, 2, 33}), std::nullopt},
        {"d16 4", response(RT::OperatingData3e, {0, 1, 2, 12, 0, 0, 0, 0, 0, 0, 4}), std::nullopt},
        {"d17 16", response(RT::OperatingData3e, {0, 1, 2, 12, 0, 0, 0, 0, 0, 0, 0, 16}),
         std::nullopt},
        {"eighteen data bytes", fromWire(Bytes{0x3E, 18, 0, 0, 1, 1, 1} + Bytes(13, 0)),
         std::nullopt},
    };
    expectRecords(cases, operatingDataOf);
    // The two answers differ in d2, d3 and d4: 2, 5 and 12 give 1200 W, and the defaults 3, 10 and
    // 32 give 3200 W.
    EXPECT_EQ(operatingDataOf(fromWire(operatingAnswer(2, 5, 12)))->modulePowerWatts(), 1200U);
    EXPECT_EQ(operatingDataOf(fromWire(operatingAnswer()))->modulePowerWatts(), 3200U);
}

// counted matches errorDataAnswer's counters 0x100 to 0x113 in the order received.
TEST(DeviceAnswers, ErrorCountersFromTheWire) {
    ErrorCounters counted;
    for (std::size_t i = 0; i < counted.counts.size(); ++i) {
        counted.counts[i] = static_cast<std::uint16_t>(0x100 + i);
    }
    ErrorCounters unkept;
    unkept.counts.fill(0xFFFF);
    // 46 data bytes: 40 bytes of 0xFF make twenty counters of 0xFFFF, which come out unchanged,
    // and 6 zero bytes follow.
    Bytes allUnkept = Bytes{0x40, 46} + Bytes(40, 0xFF) + Bytes(6, 0);
    const Case<ErrorCounters> cases[] = {
        {"twenty counters in the order received", fromWire(errorDataAnswer()), counted},
        {"counters the device does not keep", fromWire(allUnkept), unkept},
        {"forty-five data bytes", fromWire(errorDataAnswer(45)), std::nullopt},
        {"the data 0x33 type", response(RT::Data33, {1, 2, 3}), std::nullopt},
    };
    expectRecords(cases, errorCountersOf);
}

TEST(DeviceAnswers, NoRecordFromAnyOtherAnswer) {
    // An exception to the factory-values request is still no factory record, and the empty
    // response gives no record of any type.
    for (const Response& r : strangers) {
        EXPECT_FALSE(factoryValuesOf(r)) << int{r.type};
        EXPECT_FALSE(data33Of(r)) << int{r.type};
        EXPECT_FALSE(operatingDataOf(r)) << int{r.type};
        EXPECT_FALSE(errorCountersOf(r)) << int{r.type};
    }
}
