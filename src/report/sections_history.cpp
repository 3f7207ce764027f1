#include <algorithm>
#include <string>
#include <vector>

#include "report/plot.hpp"
#include "report/report_time.hpp"
#include "report/sections.hpp"

namespace quarn::polling::sections {

namespace {

// A value (not only a gap) at or after `from`.
bool holdsValueFrom(const ValueHistory& history, std::int64_t from) {
    bool any = false;
    history.visitFrom(history.lowerBound(from), [&](const TrendPoint& point) {
        any = !point.isGap();
        return !any;
    });
    return any;
}

} // namespace

void writeTrends(Html& html, const SessionData& session, const ReportInputs& inputs) {
    const Trends& trends = session.trends;
    html.section("trends", "Trends");
    // The session's part of the store: what came before its Connect is another session's.
    const std::int64_t start = sessionFromMs(inputs);
    std::int64_t newest = 0;
    bool any = false;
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
    const std::int64_t from = std::max(start, newest - day);
    const std::int64_t to = std::max(newest, from + 1000);
    html.raw("<p>From ").text(reportTimeText(inputs.localTime, from)).raw(" to ");
    html.text(reportTimeText(inputs.localTime, to));
    html.raw(from > start ? " (the last 24 hours)" : " (since Connect)");
    html.raw("; each pixel column shows the smallest and largest value within it.</p>\n");
    std::size_t shown = 0;
    std::vector<std::string> empty;
    for (const TrendQuantity& quantity : trends.quantities) {
        if (!holdsValueFrom(quantity.history, from)) {
            empty.push_back(quantity.name);
            continue;
        }
        writeTrendFigure(html, quantity, from, to, shown++, inputs.localTime);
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
            if (!inputs.redact || text2.empty()) {
                continue;
            }
            for (std::size_t at = shown.find(text2); at != std::string::npos;
                 at = shown.find(text2, at + std::string_view(withheldText).size())) {
                shown.replace(at, text2.size(), withheldText);
            }
        }
        html.text(shown).raw("\n"); // one event a line: a line feed inside one is shown
    }
    html.raw("</pre>\n").endSection();
}

} // namespace quarn::polling::sections
