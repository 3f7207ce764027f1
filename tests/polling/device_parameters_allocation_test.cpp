// Its own binary: the bench's allocation counter replaces operator new for the whole process.
#include <gtest/gtest.h>

#include "allocation_counter.hpp"
#include "polling/device_parameters.hpp"
#include "records/parameter_set.hpp"

using namespace quarn::polling;
using quarn::protocol::Request;
using quarn::protocol::Response;
using quarn::protocol::ResponseType;

namespace {

// The counter is read only after the parameters and both answers are built, so construction may
// allocate; what is measured is enable, tick, requestWrite, nextDue, nextRequest, holdsValues and
// disable over three enable/disable rounds.
TEST(DeviceParametersAllocation, ReadingWritingAndReadingBackAllocateNothingOnceBuilt) {
    DeviceParameters wind(windDeviceType, windElements);
    Response value;
    value.type = static_cast<std::uint8_t>(ResponseType::Value16);
    Response ack;
    ack.type = static_cast<std::uint8_t>(ResponseType::WriteAck);
    const std::uint64_t before = quarn::bench::allocations.load();
    std::int64_t now = 0;
    std::size_t writes = 0;
    for (int round = 0; round < 3; ++round) {
        wind.enable();
        // Reads, a write on every tenth editor, its outcome held and read back; then removed.
        for (int pass = 0; pass < 2000; ++pass) {
            now += 10'000;
            if (pass == 100) {
                // With e stepping by 10 over wind's 36 editors, editors 0, 10, 20 and 30 get a
                // write, four per round and 3 × 4 in all.
                for (std::size_t e = 0; e < wind.editors.size(); e += 10) {
                    writes += requestWrite(wind.editors[e],
                                           wind.editors[e].deviceValue + wind.editors[e].step)
                                  ? 1
                                  : 0;
                }
            }
            const Request r = wind.tick(true, {}, {}, now);
            if (!r.isEmpty()) {
                // Each read answer carries the pass number, so the held value keeps changing; a
                // write gets the acknowledgement instead.
                value.words[0] = static_cast<std::uint16_t>(pass);
                wind.tick(false, r.kind() == quarn::protocol::RequestType::Write ? ack : value, r,
                          now);
            }
            (void)wind.nextDue();
            (void)wind.nextRequest();
        }
        EXPECT_TRUE(wind.holdsValues());
        wind.disable();
    }
    EXPECT_EQ(quarn::bench::allocations.load() - before, 0u);
    EXPECT_EQ(writes, 3u * 4u) << "the writes took place";
}

} // namespace
