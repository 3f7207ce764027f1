/*
 * Writes the Line section. It first gives a table of the line log's counters and response times
 * since Connect. It then lists up to reportedFailures of the session's newest failed exchanges,
 * with request and answer bytes in hex. Rows come from the LineLog ring, walked newest first and
 * cut off at sessionFromMs, then reversed to read oldest first. Requests are described using the
 * polled register names, overlaid with the captions of single-point rows from the three parameter
 * tables.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "polling/device_parameters.hpp"
#include "protocol/exchange_record.hpp"
#include "report/report_time.hpp"
#include "report/sections.hpp"

namespace quarn::polling::sections {

namespace {

std::string numberText(std::uint64_t n) {
    return std::to_string(n);
}

// A negative time gives an empty text. Otherwise it is ms to one decimal: 12345 µs gives "12.3".
std::string msText(std::int64_t micros) {
    if (micros < 0) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(micros) / 1000.0);
    return text;
}

// The register names the line's words use: the polled ones and the device tabs' captions.
std::array<const char*, 256> lineRegisterNames(const Device& device) {
    // The polled names come first, and captions overwrite them. Tables are applied in the order
    // battery, solar, wind, so a later table's caption wins at an index shared with an earlier
    // one.
    std::array<const char*, 256> names = polledRegisterNames();
    for (const DeviceParameters* parameters : {&device.battery, &device.solar, &device.wind}) {
        for (const ElementRow& row : parameters->table) {
            // Only single-point rows take part: a multi-point row's indices keep their polled
            // names.
            if (row.points == 1) {
                names[row.readIndices[0]] = row.caption;
                names[row.writeIndices[0]] = row.caption;
            }
        }
    }
    return names;
}

} // namespace

void writeLineSection(Html& html, const SessionData& session, const ReportInputs& inputs) {
    using protocol::ExchangeOutcome;
    const LineLog& log = session.lineLog;
    const LineCounters& n = log.counters;
    html.section("line", "Line");
    html.raw("<h3>Since Connect</h3>\n<table>\n");
    const auto count = [&](const char* caption, std::uint64_t value) {
        html.raw("<tr><th>").text(caption).raw("</th><td class=\"n\">");
        html.text(numberText(value)).raw("</td></tr>\n");
    };
    count("requests sent", n.sent);
    count("answered", n.answered());
    count("exceptions", n.count(ExchangeOutcome::Exception));
    count("no answer", n.count(ExchangeOutcome::NoAnswer));
    count("answer gap", n.count(ExchangeOutcome::AnswerGap));
    count("bad CRC", n.count(ExchangeOutcome::BadCrc));
    count("not fitting the request", n.count(ExchangeOutcome::AnswerDoesNotFit));
    count("wrong address", n.count(ExchangeOutcome::WrongAddress));
    count("wrong function", n.count(ExchangeOutcome::WrongFunction));
    count("bad layout", n.count(ExchangeOutcome::BadLayout));
    count("late answers dropped", n.count(ExchangeOutcome::LateAnswer));
    count("late answer bytes dropped", n.lateAnswerBytes);
    count("stray bytes dropped", n.strayBytes);
    count("broken off, sent again", n.count(ExchangeOutcome::SentAgain));
    count("port failures", n.count(ExchangeOutcome::PortFailure));
    const auto time = [&](const char* caption, std::int64_t micros) {
        html.raw("<tr><th>").text(caption).raw("</th><td class=\"n\">");
        // A negative time means no answer was timed. It is shown as a missing value with a reason,
        // rather than the empty text msText would give.
        if (micros < 0) {
            html.missing("no answer timed");
        } else {
            html.text(msText(micros));
        }
        html.raw("</td></tr>\n");
    };
    time("response ms, last", n.lastResponse);
    time("response ms, mean", n.meanResponse());
    time("response ms, longest", n.longestResponse);
    html.raw("</table>\n");

    // The newest failed exchanges of the session the ring still holds, shown oldest first.
    const std::int64_t from = sessionFromMs(inputs);
    std::vector<const LineRow*> failed;
    // `i-- > 0` walks from size()-1 down to 0 without unsigned wrap-around. The walk also stops as
    // soon as reportedFailures rows are collected, so older rows are never visited.
    for (std::size_t i = log.size(); i-- > 0 && failed.size() < reportedFailures;) {
        const LineRow& row = log.row(i);
        if (row.wallMs < from) {
            // A row from before the session's start is skipped, but the walk goes on rather than
            // ending.
            continue; // an earlier session's
        }
        if (protocol::isFailure(row.record.outcome)) {
            failed.push_back(&row);
        }
    }
    // The rows were gathered newest first; reversing them gives the table's oldest-first order.
    std::reverse(failed.begin(), failed.end());
    html.raw("<h3>Last failed exchanges</h3>\n");
    if (failed.empty()) {
        html.note("No failed exchange recorded.");
        html.endSection();
        return;
    }
    html.raw("<p>The last ").text(std::to_string(failed.size())).raw(" of at most ");
    html.text(std::to_string(reportedFailures)).raw(", oldest first.</p>\n");
    html.raw("<table>\n<tr><th>time</th><th>address</th><th>what</th><th>request</th>"
             "<th>answer</th><th>outcome</th><th>response ms</th></tr>\n");
    const std::array<const char*, 256> names = lineRegisterNames(session.device);
    for (const LineRow* row : failed) {
        const protocol::ExchangeRecord& r = row->record;
        // One 200-char buffer is reused for every cell. describeRequest and hexText each get its
        // size as their limit.
        std::array<char, 200> cell{};
        html.raw("<tr class=\"failed\"><td>")
            .text(reportTimeText(inputs.localTime, row->wallMs, true))
            .raw("</td><td class=\"n\">");
        // A row with no request bytes leaves the address cell empty, except for a late answer,
        // whose address is still shown.
        if (r.requestLength > 0 || r.outcome == protocol::ExchangeOutcome::LateAnswer) {
            html.text(std::to_string(r.address));
        }
        describeRequest(*row, names, cell.data(), cell.size());
        html.raw("</td><td>").text(cell.data()).raw("</td><td>");
        // The length is clamped to the stored array, since requestLength can be larger than what
        // the record holds.
        hexText(r.request.data(), std::min<std::size_t>(r.requestLength, r.request.size()),
                cell.data(), cell.size());
        html.text(cell.data()).raw("</td><td>");
        // An Identification request with detail 2 is the one whose answer carries text 2. When
        // redacting, that answer is withheld, but only if it has bytes; an empty answer still
        // shows as empty hex.
        const bool text2 = row->asker == Asker::Identification && row->askerDetail == 2;
        if (inputs.redact && text2 && r.answerLength > 0) {
            html.text(withheldText);
        } else {
            hexText(r.answer.data(), std::min<std::size_t>(r.answerLength, r.answer.size()),
                    cell.data(), cell.size());
            html.text(cell.data());
            // When more bytes came than were stored, the hex is followed by the full count, e.g. "
            // ... (300 bytes)".
            if (r.answerLength > r.answer.size()) {
                html.text(" ... (" + std::to_string(r.answerLength) + " bytes)");
            }
        }
        html.raw("</td><td>");
        // For stray bytes and late answers, the outcome text is followed by answerLength in
        // parentheses.
        if (r.outcome == ExchangeOutcome::StrayBytes || r.outcome == ExchangeOutcome::LateAnswer) {
            html.text(std::string(outcomeText(r.outcome)) + " (" + std::to_string(r.answerLength) +
                      ")");
        } else {
            html.text(outcomeText(r.outcome));
        }
        html.raw("</td><td class=\"n\">");
        // The response time is shown only when a request was sent.
        if (r.requestLength > 0) {
            html.text(msText(r.responseTime()));
        }
        html.raw("</td></tr>\n");
    }
    html.raw("</table>\n").endSection();
}

} // namespace quarn::polling::sections
