/*
 * Builds the service report as a single self-contained HTML page from the session data and the
 * report inputs. serviceReport writes the head (a Content-Security-Policy and the inline style
 * sheet) and then the sections in a fixed order: header, identification, live values, error
 * counters, parameters, line, trends and events. Each section appends to one Html builder, where
 * raw() adds markup as given and text() passes data through htmlText. Times come from a
 * caller-supplied local-time function, falling back to UTC computed here. When inputs.redact is
 * set, identification text 2 and the parameter set name are replaced by withheldText wherever they
 * appear, and sessionFromMs sets where the current session starts for the trends and failed
 * exchanges.
 */
#include "report/report.hpp"

#include "inverter/decimal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>

#include "inverter/quantities.hpp"
#include "polling/device_parameters.hpp"
#include "polling/live_values.hpp"
#include "protocol/exchange_record.hpp"
#include "records/error_log.hpp"
#include "report/png.hpp"
#include "trends/axis_labels.hpp"

namespace quarn::polling {

namespace {

// ---- Time ------------------------------------------------------------------------------------

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so the leap day falls at its end. Worked example: 1970-01-01
    // gives y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    // Floor division for negative years, so each 400-year era starts at a year divisible by 400.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of a March-based year: March is month 0 and January month 10, so (153 * 10 + 2) / 5 =
    // 306 days precede 1 January.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Seconds are split with floor semantics, so -1 gives day -1 with 86399 seconds left, that is
// 1969-12-31 23:59:59. Only the year, month, day and time fields are set; the weekday, day of year
// and DST fields stay zero.
std::tm utcOf(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Converts the March-based month back to 1 to 12; January and February belong to the next
    // calendar year, hence the + 1 for m <= 2 below.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    std::tm t{};
    t.tm_year =
        static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0)) - 1900;
    t.tm_mon = static_cast<int>(m) - 1;
    t.tm_mday = static_cast<int>(d);
    t.tm_hour = static_cast<int>(rest / 3600);
    t.tm_min = static_cast<int>(rest / 60 % 60);
    t.tm_sec = static_cast<int>(rest % 60);
    return t;
}

// Rounds towards minus infinity where C++ division truncates: floorDiv(-1500, 1000) is -2, and
// floorDiv(-1, 1000) is -1 rather than 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

std::tm calendarOf(LocalTimeOf localTime, std::int64_t seconds) {
    std::tm t{};
    int offset = 0;
    // The local-time function is used only when one is given and it reports success, and its
    // offset output is ignored; otherwise the UTC calendar stands in, so every time text falls
    // back to UTC.
    if (localTime != nullptr && localTime(seconds, t, offset)) {
        return t;
    }
    return utcOf(seconds);
}

// The PC's offset from UTC at `ms`, in ms, so that time ticks fall on whole local minutes.
std::int64_t localOffsetMs(LocalTimeOf localTime, std::int64_t ms) {
    const std::int64_t seconds = floorDiv(ms, 1000);
    const std::tm t = calendarOf(localTime, seconds);
    const std::int64_t asUtc = daysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                                             static_cast<unsigned>(t.tm_mday)) *
                                   86400 +
                               t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
    return (asUtc - seconds) * 1000;
}

std::string dateText(LocalTimeOf localTime, std::int64_t ms) {
    const std::tm t = calendarOf(localTime, floorDiv(ms, 1000));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return text;
}

std::string clockText(LocalTimeOf localTime, std::int64_t ms) {
    const std::tm t = calendarOf(localTime, floorDiv(ms, 1000));
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// ---- HTML ------------------------------------------------------------------------------------

// Windows-1252 for 0x80..0x9F, as FLTK draws those bytes; 0: none (shown as U+FFFD).
constexpr std::uint16_t windows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes one code point in one to four bytes; the callers pass only values below 0x110000.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of a well-formed UTF-8 sequence at `p` (2 to 4), or 0.
std::size_t utf8Length(const unsigned char* p, std::size_t left) {
    const unsigned char b = p[0];
    std::size_t n = 0;
    std::uint32_t c = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1FU;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0FU;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07U;
    } else {
        return 0;
    }
    if (n > left) {
        return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0U) != 0x80U) {
            return 0;
        }
        c = c << 6 | (p[i] & 0x3FU);
    }
    const bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return 0;
    }
    return n;
}

} // namespace

// The output is always well-formed UTF-8 with the markup characters escaped, so it may stand in
// element content and in quoted attributes. A stray byte 0xE9 is read as U+00E9 and written as C3
// A9; bytes 0x80 to 0x9F go through the table above.
std::string htmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char b = p[i];
        if (b >= 0x80) {
            // Valid multi-byte sequences are copied unchanged.
            if (const std::size_t n = utf8Length(p + i, size - i); n > 0) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
            const std::uint32_t c = b >= 0xA0 ? b : windows1252[b - 0x80];
            appendUtf8(out, c == 0 ? 0xFFFD : c);
            ++i;
            continue;
        }
        switch (b) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // Control characters are made visible rather than dropped: a tab (0x09) becomes
            // U+2409.
            if (b < 0x20) {
                appendUtf8(out, 0x2400U + b); // the control pictures: ␀ .. ␟
            } else if (b == 0x7F) {
                appendUtf8(out, 0x2421U); // ␡
            } else {
                out += static_cast<char>(b);
            }
            break;
        }
        ++i;
    }
    return out;
}

