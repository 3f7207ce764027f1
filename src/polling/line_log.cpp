/*
 * Fills the line log's ring and counters as the link reports each exchange, and turns rows back
 * into text for the line window. recorded writes into slot count % capacity, so past 2048 rows the
 * oldest is overwritten. The asker the scheduler set beforehand is copied only onto rows that
 * carried a request. load scans the ring backwards from the newest row. describeRequest decodes
 * the request bytes through the function table, with names from polledRegisterNames, which builds
 * its table once from the quantity rows.
 */
#include "polling/line_log.hpp"

#include <algorithm>
#include <cstdio>

#include "inverter/quantities.hpp"
#include "protocol/function_table.hpp"
#include "protocol/register_map.hpp"

namespace quarn::polling {

using protocol::ExchangeOutcome;
using protocol::ExchangeRecord;

void LineLog::recorded(const ExchangeRecord& record) {
    // Example: at count 2050 the row goes to slot 2, overwriting row number 2; first() then
    // returns 3, so row(0) is row number 3, the oldest kept.
    LineRow& row = rows[count % capacity];
    row.record = record;
    row.wallMs = (record.firstByte + wallOffset) / 1000;
    // A record with no request bytes belongs to nobody, whatever the scheduler last set.
    const bool exchange = record.requestLength > 0;
    row.asker = exchange ? asker : Asker::Nobody;
    row.askerDetail = exchange ? askerDetail : 0;
    ++count;
    ++changes;
    roundTrips.recorded(record);

    // Every record counts once under its outcome here, before the switch decides whether it also
    // counts as a sent request.
    ++counters.outcomes[static_cast<std::size_t>(record.outcome)];
    switch (record.outcome) {
    case ExchangeOutcome::StrayBytes:
        counters.strayBytes += record.answerLength;
        // Dropped bytes count only as bytes: sent, unansweredSince and the timings stay untouched.
        return;
    case ExchangeOutcome::LateAnswer:
        counters.lateAnswerBytes += record.answerLength;
        return;
    case ExchangeOutcome::SentAgain:
    case ExchangeOutcome::PortFailure:
        return; // the request's last byte did not go out, or it is not known whether it did
    case ExchangeOutcome::Answered:
    case ExchangeOutcome::Exception:
    case ExchangeOutcome::NoAnswer:
    case ExchangeOutcome::AnswerGap:
    case ExchangeOutcome::BadCrc:
    case ExchangeOutcome::WrongAddress:
    case ExchangeOutcome::WrongFunction:
    case ExchangeOutcome::BadLayout:
    case ExchangeOutcome::AnswerDoesNotFit:
        break;
    }
    // Through a run of failures unansweredSince keeps the first one's moment: failures at 5 s and
    // 7 s leave it at 5 s until an outcome that is no failure sets it back to -1.
    if (!protocol::isFailure(record.outcome)) {
        unansweredSince = -1;
    } else if (unansweredSince < 0) {
        unansweredSince = record.firstByte;
    }
    ++counters.sent;
    const std::int64_t response = record.responseTime();
    // A negative responseTime means no timing; failed outcomes are left out, so the mean covers
    // only timed non-failures.
    if (!protocol::isFailure(record.outcome) && response >= 0) {
        counters.lastResponse = response;
        counters.longestResponse = std::max(counters.longestResponse, response);
        counters.responseSum += response;
        ++counters.responses;
    }
}

LineLoad LineLog::load(std::int64_t now) const {
    LineLoad result;
    std::uint64_t exchanges = 0;
    std::uint64_t bytes = 0;
    // Counts down from the newest row; rows lie in recording order, so the first row older than
    // the window ends the scan.
    for (std::size_t i = size(); i-- > 0;) {
        const ExchangeRecord& r = row(i).record;
        if (r.firstByte < now - loadWindow) {
            break;
        }
        if (r.requestLength > 0) {
            ++exchanges;
        }
        // Rows without a request still add their bytes, since dropped bytes also took up the line.
        bytes += std::uint64_t{r.requestLength} + r.answerLength;
    }
    const double seconds = static_cast<double>(loadWindow) / 1e6;
    result.exchangesPerSecond = static_cast<double>(exchanges) / seconds;
    // share = bytes × byteMicros / loadWindow, capped at 1: if a byte took 1000 µs, 5000 bytes
    // over the 10 s window give 0.5.
    result.share =
        std::min(1.0, static_cast<double>(bytes) * byteMicros / static_cast<double>(loadWindow));
    return result;
}

const char* outcomeText(ExchangeOutcome outcome) {
    // Indexed by the outcome's numeric value, so the texts must follow ExchangeOutcome's order; a
    // value out of range gets "".
    static constexpr const char* texts[protocol::exchangeOutcomeCount] = {
        "answered",
        "exception",
        "no answer",
        "answer gap",
        "bad CRC",
        "wrong address",
        "wrong function",
        "bad layout",
        "broken off, sent again",
        "port failure",
        "stray bytes dropped",
        "late answer dropped",
        "answer does not fit the request",
    };
    const auto i = static_cast<std::size_t>(outcome);
    return i < protocol::exchangeOutcomeCount ? texts[i] : "";
}

const std::array<const char*, 256>& polledRegisterNames() {
    // The lambda runs on the first call only; every later call returns the same table.
    static const std::array<const char*, 256> names = [] {
        std::array<const char*, 256> n{};
        // The identification registers the scheduler reads after Connect, then every register
        // the cache polls.
        n[0] = "manufacturer";
        n[1] = "model";
        n[3] = "serial number";
        for (const Quantity& q : quantity::rows) {
            if (q.registerName != nullptr && q.request.kind() == protocol::RequestType::Read) {
                // The index is the low byte of the read request's first word; a later quantity on
                // the same index overwrites an earlier name.
                n[q.request.w0 & 0xFF] = q.registerName;
            }
        }
        return n;
    }();
    return names;
}

namespace {

// The big-endian word at bytes i and i+1, or 0 when the request or its stored copy is too short:
// bytes 0x01 0xE0 give 480.
unsigned wordAt(const ExchangeRecord& r, std::size_t i) {
    return i + 1 < ExchangeRecord::requestCapacity && i + 1 < r.requestLength
               ? unsigned{r.request[i]} << 8 | r.request[i + 1]
               : 0U;
}

} // namespace

void describeRequest(const LineRow& row, const std::array<const char*, 256>& registerNames,
                     char* out, std::size_t size) {
    const ExchangeRecord& r = row.record;
    if (size == 0) {
        return;
    }
    out[0] = '\0';
    // Identification and address-search requests are described by who asked, not by their bytes.
    if (row.asker == Asker::Identification) {
        std::snprintf(out, size, "identification text %u", unsigned{row.askerDetail});
        return;
    }
    if (row.asker == Asker::AddressSearch) {
        std::snprintf(out, size, "address search: identification text 1 at address %u",
                      unsigned{r.address});
        return;
    }
    if (r.requestLength < 2) {
        return;
    }
    // Byte 1 is the function code; a code the table does not know is shown in hex.
    const std::uint8_t code = r.request[1];
    const protocol::FunctionRow* function = protocol::rowOfCode(code);
    if (function == nullptr) {
        std::snprintf(out, size, "command 0x%02X", unsigned{code});
        return;
    }
    const char* words = function->words;
    // Bytes 2 and 3 form the register word; an index of noRegister or above gets no name.
    const std::uint8_t index = protocol::registerIndex(static_cast<std::uint16_t>(wordAt(r, 2)));
    const char* name = index < protocol::noRegister ? registerNames[index] : nullptr;
    const bool named = name != nullptr && name[0] != '\0';
    // Byte 3 carries the value of the Percentage and Byte layouts; a shorter request shows 0.
    const unsigned byte = r.requestLength > 3 ? unsigned{r.request[3]} : 0U;
    switch (function->request) {
    case protocol::RequestLayout::Register:
        if (named) {
            std::snprintf(out, size, "%s %s (index %u)", words, name, unsigned{index});
        } else {
            std::snprintf(out, size, "%s index %u", words, unsigned{index});
        }
        return;
    case protocol::RequestLayout::RegisterValue:
        if (named) {
            std::snprintf(out, size, "%s %s = %u", words, name, wordAt(r, 7));
        } else {
            std::snprintf(out, size, "%s index %u = %u", words, unsigned{index}, wordAt(r, 7));
        }
        return;
    case protocol::RequestLayout::One:
        std::snprintf(out, size, "%s", words);
        return;
    case protocol::RequestLayout::Word: {
        // the one word a command carries is a voltage in tenths of a volt
        const unsigned tenths = wordAt(r, 3);
        // Example: 2305 tenths print as "230.5 V".
        std::snprintf(out, size, "%s %u.%u V", words, tenths / 10, tenths % 10);
        return;
    }
    case protocol::RequestLayout::Percentage:
        std::snprintf(out, size, "%s %u %%", words, byte);
        return;
    case protocol::RequestLayout::Byte:
        std::snprintf(out, size, "%s = %u", words, byte);
        return;
    case protocol::RequestLayout::FourWords: {
        const unsigned w0 = wordAt(r, 3);
        // The first word's top bit prints as a minus sign before its low 15 bits: 0x8005 prints as
        // -5.
        std::snprintf(out, size, "%s %s%u, %u, %u, %u", words, (w0 & 0x8000U) != 0 ? "-" : "",
                      w0 & 0x7FFFU, wordAt(r, 5), wordAt(r, 7), wordAt(r, 9));
        return;
    }
    }
}

void hexText(const std::uint8_t* bytes, std::size_t n, char* out, std::size_t size) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::size_t at = 0;
    // A byte is written only while at + 3 < size, leaving room for its characters and the NUL:
    // with size 9, the bytes AB CD EF print as "AB CD EF" in 8 characters.
    for (std::size_t i = 0; i < n && at + 3 < size; ++i) {
        if (i > 0) {
            out[at++] = ' ';
        }
        out[at++] = digits[bytes[i] >> 4];
        out[at++] = digits[bytes[i] & 0x0F];
    }
    // Size 0 writes nothing at all; otherwise the NUL ends the text, so no byte that fits gives
    // "".
    if (size > 0) {
        out[at < size ? at : size - 1] = '\0';
    }
}

} // namespace quarn::polling
