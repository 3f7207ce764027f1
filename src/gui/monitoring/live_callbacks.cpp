#include "live_callbacks.hpp"

#include <optional>

namespace quarn::gui {

using protocol::Response;

namespace {

void showLamp(Led& led, std::optional<bool> state) {
    if (state) {
        led.set(*state);
    } else {
        led.clear();
    }
}

Value& readoutOf(const LiveDisplays& displays, const ReadoutFeed& feed) {
    switch (feed.tab) {
    case ReadoutFeed::OnValues:
        return *displays.values->readouts[feed.readout];
    case ReadoutFeed::OnStatics:
        break;
    }
    return *displays.statics->readouts[feed.readout];
}

} // namespace

void addTrendQuantities(polling::Trends& trends) {
    for (const TrendFeed& feed : trendFeeds) {
        trends.add(feed.entry, feed.name, "");
    }
}

std::optional<polling::CacheIndex> trendEntryOf(ReadoutFeed::Tab tab, std::uint8_t readout,
                                                const Values& values) {
    std::optional<polling::CacheIndex> entry;
    if (tab == ReadoutFeed::OnValues) {
        const std::size_t phase = voltagePhaseToShow(values.voltages).value_or(0);
        for (const ScaledQuantity& quantity : scaledQuantities) {
            if (quantity.readout == readout &&
                (quantity.phase < 0 || static_cast<std::size_t>(quantity.phase) == phase)) {
                entry = quantity.valueEntry;
            }
        }
        if (readout == Values::StateNumberReadout) {
            entry = polling::OperatingStateEntry;
        }
    }
    for (const ReadoutFeed& feed : readoutFeeds) {
        if (feed.tab == tab && feed.readout == readout) {
            entry = feed.entry;
        }
    }
    if (entry) {
        for (const TrendFeed& feed : trendFeeds) {
            if (feed.entry == *entry) {
                return entry;
            }
        }
    }
    return std::nullopt;
}

void recordTrend(const LiveDisplays& displays, polling::CacheIndex entry, const ReadoutText& text) {
    if (displays.trends == nullptr) {
        return;
    }
    polling::TrendQuantity* quantity = displays.trends->find(entry);
    if (quantity == nullptr) {
        return;
    }
    // The unit as the read-out shows it; a few characters, stored without allocating.
    if (quantity->unit.empty() && text.unit != nullptr && text.unit[0] != '\0') {
        quantity->unit = text.unit;
    }
    const std::string_view shown = text.view();
    displays.trends->record(entry, shown.data(), shown.size());
}

void showScaled(const LiveDisplays& displays, const ScaledQuantity& quantity,
                const Response& response) {
    polling::RegisterCache& cache = *displays.cache;
    const ScaledText text =
        scaledValueText(quantity, response, cache[quantity.scaleEntry].response);
    if (text.scaleUnusable) {
        cache.invalidate(quantity.scaleEntry);
    }
    recordTrend(displays, quantity.valueEntry, text.shown);
    if (quantity.phase >= 0) {
        displays.values->showVoltage(static_cast<std::size_t>(quantity.phase), text.shown);
    } else {
        displays.values->readouts[quantity.readout]->set(text.shown);
    }
}

void showFactoryValues(const LiveDisplays& displays, const Response& response) {
    const FactoryTexts texts = factoryValuesTexts(response);
    displays.statics->readouts[Static::BomReadout]->set(texts.bom);
    displays.statics->readouts[Static::ProductionDateReadout]->set(texts.date);
}

void showEvent1(const LiveDisplays& displays, const Response& response) {
    const std::optional<bool> relay = relayLamp(response);
    showLamp(*displays.values->leds[Values::RelayOnLed], relay);
    showLamp(*displays.commandsRelayLamp, relay);
}

void showEvent3(const LiveDisplays& displays, const Response& response) {
    const auto lamps = event3Lamps(response);
    auto& leds = displays.values->leds;
    showLamp(*leds[Values::UacOkLed], lamps[UacOkLamp]);
    showLamp(*leds[Values::FreqOkLed], lamps[FreqOkLamp]);
    showLamp(*leds[Values::WorkingLed], lamps[WorkingLamp]);
    showLamp(*leds[Values::PmaxActiveLed], lamps[PmaxActiveLamp]);
    showLamp(*displays.commandsCvModeLamp, lamps[CvModeLamp]);
}

void showOperatingState(const LiveDisplays& displays, const Response& response) {
    Values& values = *displays.values;
    const OperatingStateText state = operatingStateText(response);
    recordTrend(displays, polling::OperatingStateEntry,
                ReadoutText(state.name == nullptr ? std::string_view{}
                                                  : std::string_view(state.number.data()),
                            nullptr));
    if (state.name == nullptr) {
        values.readouts[Values::StateNameReadout]->set("", nullptr);
        values.readouts[Values::StateNumberReadout]->set("", nullptr);
        return;
    }
    values.stateNumberText = state.number;
    values.readouts[Values::StateNameReadout]->set(state.name, nullptr);
    values.readouts[Values::StateNumberReadout]->set(values.stateNumberText.data(), nullptr);
}

void attachLiveCallbacks(polling::RegisterCache& cache, const LiveDisplays& displays) {
    const LiveDisplays* shown = &displays;
    for (const ReadoutFeed& feed : readoutFeeds) {
        cache[feed.entry].callback = [shown, &feed](const Response& response) {
            const ReadoutText text = feed.text(response);
            readoutOf(*shown, feed).set(text);
            recordTrend(*shown, feed.entry, text);
        };
    }
    for (const ScaledQuantity& quantity : scaledQuantities) {
        cache[quantity.valueEntry].callback = [shown, &quantity](const Response& response) {
            showScaled(*shown, quantity, response);
        };
    }
    const auto attach = [&](polling::CacheIndex entry,
                            void (*show)(const LiveDisplays&, const Response&)) {
        cache[entry].callback = [shown, show](const Response& response) { show(*shown, response); };
    };
    attach(polling::FactoryValuesEntry, showFactoryValues);
    attach(polling::Event1Entry, showEvent1);
    attach(polling::Event3Entry, showEvent3);
    attach(polling::OperatingStateEntry, showOperatingState);
}

} // namespace quarn::gui