// The fraction is always 0 to 999 because it is measured from the floored second: ms = -1 gives
// "1969-12-31 23:59:59.999".
std::string reportTimeText(LocalTimeOf localTime, std::int64_t ms, bool millis) {
    std::string text = dateText(localTime, ms) + " " + clockText(localTime, ms);
    if (millis) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d",
                      static_cast<int>(ms - floorDiv(ms, 1000) * 1000));
        text += fraction;
    }
    return text;
}

namespace {

// ---- Building blocks -------------------------------------------------------------------------

constexpr const char* styleSheet =
    "body{font-family:sans-serif;font-size:14px;margin:16px;color:#111}"
    "h1{font-size:22px}h2{font-size:18px;border-bottom:1px solid #999;margin-top:28px}"
    "table{border-collapse:collapse;margin:6px 0}"
    "th,td{border:1px solid #bbb;padding:2px 8px;text-align:left;vertical-align:top}"
    "th{background:#eee}td.n{text-align:right;font-family:monospace}"
    ".missing{color:#777;font-style:italic}.differs{background:#fde2c8}"
    "tr.failed td{color:#a00}pre{background:#f6f6f6;padding:8px;border:1px solid #ddd}"
    ".lamp{display:inline-block;width:12px;height:12px;border-radius:6px;"
    "border:1px solid #555;margin-right:6px;vertical-align:middle}"
    ".on{background:#0c0}.off{background:#bbb}.unknown{background:#fff}"
    ".plot{position:relative;margin:4px 0 18px 0}.plot img{position:absolute}"
    ".plot span{position:absolute;font-size:11px;white-space:nowrap}"
    ".plot .v{text-align:right}.plot .t{text-align:center}"
    "figure{margin:10px 0;break-inside:avoid;page-break-inside:avoid}"
    "figcaption{font-weight:bold}";

// Collects the whole page in out. raw() is meant for markup written in this file; anything that
// comes from the device, the user or the inputs goes through text(), lines(), missing(), note() or
// fact(), which escape it. Each call returns the builder so calls can be chained.
class Html {
public:
    std::string out;

    Html& raw(std::string_view text) {
        out.append(text);
        return *this;
    }
    Html& text(std::string_view text) {
        out.append(htmlText(text));
        return *this;
    }
    // Lines of preformatted text: the line feeds stay, everything else as text().
    Html& lines(std::string_view text) {
        // The loop bound start <= size lets a final empty line be visited, so a trailing line feed
        // is kept: "a\n" writes "a", a line feed, then an empty piece. Empty text writes nothing.
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            out.append(htmlText(text.substr(start, end - start)));
            if (end == text.size()) {
                break;
            }
            out += '\n';
            start = end + 1;
        }
        return *this;
    }
    Html& missing(std::string_view why) {
        out.append("<span class=\"missing\">(").append(htmlText(why)).append(")</span>");
        return *this;
    }
    // id and title are appended unescaped; the callers pass literals only.
    Html& section(const char* id, const char* title) {
        out.append("<section id=\"").append(id).append("\"><h2>").append(title).append("</h2>\n");
        return *this;
    }
    Html& endSection() { return raw("</section>\n"); }
    Html& note(std::string_view text) {
        out.append("<p class=\"missing\">").append(htmlText(text)).append("</p>\n");
        return *this;
    }
    // One row of a two-column table: a caption and a value, or why there is none.
    Html& fact(const char* caption, std::string_view value, std::string_view whyMissing = {}) {
        out.append("<tr><th>").append(caption).append("</th><td>");
        if (value.empty() && !whyMissing.empty()) {
            missing(whyMissing);
        } else {
            text(value);
        }
        out.append("</td></tr>\n");
        return *this;
    }
};

// Why the device's data are missing in this state.
const char* missingBecause(SessionState state) {
    // Offline and Failed share a reason; Connected, and any value outside the listed cases, falls
    // through to "not read yet".
    switch (state) {
    case SessionState::Offline:
    case SessionState::Failed:
        return "not connected";
    case SessionState::Opening:
        return "the port is being opened";
    case SessionState::Identifying:
        return "the device is being identified";
    case SessionState::Reconnecting:
        return "the link is lost and being restored";
    case SessionState::OtherUnit:
        return "another unit answered after the link was restored";
    case SessionState::Connected:
        break;
    }
    return "not read yet";
}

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
    // Only the Failed state reaches this line, and it adds the port's own error text, which is
    // escaped when written.
    return "port failure: " + inputs.portError;
}

std::string withheldOr(const ReportInputs& inputs, std::string_view text) {
    return inputs.redact ? std::string(withheldText) : std::string(text);
}

