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

Value& readoutOf(const LiveDisplays& displays, const ReadoutPlace& place) {
    switch (place.tab) {
    case ReadoutPlace::OnValues:
        return *displays.values->readouts[place.readout];
    case ReadoutPlace::OnStatics:
        break;
    }
    return *displays.statics->readouts[place.readout];
}

bool isAcVoltage(CacheIndex entry) {
    return entry == polling::AcVoltageAEntry || entry == polling::AcVoltageBEntry ||
           entry == polling::AcVoltageCEntry;
}

} // namespace

const char* captionOf(ReadoutPlace::Tab tab, std::uint8_t readout) {
    if (tab == ReadoutPlace::OnValues && readout == Values::StateNameReadout) {
        return polling::quantityOf(polling::OperatingStateEntry).caption;
    }
    if (tab == ReadoutPlace::OnStatics && readout == Static::BomReadout) {
        return "BOM";
    }
    for (const ReadoutPlace& place : readoutPlaces) {
        if (place.tab == tab && place.readout == readout) {
            return polling::quantityOf(place.entry).caption;
        }
    }
    return "";
}

std::optional<CacheIndex> trendEntryOf(ReadoutPlace::Tab tab, std::uint8_t readout,
                                       const LiveValues& model) {
    for (const ReadoutPlace& place : readoutPlaces) {
        if (place.tab != tab || place.readout != readout) {
            continue;
        }
        const CacheIndex entry = isAcVoltage(place.entry)
                                     ? model.acVoltageShown().value_or(polling::AcVoltageAEntry)
                                     : place.entry;
        if (polling::quantityOf(entry).trendName != nullptr) {
            return entry;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void paintLive(const LiveDisplays& displays, CacheIndex entry) {
    const LiveValues& model = *displays.model;
    for (const ReadoutPlace& place : readoutPlaces) {
        if (place.entry == entry) {
            readoutOf(displays, place)
                .set(isAcVoltage(entry) ? model.acVoltageText() : model.text(entry));
        }
    }
    Values& values = *displays.values;
    switch (polling::quantityOf(entry).rule) {
    case polling::TextRule::FactoryValues:
        displays.statics->readouts[Static::BomReadout]->set(model.bomText());
        break;
    case polling::TextRule::OperatingState: {
        const char* name = model.operatingStateName();
        values.readouts[Values::StateNameReadout]->set(name == nullptr ? "" : name, nullptr);
        break;
    }
    case polling::TextRule::Event1:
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
    case polling::TextRule::Reduction:
    case polling::TextRule::ModulePower:
    case polling::TextRule::SoftwareVersion:
        break;
    }
}

} // namespace quarn::gui
