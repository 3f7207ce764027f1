// libFuzzer target: arbitrary bytes with arbitrary time gaps reach the link driver (and through
// it the frame codec, parser and decoder) after an arbitrary request. Every response the link
// hands out must be one the answer tables allow, and the link must always come back to idle.
//
// Input: byte 0 request type, bytes 1-3 the request's parameter bytes, then pairs of (gap, byte):
// the gap before the byte arrives in units of 1 ms (0 = the next pass), the first one counted
// from the last request byte written.
//
// Build and run (scripts/test does a short run):
//   cmake --preset fuzz && cmake --build build-fuzz
//   build-fuzz/tests/fuzz/link_fuzz -max_total_time=600 tests/fuzz/corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "protocol/allowed_responses.hpp"
#include "protocol/link.hpp"
#include "protocol/request_encoder.hpp"

using namespace quarn::protocol;

namespace {

struct FuzzPort : quarn::platform::DevicePort {
    int handle = 1;
    const std::uint8_t* next = nullptr;
    const std::uint8_t* end = nullptr;
    std::int64_t* now = nullptr;
    std::int64_t arrival = INT64_MAX; // when the next byte is on the line; not before a write
    std::size_t written = 0;
    std::size_t requestLength = 0; // address, function code, data, CRC

    bool isOpen() const override { return handle >= 0; }
    void close() override { handle = -1; }
    // Answer bytes come only once the whole request is on the wire; a request the link refuses
    // to send gets none.
    bool bytesToCome() const { return written >= requestLength && end - next >= 2; }
    // The first answer byte's gap counts from the last byte of the request.
    bool write(std::uint8_t) override {
        if (++written == requestLength && end - next >= 2) {
            arrival = *now + std::int64_t{next[0]} * 1000;
        }
        return true;
    }
    std::optional<std::uint8_t> read() override {
        if (end - next < 2 || *now < arrival) {
            return std::nullopt;
        }
        const std::uint8_t byte = next[1];
        next += 2;
        if (end - next >= 2) {
            arrival = *now + std::int64_t{next[0]} * 1000;
        }
        return byte;
    }
};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    std::int64_t now = 1'000'000;
    FuzzPort port;
    port.now = &now;
    port.next = data + 4;
    port.end = data + size;
    Link link(&port, nullptr);
    const auto type = static_cast<RequestType>(data[0] % requestTypeCount);
    const Request request(type, std::uint64_t{data[1]} | std::uint64_t{data[2]} << 16 |
                                    std::uint64_t{data[3]} << 32);
    port.requestLength = 4 + requestData(request).size;
    link.submit(request);
    // Passes until every byte has arrived and every pause and time-out has run out.
    std::int64_t lastActivity = now;
    bool failed = false;
    while (port.bytesToCome() || now - lastActivity < 400'000) {
        const LinkResult result = link.step(now, 1);
        check(test::isAllowed(result.response));
        if (!result.response.isEmpty()) {
            check(!result.failed);
        }
        failed = failed || result.failed;
        if (result.busy) {
            lastActivity = now;
        }
        now += result.busy ? 100 : 2000;
    }
    // A request that never went out was reported as failed.
    check(port.written > 0 || failed);
    // Everything is over: the link is idle again, with nothing left in flight.
    check(link.transmitRequest.isEmpty());
    check(!link.txPending);
    check(!link.rxToken.isToken());
    return 0;
}