// The file name of a path, without the folders (which name the user's own).
std::string baseName(std::string_view path) {
    // Both separators are checked, so "C:\\sets\\a.par" and "sets/a.par" give "a.par"; a path with
    // no separator is returned whole.
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string numberText(std::uint64_t n) {
    return std::to_string(n);
}

// Negative times stand for "none" and give an empty text; 1234 microseconds give "1.2".
std::string msText(std::int64_t micros) {
    if (micros < 0) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(micros) / 1000.0);
    return text;
}

// The wall clock (ms) from which the trends and the failed exchanges are the session's: its
// start, or the report's own moment while Connect has not passed yet; with no Connect since the
// program started, everything (there is nothing).
std::int64_t sessionFromMs(const ReportInputs& inputs) {
    // None gives the smallest int64 so that every timestamp counts as this session's. Starting
    // uses the report's moment, in ms floored from pcMicros.
    switch (inputs.unit.stage) {
    case UnitSession::Stage::None:
        return std::numeric_limits<std::int64_t>::min();
    case UnitSession::Stage::Starting:
        return floorDiv(inputs.pcMicros, 1000);
    case UnitSession::Stage::Running:
    case UnitSession::Stage::Ended:
        break;
    }
    return inputs.unit.fromMs;
}

// "with <text 2> <text 3>" of the session's unit, text 2 withheld when asked.
std::string unitText(const ReportInputs& inputs) {
    const UnitSession& unit = inputs.unit;
    if (!unit.identified) {
        return "in which no unit was identified";
    }
    // texts[2] is not withheld; only text 2 is.
    return "with " + withheldOr(inputs, unit.texts[1].data()) + " " + unit.texts[2].data();
}

// Which session the report holds: the one running since Connect, or the last one.
std::string sessionText(const ReportInputs& inputs) {
    const UnitSession& unit = inputs.unit;
    // Three forms: no session since start, the last ended session with its end time, or the
    // running one, with a note when another unit answered after the link was lost.
    if (unit.stage == UnitSession::Stage::None) {
        return "Not connected: no session since the program started.";
    }
    const std::string from = reportTimeText(inputs.localTime, sessionFromMs(inputs));
    if (unit.stage == UnitSession::Stage::Ended) {
        return "Not connected: this report holds the last session, " + unitText(inputs) +
               ", from " + from + " to " + reportTimeText(inputs.localTime, unit.toMs) + ".";
    }
    std::string text = "This report holds the session since Connect at " + from;
    if (unit.identified) {
        text += ", " + unitText(inputs);
    }
    if (inputs.state == SessionState::OtherUnit) {
        text += "; the unit under Identification is another one, found after the link was lost";
    }
    return text + ".";
}

// ---- Sections --------------------------------------------------------------------------------

void writeHeader(Html& html, const ReportInputs& inputs) {
    html.section("report", "Report");
    html.raw("<table>\n");
    // The report's own moment, floored from microseconds to milliseconds.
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
    // Under redaction text 2 is withheld even when it has not been read, so the report does not
    // show whether it was.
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
    // No address gives "none in use" rather than the state's reason.
    html.fact("Address", inputs.address ? std::to_string(*inputs.address) : std::string(),
              "none in use");
    html.fact("Port", inputs.portName, "none given");
    html.fact("Connection", connectionText(inputs));
    html.raw("</table>\n").endSection();
}

void readoutRow(Html& html, const char* caption, const ReadoutText& shown, const char* why) {
    html.raw("<tr><th>").text(caption).raw("</th><td class=\"n\">");
    // A blank read-out gets the state's reason, and its unit cell stays empty, so no unit stands
    // without a value.
    if (shown.isBlank()) {
        html.missing(why);
    } else {
        html.text(shown.view());
    }
    html.raw("</td><td>");
    if (!shown.isBlank() && shown.unit != nullptr) {
        html.text(shown.unit);
    }
    html.raw("</td></tr>\n");
}

// A tab's read-outs from the read-out table, each quantity's together where its first stands.
void writeReadouts(Html& html, const LiveValues& live, ReadoutTab tab, const char* why) {
    for (const Readout& r : readout::rows) {
        // textReadoutOf picks one row per entry; other rows of the same entry are skipped here and
        // written in the inner loop instead, in table order. If an entry stands in rows 3 and 9
        // with row 3 picked, both rows appear at row 3's place, and the entry is written only
        // once.
        if (r.tab != tab || textReadoutOf(r.entry) != &r) {
            continue;
        }
        for (const Readout& same : readout::rows) {
            if (same.tab == tab && same.entry == r.entry) {
                readoutRow(html, readout::captionOf(same), live.shown(same), why);
            }
        }
    }
}

void lampRow(Html& html, Lamp lamp, std::optional<bool> state, const char* why) {
    html.raw("<tr><th>").text(lampCaption(lamp)).raw("</th><td>");
    // An unknown lamp state gets a hollow lamp and the reason, not "off".
    if (!state) {
        html.raw("<span class=\"lamp unknown\"></span>").missing(why);
    } else if (*state) {
        html.raw("<span class=\"lamp on\"></span>on");
    } else {
        html.raw("<span class=\"lamp off\"></span>off");
    }
    html.raw("</td></tr>\n");
}

