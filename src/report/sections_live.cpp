/*
 * Writes the Live values section from the session's LiveValues: the Values tab's read-outs, then
 * the lamps, then the Statics tab's read-outs, each as a table. A blank read-out or an unknown
 * lamp is shown as missing, with missingBecause of the session state as the reason. writeReadouts
 * follows the read-out table's order, but keeps every row of one quantity together at the place of
 * its text read-out.
 */
#include "inverter/quantities.hpp"
#include "inverter/readouts.hpp"
#include "polling/live_values.hpp"
#include "report/sections.hpp"

namespace quarn::polling::sections {

namespace {

void readoutRow(Html& html, const char* caption, const ReadoutText& shown, const char* why) {
    html.raw("<tr><th>").text(caption).raw("</th><td class=\"n\">");
    // A blank read-out shows the reason, and its unit cell is left empty too, so no unit stands
    // beside a missing value.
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

void lampRow(Html& html, Lamp lamp, std::optional<bool> state, const char* why) {
    html.raw("<tr><th>").text(lampCaption(lamp)).raw("</th><td>");
    if (!state) {
        // An unknown lamp gets its own "unknown" span plus the reason, distinct from on and off.
        html.raw("<span class=\"lamp unknown\"></span>").missing(why);
    } else if (*state) {
        html.raw("<span class=\"lamp on\"></span>on");
    } else {
        html.raw("<span class=\"lamp off\"></span>off");
    }
    html.raw("</td></tr>\n");
}

// A tab's read-outs from the read-out table, each quantity's together where its first stands.
void writeReadouts(Html& html, const LiveValues& live, ReadoutTab tab, const char* why) {
    for (const Readout& r : readout::rows) {
        // Only the row that textReadoutOf returns for its entry starts a group, so each quantity
        // is written once. The inner loop then writes every row of this tab with that entry, in
        // table order.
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

} // namespace

void writeLiveValues(Html& html, const SessionData& session, const ReportInputs& inputs) {
    const LiveValues& live = session.device.liveValues;
    const char* why = missingBecause(inputs.state);
    html.section("live-values", "Live values");
    html.raw("<h3>Values</h3>\n<table>\n<tr><th>Read-out</th><th>Value</th><th>Unit</th></tr>\n");
    writeReadouts(html, live, ReadoutTab::Values, why);
    html.raw("</table>\n<h3>Lamps</h3>\n<table>\n");
    for (std::size_t i = 0; i < lampCount; ++i) {
        // Lamps are addressed by index 0..lampCount-1, cast to the Lamp enum.
        const auto lamp = static_cast<Lamp>(i);
        lampRow(html, lamp, live.lamp(lamp), why);
    }
    html.raw("</table>\n<h3>Statices</h3>\n<table>\n");
    html.raw("<tr><th>Read-out</th><th>Value</th><th>Unit</th></tr>\n");
    writeReadouts(html, live, ReadoutTab::Statics, why);
    html.raw("</table>\n").endSection();
}

} // namespace quarn::polling::sections
