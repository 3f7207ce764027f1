/*
 * Shows the live model's values on the Values and Statics read-outs and on the lamps. paintLive
 * walks the read-out table in order and counts places separately for each tab, so a row's place is
 * its index among the rows of its own tab. It then sets only the read-outs that the given entry
 * feeds. Event entries also set lamps, some of them on the Commands tab. captionOf and
 * trendEntryOf look read-outs up by tab and place.
 */
#include "live_callbacks.hpp"

namespace quarn::gui {

using polling::CacheIndex;
using polling::Lamp;
using polling::LiveValues;

namespace {

void showLamp(Led& led, std::optional<bool> state) {
    if (state) {
        led.set(*state);
    } else {
        led.clear();
    }
}

// Only Values picks the Values tab; Statics and any other value reach the Statics read-outs.
Value& readoutOf(const LiveDisplays& displays, polling::ReadoutTab tab, std::size_t place) {
    switch (tab) {
    case polling::ReadoutTab::Values:
        return *displays.values->readouts[place];
    case polling::ReadoutTab::Statics:
        break;
    }
    return *displays.statics->readouts[place];
}

} // namespace

const char* captionOf(ReadoutPlace::Tab tab, std::uint8_t readout) {
    return polling::readout::captionOf(polling::readoutAt(tab, readout));
}

std::optional<CacheIndex> trendEntryOf(ReadoutPlace::Tab tab, std::uint8_t readout,
                                       const LiveValues& model) {
    const polling::Readout& r = polling::readoutAt(tab, readout);
    // Text rows fall through to their own entry's trend, while ShownPhase rows follow the phase
    // the model shows now.
    switch (r.shows) {
    case polling::Shows::Text:
        break;
    case polling::Shows::ShownPhase: {
        const CacheIndex shown = model.acVoltageShown().value_or(polling::AcVoltageAEntry);
        // A trend exists only when the quantity has a trend name.
        return polling::quantityOf(shown).trendName != nullptr ? std::optional(shown)
                                                               : std::nullopt;
    }
    case polling::Shows::StateName:
    case polling::Shows::Bom:
        return std::nullopt;
    }
    return polling::quantityOf(r.entry).trendName != nullptr ? std::optional(r.entry)
                                                             : std::nullopt;
}

void paintLive(const LiveDisplays& displays, CacheIndex entry) {
    const LiveValues& model = *displays.model;
    // One running place per tab: in the row order Values, Statics, Values, the second Values row
    // gets place 1.
    std::size_t place[2] = {0, 0};
    for (const polling::Readout& r : polling::readout::rows) {
        const auto tab = static_cast<std::size_t>(r.tab);
        if (polling::isFedBy(r, entry)) {
            readoutOf(displays, r.tab, place[tab]).set(model.shown(r));
        }
        // Counted for every row, fed or not, so that places stay aligned with the widgets.
        ++place[tab];
    }
    Values& values = *displays.values;
    // The lamps depend on which event register the entry is, not on the read-outs.
    switch (polling::quantityOf(entry).rule) {
    case polling::TextRule::Event1:
        // The relay state is shown twice, on the Values tab and on the Commands tab.
        showLamp(*values.leds[Values::RelayOnLed], model.lamp(Lamp::RelayOn));
        showLamp(*displays.commandsRelayLamp, model.lamp(Lamp::RelayOn));
        break;
    case polling::TextRule::Event3:
        showLamp(*values.leds[Values::UacOkLed], model.lamp(Lamp::UacOk));
        showLamp(*values.leds[Values::FreqOkLed], model.lamp(Lamp::FreqOk));
        showLamp(*values.leds[Values::WorkingLed], model.lamp(Lamp::Working));
        showLamp(*values.leds[Values::PmaxActiveLed], model.lamp(Lamp::PmaxActive));
        showLamp(*displays.commandsCvModeLamp, model.lamp(Lamp::CvMode));
        break;
    // These rules feed no lamps.
    case polling::TextRule::None:
    case polling::TextRule::ScaleFactor:
    case polling::TextRule::ScaledUnsigned16:
    case polling::TextRule::ScaledSigned16:
    case polling::TextRule::ScaledUnsigned32:
    case polling::TextRule::Temperature:
    case polling::TextRule::Pmax:
    case polling::TextRule::Count:
    case polling::TextRule::Cosphi:
    case polling::TextRule::Uptime:
    case polling::TextRule::OperatingState:
    case polling::TextRule::FactoryValues:
    case polling::TextRule::Reduction:
    case polling::TextRule::ModulePower:
    case polling::TextRule::SoftwareVersion:
        break;
    }
}

} // namespace quarn::gui