void writeLiveValues(Html& html, const SessionData& session, const ReportInputs& inputs) {
    const LiveValues& live = session.device.liveValues;
    const char* why = missingBecause(inputs.state);
    html.section("live-values", "Live values");
    html.raw("<h3>Values</h3>\n<table>\n<tr><th>Read-out</th><th>Value</th><th>Unit</th></tr>\n");
    writeReadouts(html, live, ReadoutTab::Values, why);
    html.raw("</table>\n<h3>Lamps</h3>\n<table>\n");
    for (std::size_t i = 0; i < lampCount; ++i) {
        const auto lamp = static_cast<Lamp>(i);
        lampRow(html, lamp, live.lamp(lamp), why);
    }
    html.raw("</table>\n<h3>Statices</h3>\n<table>\n");
    html.raw("<tr><th>Read-out</th><th>Value</th><th>Unit</th></tr>\n");
    writeReadouts(html, live, ReadoutTab::Statics, why);
    html.raw("</table>\n").endSection();
}

void writeErrors(Html& html, const SessionData& session, const ReportInputs& inputs) {
    html.section("errors", "Error counters");
    const protocol::Response& record = session.registerCache[ErrorCountersEntry].response;
    // Counters are shown only from a cached ErrorData answer; anything else gives a note and ends
    // the section early.
    if (!record.is(protocol::ResponseType::ErrorData)) {
        html.note(std::string("The error counters are not known: ") + missingBecause(inputs.state) +
                  ".");
        html.endSection();
        return;
    }
    std::array<std::uint16_t, errorKindCount> values{};
    for (std::size_t i = 0; i < errorKindCount; ++i) {
        values[i] = record.words[i];
    }
    // As the Error tab shows them: four columns of five.
    html.raw("<table>\n");
    // kind = 5 * column + row fills the grid column by column, so this layout reads kinds 0 to 19:
    // row 1, column 2 is kind 11. A counter of 0xFFFF is shown as "----".
    for (std::size_t row = 0; row < 5; ++row) {
        html.raw("<tr>");
        for (std::size_t column = 0; column < 4; ++column) {
            const std::size_t kind = 5 * column + row;
            html.raw("<th>").text(errorKindNames[kind]).raw("</th><td class=\"n\">");
            html.text(values[kind] == 0xFFFF ? std::string("----") : std::to_string(values[kind]));
            html.raw("</td>");
        }
        html.raw("</tr>\n");
    }
    html.raw("</table>\n<h3>Error log</h3>\n<pre>");
    char stamp[40];
    // pcMicros is divided by 1000000 to get seconds; the stamp has the form "YYYY-MM-DD_hh:mm:ss".
    const std::tm t = calendarOf(inputs.localTime, floorDiv(inputs.pcMicros, 1'000'000));
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    html.lines(
        errorLogFileText(withheldOr(inputs, inputs.texts[1]), inputs.texts[2], stamp, values));
    html.raw("</pre>\n").endSection();
}

