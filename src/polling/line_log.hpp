#pragma once
// The line's record: the last exchanges the link carried out (a fixed ring), who asked for each,
// and the counters since Connect. The link reports each record as it ends (ExchangeObserver);
// the scheduler says who asked before it hands a request to the link. A plain object that the
// line window draws; nothing here allocates once constructed.

#include <array>
#include <cstddef>
#include <cstdint>

#include "polling/round_trips.hpp"
#include "protocol/exchange_record.hpp"

namespace quarn::polling {

// Who put the request forward.
enum class Asker : std::uint8_t {
    Nobody,         // stray bytes, a port failure between exchanges
    Identification, // detail: the identification text 1..3
    AddressSearch,  // text 1 read while the address search looks for the device
    Client,         // detail: the client slot
};

struct LineRow {
    protocol::ExchangeRecord record;
    std::int64_t wallMs = 0; // wall-clock ms of the first byte
    Asker asker = Asker::Nobody;
    std::uint8_t askerDetail = 0;
};

// Counters since Connect. Each record counts under its outcome, exactly once.
struct LineCounters {
    std::array<std::uint64_t, protocol::exchangeOutcomeCount> outcomes{};
    std::uint64_t sent = 0;            // requests whose last byte went out
    std::uint64_t strayBytes = 0;      // bytes dropped outside any exchange, not a late answer's
    std::uint64_t lateAnswerBytes = 0; // bytes of the late answers dropped
    std::int64_t lastResponse = -1;    // µs, last request byte to last answer byte; -1 none yet
    std::int64_t longestResponse = -1;
    std::int64_t responseSum = 0;
    std::uint64_t responses = 0; // exchanges with an answer or exception timed

    std::uint64_t count(protocol::ExchangeOutcome o) const {
        return outcomes[static_cast<std::size_t>(o)];
    }
    std::uint64_t answered() const { return count(protocol::ExchangeOutcome::Answered); }
    // Requests sent whose answer did not come or did not fit.
    std::uint64_t failed() const {
        return sent - answered() - count(protocol::ExchangeOutcome::Exception);
    }
    std::int64_t meanResponse() const {
        return responses == 0 ? -1 : responseSum / static_cast<std::int64_t>(responses);
    }
};

// Exchanges per second and the share of the line's time the bytes took, over a window of time.
struct LineLoad {
    double exchangesPerSecond = 0;
    double share = 0; // 0..1
};

class LineLog final : public protocol::ExchangeObserver {
public:
    static constexpr std::size_t capacity = 2048;
    // One byte on the device's line, µs.
    static constexpr double byteMicros =
        static_cast<double>(lineBitsPerByte) * 1e6 / static_cast<double>(lineBaud);
    static constexpr std::int64_t loadWindow = 10000000; // µs

    LineCounters counters;
    // Who asks for the request the link is handed next; set by the scheduler.
    Asker asker = Asker::Nobody;
    std::uint8_t askerDetail = 0;
    // Wall clock minus monotonic clock, µs; set by the program each pass.
    std::int64_t wallOffset = 0;
    // Monotonic µs: the first byte of the oldest request that has had no answer since, that is
    // of the first exchange that failed after the last one answered (an exception is an
    // answer); -1 while the last exchange that ended was answered, or none has failed since
    // the session reset it at Connect. Clearing the rows keeps it: the line stays as silent.
    std::int64_t unansweredSince = -1;
    std::uint64_t changes = 0; // counts every change, so that a view sees something new
    // The round trips since Connect (kept whatever the port; the line window shows them only for
    // a network port).
    RoundTrips roundTrips;
    // The port of the last Connect reaches the device over a network, with this allowance (µs)
    // on the line's deadline; set by the session.
    bool overNetwork = false;
    std::int64_t networkAllowance = 0;

    void recorded(const protocol::ExchangeRecord& record) override;

    std::size_t size() const { return count < capacity ? count : capacity; }
    // Row i, 0 the oldest kept.
    const LineRow& row(std::size_t i) const { return rows[(first() + i) % capacity]; }
    // Every row recorded since the last clear, also those the ring no longer holds.
    std::uint64_t total() const { return count; }
    // The row recorded as number n (0 the first since the last clear); nullptr when the ring
    // no longer holds it or it is not yet recorded.
    const LineRow* rowByNumber(std::uint64_t n) const {
        return n >= count || count - n > capacity ? nullptr : &rows[n % capacity];
    }

    // A new Connect: new counters and round trips, the rows stay.
    void startCounters() {
        counters = LineCounters{};
        roundTrips.clear();
        ++changes;
    }
    // Clear: no rows and new counters.
    void clear() {
        count = 0;
        startCounters();
    }
    // Over the rows whose first byte lies in the last `loadWindow` before `now` (monotonic µs).
    LineLoad load(std::int64_t now) const;

private:
    std::array<LineRow, capacity> rows{};
    std::uint64_t count = 0;
    std::size_t first() const { return count < capacity ? 0 : count % capacity; }
};

// Text of an outcome, as the line window and the saved file show it.
const char* outcomeText(protocol::ExchangeOutcome outcome);

// What the request asked, in words ("read AC power (index 14)", "write index 120 = 480",
// "identification text 2", "command: inverter on"), from the request bytes as written.
// `registerNames` names register indices (nullptr or an empty text: none). Writes at most
// size - 1 characters and a closing NUL.
void describeRequest(const LineRow& row, const std::array<const char*, 256>& registerNames,
                     char* out, std::size_t size);

// The names of the registers the register cache reads, by register index.
const std::array<const char*, 256>& polledRegisterNames();

// Bytes as hex pairs separated by spaces, at most size - 1 characters; "" for none.
void hexText(const std::uint8_t* bytes, std::size_t n, char* out, std::size_t size);

} // namespace quarn::polling
