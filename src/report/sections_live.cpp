#include "inverter/quantities.hpp"
#include "polling/live_values.hpp"
#include "report/sections.hpp"

namespace quarn::polling::sections {

namespace {

void readoutRow(Html& html, const char* caption, const ReadoutText& shown, const char* why) {
    html.raw("<tr><th>").text(caption).raw("</th><td class=\"n\">");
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
        html.raw("<span class=\"lamp unknown\"></span>").missing(why);
    } else if (*state) {
        html.raw("<span class=\"lamp on\"></span>on");
    } else {
        html.raw("<span class=\"lamp off\"></span>off");
    }
    html.raw("</td></tr>\n");
}

} // namespace

void writeLiveValues(Html& html, const SessionData& session, const ReportInputs& inputs) {
    const LiveValues& live = session.device.liveValues;
    const char* why = missingBecause(inputs.state);
    html.section("live-values", "Live values");
    // The Values tab's read-outs in its order; the AC voltage read-out shows the phase the
    // window shows, the state its number and then its name.
    constexpr CacheIndex valuesTab[] = {
        AcPowerEntry,        AcCurrentEntry,      AcVoltageAEntry, FrequencyEntry,
        PmaxEntry,           DcPowerEntry,        DcVoltageEntry,  EnergyEntry,
        TemperatureEntry,    OperatingStateEntry, UptimeEntry,     NightShutdownEntry,
        StartCountdownEntry, PowerFactorEntry,    CosphiEntry,     DacEntry,
    };
    html.raw("<h3>Values</h3>\n<table>\n<tr><th>Read-out</th><th>Value</th><th>Unit</th></tr>\n");
    for (const CacheIndex entry : valuesTab) {
        const char* caption = quantityOf(entry).caption;
        if (entry == AcVoltageAEntry) {
            readoutRow(html, caption, live.acVoltageText(), why);
            continue;
        }
        readoutRow(html, caption, live.text(entry), why);
        if (entry == OperatingStateEntry) {
            const char* name = live.operatingStateName();
            readoutRow(html, caption, ReadoutText(name == nullptr ? "" : name, nullptr), why);
        }
    }
    html.raw("</table>\n<h3>Lamps</h3>\n<table>\n");
    for (std::size_t i = 0; i < lampCount; ++i) {
        const auto lamp = static_cast<Lamp>(i);
        lampRow(html, lamp, live.lamp(lamp), why);
    }
    html.raw("</table>\n<h3>Statices</h3>\n<table>\n");
    html.raw("<tr><th>Read-out</th><th>Value</th><th>Unit</th></tr>\n");
    for (const CacheIndex entry :
         {SoftwareVersionEntry, FactoryValuesEntry, ReductionEntry, OperatingData3eEntry}) {
        readoutRow(html, quantityOf(entry).caption, live.text(entry), why);
        if (entry == FactoryValuesEntry) {
            readoutRow(html, "BOM", live.bomText(), why);
        }
    }
    html.raw("</table>\n").endSection();
}

} // namespace quarn::polling::sections