void writeParameters(Html& html, const SessionData& session, const ReportInputs& inputs) {
    html.section("parameters", "Parameters");
    const Device& device = session.device;
    const DeviceParameters* parameters = device.parametersOf(device.tab());
    if (parameters == nullptr) {
        html.note(std::string("No device tab: the device type is not known (") +
                  missingBecause(inputs.state) + ").");
        html.endSection();
        return;
    }
    // An editor that holds no value yet counts as still being read; the count goes into the
    // paragraph only when it is above zero.
    const std::size_t count = parameters->editors.size();
    std::size_t reading = 0;
    for (const Editor& editor : parameters->editors) {
        reading += editor.holdsValue() ? 0 : 1;
    }
    html.raw("<p>").text(deviceTypeName(parameters->deviceType)).raw(" tab, ");
    html.text(std::to_string(count)).raw(count == 1 ? " parameter." : " parameters.");
    if (reading > 0) {
        html.raw(" <span class=\"missing\">")
            .text(std::to_string(reading) + " of " + std::to_string(count) + " still being read.")
            .raw("</span>");
    }
    html.raw("</p>\n");

    // The comparison with the last parameter set, as the parameter set window makes it.
    std::vector<EditorDescription> descriptions(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Editor& e = parameters->editors[i];
        descriptions[i].caption = parameters->captionOf(i);
        descriptions[i].unit = parameters->rowOf(i).unit;
        descriptions[i].readIndex = e.readIndex;
        descriptions[i].writeIndex = e.writeIndex;
        descriptions[i].minimum = e.minimum;
        descriptions[i].maximum = e.maximum;
        descriptions[i].step = e.step;
    }
    // Editors still being read give no device value to compareSet.
    const auto deviceValueOf = [&](std::size_t i) -> std::optional<double> {
        const Editor& e = parameters->editors[i];
        return e.holdsValue() ? std::optional<double>(e.deviceValue) : std::nullopt;
    };
    const ParameterSet* set = inputs.lastSet;
    // compared is not changed after it is filled, so the pointers in comparedOf to its rows stay
    // valid through the table below. An editor that compareSet gives no row for keeps nullptr and
    // shows "not in the set".
    std::vector<const ComparedRow*> comparedOf(count, nullptr);
    std::vector<ComparedRow> compared;
    const std::string setName =
        set == nullptr ? std::string() : withheldOr(inputs, baseName(inputs.lastSetName));
    // A set of another device type is named but not compared; clearing set also leaves out the two
    // set columns of the table.
    if (set != nullptr && set->deviceType != parameters->deviceType) {
        html.raw("<p>The last parameter set, ").text(setName).raw(", is of device type ");
        html.text(std::to_string(set->deviceType) + " (" + deviceTypeName(set->deviceType) +
                  "): not compared.</p>\n");
        set = nullptr;
    } else if (set != nullptr) {
        compared = compareSet(*set, descriptions, deviceValueOf);
        for (const ComparedRow& row : compared) {
            comparedOf[row.editor] = &row;
        }
        std::size_t differing = 0;
        for (const ComparedRow& row : compared) {
            differing += row.differs ? 1 : 0;
        }
        html.raw("<p>Compared with the last parameter set ").text(setName).raw(": ");
        html.text(std::to_string(differing))
            .raw(differing == 1 ? " parameter differs" : " parameters differ");
        html.raw(" (marked).</p>\n");
    } else {
        html.raw("<p>No parameter set opened or applied: nothing compared.</p>\n");
    }

    html.raw("<table>\n<tr><th>Parameter</th><th>Value</th><th>Unit</th>");
    if (set != nullptr) {
        html.raw("<th>In the parameter set</th><th></th>");
    }
    html.raw("</tr>\n");
    for (std::size_t i = 0; i < count; ++i) {
        const Editor& e = parameters->editors[i];
        const ComparedRow* row = comparedOf[i];
        const bool differs = row != nullptr && row->differs;
        html.raw(differs ? "<tr class=\"differs\"><td>" : "<tr><td>");
        html.text(descriptions[i].caption).raw("</td><td class=\"n\">");
        if (e.holdsValue()) {
            html.text(valueText(e.deviceValue, e.step));
        } else {
            // While connected, a missing value is only waiting for its read; otherwise it carries
            // the state's reason.
            html.missing(inputs.state == SessionState::Connected ? "being read"
                                                                 : missingBecause(inputs.state));
        }
        html.raw("</td><td>").text(descriptions[i].unit).raw("</td>");
        if (set != nullptr) {
            html.raw("<td class=\"n\">");
            if (row == nullptr) {
                html.missing("not in the set");
            } else {
                html.text(set->rows[row->setRow].valueText);
            }
            html.raw("</td><td>").raw(differs ? "differs" : "").raw("</td>");
        }
        html.raw("</tr>\n");
    }
    html.raw("</table>\n").endSection();
}

// The register names the line's words use: the polled ones and the device tabs' captions.
std::array<const char*, 256> lineRegisterNames(const Device& device) {
    std::array<const char*, 256> names = polledRegisterNames();
    // Only single-point rows name a register. The tabs are laid over the polled names in this
    // order, so a later tab's caption replaces an earlier one at the same index.
    for (const DeviceParameters* parameters : {&device.battery, &device.solar, &device.wind}) {
        for (const ElementRow& row : parameters->table) {
            if (row.points == 1) {
                names[row.readIndices[0]] = row.caption;
                names[row.writeIndices[0]] = row.caption;
            }
        }
    }
    return names;
}

void writeLineSection(Html& html, const SessionData& session, const ReportInputs& inputs) {
    using protocol::ExchangeOutcome;
    const LineLog& log = session.lineLog;
    const LineCounters& n = log.counters;
    html.section("line", "Line");
    html.raw("<h3>Since Connect</h3>\n<table>\n");
    // Each counter row is a right-aligned number; the time rows below show "no answer timed" for a
    // negative time.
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
    // i-- > 0 tests i before decrementing it, so i runs from size - 1 down to 0 and the unsigned
    // index never wraps. The walk goes from the newest row back and stops once reportedFailures
    // rows are found; rows older than the session are passed over.
    for (std::size_t i = log.size(); i-- > 0 && failed.size() < reportedFailures;) {
        const LineRow& row = log.row(i);
        if (row.wallMs < from) {
            continue; // an earlier session's
        }
        if (protocol::isFailure(row.record.outcome)) {
            failed.push_back(&row);
        }
    }
    // Collected newest first, shown oldest first.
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
        std::array<char, 200> cell{};
        html.raw("<tr class=\"failed\"><td>")
            .text(reportTimeText(inputs.localTime, row->wallMs, true))
            .raw("</td><td class=\"n\">");
        // The address cell is filled only when a request was sent or for a late answer; stray
        // bytes leave it empty.
        if (r.requestLength > 0 || r.outcome == protocol::ExchangeOutcome::LateAnswer) {
            html.text(std::to_string(r.address));
        }
        describeRequest(*row, names, cell.data(), cell.size());
        html.raw("</td><td>").text(cell.data()).raw("</td><td>");
        // At most the stored bytes are shown, since the recorded length may be larger than the
        // buffer; for answers the full length is added after the bytes.
        hexText(r.request.data(), std::min<std::size_t>(r.requestLength, r.request.size()),
                cell.data(), cell.size());
        html.text(cell.data()).raw("</td><td>");
        // The answer to the identification request for text 2 would spell out text 2, so under
        // redaction it is withheld.
        const bool text2 = row->asker == Asker::Identification && row->askerDetail == 2;
        if (inputs.redact && text2 && r.answerLength > 0) {
            html.text(withheldText);
        } else {
            hexText(r.answer.data(), std::min<std::size_t>(r.answerLength, r.answer.size()),
                    cell.data(), cell.size());
            html.text(cell.data());
            if (r.answerLength > r.answer.size()) {
                html.text(" ... (" + std::to_string(r.answerLength) + " bytes)");
            }
        }
        html.raw("</td><td>");
        // For stray bytes and late answers the byte count is shown beside the outcome.
        if (r.outcome == ExchangeOutcome::StrayBytes || r.outcome == ExchangeOutcome::LateAnswer) {
            html.text(std::string(outcomeText(r.outcome)) + " (" + std::to_string(r.answerLength) +
                      ")");
        } else {
            html.text(outcomeText(r.outcome));
        }
        html.raw("</td><td class=\"n\">");
        if (r.requestLength > 0) {
            html.text(msText(r.responseTime()));
        }
        html.raw("</td></tr>\n");
    }
    html.raw("</table>\n").endSection();
}

