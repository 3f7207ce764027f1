/*
 * Writes the report's header, identification and error-counter sections from the session data and
 * the report inputs. Each writer opens a section on the Html builder, fills a table through fact
 * rows or raw cells, and closes it with endSection. Where a device value may be missing, it passes
 * missingBecause of the session state as the reason. The private helpers build the connection and
 * session sentences for the header. They withhold identification text 2 through withheldOr when
 * the report redacts.
 */
#include <cstdio>

#include "inverter/quantities.hpp"
#include "polling/live_values.hpp"
#include "protocol/device_answers.hpp"
#include "records/error_log.hpp"
#include "report/report_time.hpp"
#include "report/sections.hpp"

namespace quarn::polling::sections {

namespace {

// Each listed state has its own phrase. Failed breaks out of the switch to the return below, which
// appends the port's error text.
std::string connectionText(const ReportInputs& inputs) {
    switch (inputs.state) {
    case SessionState::Offline:
        return "not connected";
    case SessionState::Opening:
        return "opening the port";
    case SessionState::Identifying:
        return "connected, identifying the device";
    case SessionState::Connected:
        return "connected";
    case SessionState::Reconnecting:
        return "link lost, reconnecting";
    case SessionState::OtherUnit:
        return "another unit found, waiting for the technician";
    case SessionState::Failed:
        break;
    }
    return "port failure: " + inputs.portError;
}

// "with <text 2> <text 3>" of the session's unit, text 2 withheld when asked.
std::string unitText(const ReportInputs& inputs) {
    const UnitSession& unit = inputs.unit;
    if (!unit.identified) {
        return "in which no unit was identified";
    }
    // Only text 2 (index 1) goes through withheldOr; text 3 is printed as it stands.
    return "with " + withheldOr(inputs, unit.texts[1].data()) + " " + unit.texts[2].data();
}

// Which session the report holds: the one running since Connect, or the last one.
std::string sessionText(const ReportInputs& inputs) {
    const UnitSession& unit = inputs.unit;
    // Stage None means there has been no Connect since the program started, so there is no start
    // time to give.
    if (unit.stage == UnitSession::Stage::None) {
        return "Not connected: no session since the program started.";
    }
    const std::string from = reportTimeText(inputs.localTime, sessionFromMs(inputs));
    // An ended session always names its unit. When none was identified, unitText says so instead,
    // giving "... the last session, in which no unit was identified, from ...".
    if (unit.stage == UnitSession::Stage::Ended) {
        return "Not connected: this report holds the last session, " + unitText(inputs) +
               ", from " + from + " to " + reportTimeText(inputs.localTime, unit.toMs) + ".";
    }
    std::string text = "This report holds the session since Connect at " + from;
    // A running session names its unit only once it is identified, so no "in which no unit" phrase
    // appears mid-session.
    if (unit.identified) {
        text += ", " + unitText(inputs);
    }
    // In OtherUnit the unit named above is the session's own, while the Identification section
    // shows the one found now.
    if (inputs.state == SessionState::OtherUnit) {
        text += "; the unit under Identification is another one, found after the link was lost";
    }
    return text + ".";
}
} // namespace

void writeHeader(Html& html, const ReportInputs& inputs) {
    html.section("report", "Report");
    html.raw("<table>\n");
    // pcMicros is in microseconds. floorDiv by 1000 gives ms, rounding down so that a moment
    // before the epoch stays in its own millisecond.
    html.fact("PC time", reportTimeText(inputs.localTime, floorDiv(inputs.pcMicros, 1000)));
    html.fact("Program version", "Ondrix " + inputs.programVersion);
    html.fact("Session", sessionText(inputs));
    html.raw("</table>\n").endSection();
}

void writeIdentification(Html& html, const SessionData& session, const ReportInputs& inputs) {
    const char* why = missingBecause(inputs.state);
    html.section("identification", "Identification");
    html.raw("<table>\n");
    html.fact("Text 1", inputs.texts[0], why);
    // When redacting, text 2 is replaced by withheldText with no reason given, even if it was
    // never read.
    if (inputs.redact) {
        html.fact("Text 2", withheldText);
    } else {
        html.fact("Text 2", inputs.texts[1], why);
    }
    html.fact("Text 3", inputs.texts[2], why);
    const std::optional<std::uint16_t> type = session.deviceType();
    html.fact("Device type",
              type ? std::to_string(*type) + " (" + deviceTypeName(*type) + ")" : std::string(),
              why);
    html.fact("Software version", session.device.liveValues.text(SoftwareVersionEntry).view(), why);
    html.fact("Address", inputs.address ? std::to_string(*inputs.address) : std::string(),
              "none in use");
    html.fact("Port", inputs.portName, "none given");
    html.fact("Connection", connectionText(inputs));
    html.raw("</table>\n").endSection();
}

void writeErrors(Html& html, const SessionData& session, const ReportInputs& inputs) {
    html.section("errors", "Error counters");
    const std::optional<protocol::ErrorCounters> counters =
        protocol::errorCountersOf(session.registerCache[ErrorCountersEntry].response);
    if (!counters) {
        html.note(std::string("The error counters are not known: ") + missingBecause(inputs.state) +
                  ".");
        html.endSection();
        return;
    }
    const std::array<std::uint16_t, errorKindCount>& values = counters->counts;
    // As the Error tab shows them: four columns of five.
    html.raw("<table>\n");
    for (std::size_t row = 0; row < 5; ++row) {
        html.raw("<tr>");
        for (std::size_t column = 0; column < 4; ++column) {
            // The kinds run down the columns. Row 0 holds kinds 0, 5, 10 and 15; row 4 holds 4, 9,
            // 14 and 19. Indices up to 19 are read from both values and errorKindNames.
            const std::size_t kind = 5 * column + row;
            html.raw("<th>").text(errorKindNames[kind]).raw("</th><td class=\"n\">");
            // A count of 0xFFFF is shown as "----" instead of 65535.
            html.text(values[kind] == 0xFFFF ? std::string("----") : std::to_string(values[kind]));
            html.raw("</td>");
        }
        html.raw("</tr>\n");
    }
    html.raw("</table>\n<h3>Error log</h3>\n<pre>");
    char stamp[40];
    // This stamp takes pcMicros directly as microseconds. It joins date and time with an
    // underscore for the error-log text.
    const LocalStamp t = localStampOf(inputs.pcMicros, inputs.localTime);
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    html.lines(
        errorLogFileText(withheldOr(inputs, inputs.texts[1]), inputs.texts[2], stamp, values));
    html.raw("</pre>\n").endSection();
}

} // namespace quarn::polling::sections