// ---- Trend pictures --------------------------------------------------------------------------

constexpr int plotWidth = 640; // pixel columns: one TrendColumn each
constexpr int plotHeight = 120;
constexpr int labelWidth = 76; // value labels left of the picture
constexpr int axisHeight = 34; // time labels and the date below the picture

// Palette indices matching plotPalette; the six curve colours start at firstCurve, index 6.
enum PlotColour : std::uint8_t { White, StripBackground, Frame, Grid, Gap, Tick, firstCurve };
const std::vector<Rgb> plotPalette = {
    {255, 255, 255}, {245, 245, 245}, {160, 160, 160}, {220, 220, 220},
    {255, 200, 200}, {0, 0, 0},       {0, 0, 255},     {128, 0, 0},
    {0, 128, 0},     {128, 0, 128},   {0, 128, 128},   {128, 128, 0},
};
constexpr std::size_t curveColourCount = 6;

// Label steps of the time axis, ms: the first that leaves 90 pixels between two labels.
constexpr std::int64_t timeSteps[] = {1000,     2000,     5000,     10000,     15000,
                                      30000,    60000,    120000,   300000,    600000,
                                      900000,   1800000,  3600000,  7200000,   10800000,
                                      21600000, 43200000, 86400000, 172800000, 604800000};

// Reduces the history to one column per pixel, finds the extremes, pads them into a scale, paints
// the picture, then writes the caption, the extremes, the value labels, the image and the time
// labels, all placed by the same valueY and timeX.
void writeTrend(Html& html, const TrendQuantity& quantity, std::int64_t from, std::int64_t to,
                std::size_t index, const ReportInputs& inputs) {
    std::vector<TrendColumn> columns(plotWidth);
    reduceToColumns(quantity.history, from, to, columns);
    double low = 0;
    double high = 0;
    bool any = false;
    for (const TrendColumn& c : columns) {
        if (c.hasValue) {
            low = any ? std::min(low, c.min) : c.min;
            high = any ? std::max(high, c.max) : c.max;
            any = true;
        }
    }
    const double smallest = low;
    const double largest = high;
    // The scale as the trend window makes it: a margin above and below, a flat curve centred.
    if (!any || high - low < 1e-12) {
        const double pad = std::max(std::abs(high) * 0.05, 1.0);
        low -= pad;
        high += pad;
    } else {
        const double pad = (high - low) * 0.08;
        low -= pad;
        high += pad;
    }
    const int curveH = plotHeight - 2;
    // The padded low end maps to row 118 and the high end to row 1: 1 + 118 - 1 - 117 = 1.
    const auto valueY = [&](double v) {
        return 1 + curveH - 1 - static_cast<int>((v - low) / (high - low) * (curveH - 1));
    };
    // from maps to column 0 and to maps to 640, one past the last column; writeTrends keeps to at
    // least one second after from.
    const auto timeX = [&](std::int64_t t) {
        return static_cast<int>(static_cast<double>(t - from) / static_cast<double>(to - from) *
                                plotWidth);
    };
    const auto colour = static_cast<std::uint8_t>(firstCurve + index % curveColourCount);

    Picture picture(plotWidth, plotHeight, plotPalette);
    picture.fill(0, 0, plotWidth, plotHeight, StripBackground);
    const AxisLabels labels = axisLabels(low, high, std::max(plotHeight / 30, 1));
    for (double v : labels.values) {
        picture.horizontal(1, plotWidth - 2, valueY(v), Grid);
    }
    // The largest step, one week, is used when no step reaches 90 px. A 24-hour span has 640 /
    // 86400000 px per ms, and the first step of at least 90 px is 6 h (21600000 ms), which gives
    // 160 px.
    std::int64_t step = timeSteps[std::size(timeSteps) - 1];
    for (std::int64_t s : timeSteps) {
        if (static_cast<double>(s) / static_cast<double>(to - from) * plotWidth >= 90.0) {
            step = s;
            break;
        }
    }
    const std::int64_t offset = localOffsetMs(inputs.localTime, to);
    // The first local multiple of step strictly after from: with offset 0, a step of 60000 and
    // from 90000, this gives 120000, and from = 120000 gives 180000, so a tick exactly at from is
    // not drawn.
    const std::int64_t firstTick = (floorDiv(from + offset, step) + 1) * step - offset;
    for (std::int64_t t = firstTick; t < to; t += step) {
        picture.vertical(timeX(t), 1, plotHeight - 2, Grid);
    }
    picture.frame(0, 0, plotWidth, plotHeight, Frame);
    // Per column the range of its values, joined to the column before unless a gap lies
    // between: across at the old value, then up or down to the new one.
    picture.clip(1, 1, plotWidth - 2, plotHeight - 2);
    // previousX = -1 means no column has drawn yet, so the first column with a value is never
    // joined even if it is marked as joined.
    int previousX = -1;
    double previousLast = 0;
    for (int x = 0; x < plotWidth; ++x) {
        const TrendColumn& c = columns[static_cast<std::size_t>(x)];
        if (c.hasGap) {
            picture.vertical(x, plotHeight - 5, plotHeight - 2, Gap);
        }
        if (!c.hasValue) {
            continue;
        }
        if (c.joinedToPrevious && previousX >= 0) {
            picture.horizontal(previousX, x, valueY(previousLast), colour);
            picture.vertical(x, valueY(previousLast), valueY(c.first), colour);
        }
        picture.vertical(x, valueY(c.min), valueY(c.max), colour);
        if (!c.joinedToPrevious) {
            // A column not joined to its neighbour gets a dot at its first value, so a single
            // isolated value is still visible.
            picture.fill(x - 1, valueY(c.first) - 1, 3, 3, colour); // a start, or a lone value
        }
        previousX = x;
        previousLast = c.last;
    }
    picture.unclip();

    std::string title = quantity.name;
    // The bracket holds the labels' prefix before the unit; it is left out only when both are
    // empty.
    const std::string unit = std::string(labels.prefix) + quantity.unit;
    if (!unit.empty()) {
        title += " [" + unit + "]";
    }
    html.raw("<figure><figcaption>").text(title).raw("</figcaption>\n");
    html.raw("<p>");
    // The extremes are the unpadded smallest and largest values, printed with the quantity's
    // decimals.
    const std::string unitAfter = quantity.unit.empty() ? "" : " " + quantity.unit;
    if (any) {
        html.raw("smallest ").text(decimalsText(smallest, quantity.decimals) + unitAfter);
        html.raw(", largest ").text(decimalsText(largest, quantity.decimals) + unitAfter);
    } else {
        html.missing("no value in this span");
    }
    html.raw("</p>\n");
    char box[96];
    std::snprintf(box, sizeof box, "<div class=\"plot\" style=\"width:%dpx;height:%dpx\">\n",
                  labelWidth + plotWidth + 40, plotHeight + axisHeight);
    html.raw(box);
    for (std::size_t i = 0; i < labels.values.size(); ++i) {
        std::snprintf(box, sizeof box, "<span class=\"v\" style=\"left:0;top:%dpx;width:%dpx\">",
                      valueY(labels.values[i]) - 7, labelWidth - 6);
        html.raw(box).text(labels.texts[i]).raw("</span>\n");
    }
    std::snprintf(box, sizeof box,
                  "<img style=\"left:%dpx;top:0\" width=\"%d\" height=\"%d\" alt=\"", labelWidth,
                  plotWidth, plotHeight);
    html.raw(box).text(quantity.name).raw(" trend\" src=\"data:image/png;base64,");
    html.raw(base64(pngFile(picture))).raw("\">\n");
    std::string previousDate;
    // The same ticks as the grid lines in the picture, so each clock label sits under its line;
    // dates appear on the first tick and where the local date changes.
    for (std::int64_t t = firstTick; t < to; t += step) {
        std::snprintf(box, sizeof box, "<span class=\"t\" style=\"left:%dpx;top:%dpx;width:90px\">",
                      labelWidth + timeX(t) - 45, plotHeight + 2);
        html.raw(box).text(clockText(inputs.localTime, t)).raw("</span>\n");
        const std::string date = dateText(inputs.localTime, t);
        if (date != previousDate) {
            std::snprintf(box, sizeof box,
                          "<span class=\"t\" style=\"left:%dpx;top:%dpx;width:90px\">",
                          labelWidth + timeX(t) - 45, plotHeight + 17);
            html.raw(box).text(date).raw("</span>\n");
            previousDate = date;
        }
    }
    html.raw("</div></figure>\n");
}

// A value (not only a gap) at or after `from`.
bool holdsValueFrom(const ValueHistory& history, std::int64_t from) {
    bool any = false;
    // The callback answers false at the first point that is not a gap, and any keeps the result of
    // the last point visited, so a run of trailing gaps counts as nothing.
    history.visitFrom(history.lowerBound(from), [&](const TrendPoint& point) {
        any = !point.isGap();
        return !any;
    });
    return any;
}

void writeTrends(Html& html, const SessionData& session, const ReportInputs& inputs) {
    const Trends& trends = session.trends;
    html.section("trends", "Trends");
    // The session's part of the store: what came before its Connect is another session's.
    const std::int64_t start = sessionFromMs(inputs);
    std::int64_t newest = 0;
    bool any = false;
    // newest is the latest point among quantities with a value in the session; history.back()
    // exists for them, since holdsValueFrom found a point.
    for (const TrendQuantity& quantity : trends.quantities) {
        if (holdsValueFrom(quantity.history, start)) {
            newest =
                any ? std::max(newest, quantity.history.back().time) : quantity.history.back().time;
            any = true;
        }
    }
    if (!any) {
        html.note(std::string("No value recorded ") +
                  (inputs.unit.stage == UnitSession::Stage::None ? "since the program started ("
                                                                 : "since Connect (") +
                  missingBecause(inputs.state) + ").");
        html.endSection();
        return;
    }
    constexpr std::int64_t day = 24LL * 60 * 60 * 1000;
    // At most 24 hours back from the newest point and never before the session's start: a session
    // started 100 h before newest shows 76 h to 100 h, marked "the last 24 hours".
    const std::int64_t from = std::max(start, newest - day);
    // to is at least one second after from, so the scales divide by a non-zero span.
    const std::int64_t to = std::max(newest, from + 1000);
    html.raw("<p>From ").text(reportTimeText(inputs.localTime, from)).raw(" to ");
    html.text(reportTimeText(inputs.localTime, to));
    html.raw(from > start ? " (the last 24 hours)" : " (since Connect)");
    html.raw("; each pixel column shows the smallest and largest value within it.</p>\n");
    std::size_t shown = 0;
    std::vector<std::string> empty;
    for (const TrendQuantity& quantity : trends.quantities) {
        // A quantity is checked again from the shown span's start; one whose values are all older
        // is listed in the closing note instead of drawn.
        if (!holdsValueFrom(quantity.history, from)) {
            empty.push_back(quantity.name);
            continue;
        }
        // shown counts only drawn figures, so the colours run in order over the figures actually
        // shown.
        writeTrend(html, quantity, from, to, shown++, inputs);
    }
    if (!empty.empty()) {
        std::string names;
        for (const std::string& name : empty) {
            names += (names.empty() ? "" : ", ") + name;
        }
        html.note("No value recorded: " + names + ".");
    }
    html.endSection();
}

void writeEvents(Html& html, const ReportInputs& inputs) {
    html.section("events", "Events");
    if (inputs.events.empty()) {
        html.note("No event recorded.");
        html.endSection();
        return;
    }
    html.raw("<pre>");
    // Identification text 2 may stand in an event (a file named after the device, the unit
    // identified): the one read now and the session's unit's, which is the last one's while not
    // connected.
    const std::string_view texts2[] = {inputs.texts[1], inputs.unit.texts[1].data()};
    for (const std::string& line : inputs.events) {
        std::string shown = line;
        for (const std::string_view text2 : texts2) {
            // An empty text is skipped, since it would match at every position.
            if (!inputs.redact || text2.empty()) {
                continue;
            }
            // The search resumes after the inserted withheldText, so the loop ends even if
            // withheldText itself contains text 2.
            for (std::size_t at = shown.find(text2); at != std::string::npos;
                 at = shown.find(text2, at + std::string_view(withheldText).size())) {
                shown.replace(at, text2.size(), withheldText);
            }
        }
        html.text(shown).raw("\n"); // one event a line: a line feed inside one is shown
    }
    html.raw("</pre>\n").endSection();
}

} // namespace

// The sections are written in a fixed order into one builder, and the finished page is moved out
// of it.
std::string serviceReport(const SessionData& session, const ReportInputs& inputs) {
    Html html;
    html.raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    // Nothing may be fetched: pictures are data, the style sheet is here.
    html.raw("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
             "img-src data:; style-src 'unsafe-inline'\">\n");
    html.raw("<title>Ondrix service report</title>\n<style>").raw(styleSheet);
    html.raw("</style>\n</head>\n<body>\n<h1>Ondrix service report</h1>\n");
    writeHeader(html, inputs);
    writeIdentification(html, session, inputs);
    writeLiveValues(html, session, inputs);
    writeErrors(html, session, inputs);
    writeParameters(html, session, inputs);
    writeLineSection(html, session, inputs);
    writeTrends(html, session, inputs);
    writeEvents(html, inputs);
    html.raw("</body>\n</html>\n");
    return std::move(html.out);
}

WriteResult writeServiceReport(LineWriter write, const std::string& path, std::string_view report) {
    // Only a single trailing line feed is removed before the text goes to the writer.
    if (!report.empty() && report.back() == '\n') {
        report.remove_suffix(1);
    }
    return write(path, false, report);
}

} // namespace quarn::polling
