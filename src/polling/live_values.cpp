#include "live_values.hpp"

#include <algorithm>
#include <string_view>

#include "inverter/decimal.hpp"
#include "inverter/live_text.hpp"

namespace quarn::polling {

using protocol::Response;
using protocol::ResponseType;

namespace {

std::uint32_t value32(const Response& response) {
    return std::uint32_t{response.words[0]} << 16 | response.words[1];
}

// The number a present value's response holds, by its rule; called only once the rule's text
// shows a value, so the response has the rule's type and a usable scale factor.
double numberOf(TextRule rule, const Response& response, const Response& scale) {
    const std::uint16_t w = response.words[0];
    switch (rule) {
    case TextRule::ScaledUnsigned16:
        return toDouble(Decimal::fromUnsigned(w, scaleExponent(scale.words[0])));
    case TextRule::ScaledSigned16:
        return toDouble(Decimal::fromSigned16(w, scaleExponent(scale.words[0])));
    case TextRule::ScaledUnsigned32:
        return toDouble(Decimal::fromUnsigned(value32(response), scaleExponent(scale.words[0])));
    case TextRule::Temperature:
        return (248 - static_cast<std::int16_t>(w)) / 2.0;
    case TextRule::Pmax:
        return w / 10.0;
    case TextRule::Cosphi:
        return w / 1000.0;
    case TextRule::Count:
    case TextRule::OperatingState:
        return w;
    case TextRule::Uptime:
        return value32(response);
    case TextRule::Reduction:
        return reductionPercent(response);
    case TextRule::ModulePower:
        return static_cast<double>(modulePowerWatts(response));
    case TextRule::None:
    case TextRule::ScaleFactor:
    case TextRule::SoftwareVersion:
    case TextRule::FactoryValues:
    case TextRule::Event1:
    case TextRule::Event3:
        break;
    }
    return 0.0;
}

Presence presenceOf(const ReadoutText& text) {
    if (text.isBlank()) {
        return Presence::Absent;
    }
    return text.view() == notAvailableText ? Presence::NotAvailable : Presence::Present;
}

} // namespace

std::optional<std::size_t> voltagePhaseToShow(const std::array<ReadoutText, 3>& voltages) {
    for (std::size_t phase = 0; phase < voltages.size(); ++phase) {
        if (voltages[phase].view().find_first_of("123456789") != std::string_view::npos) {
            return phase;
        }
    }
    for (const ReadoutText& voltage : voltages) {
        if (voltage.isBlank()) {
            return std::nullopt;
        }
    }
    return 0;
}

std::int64_t refreshPeriod(PeriodRule rule, std::int64_t refreshMicros, std::int64_t logMicros) {
    constexpr std::int64_t second = 1'000'000;
    const bool off = refreshMicros == protocol::neverDue;
    const std::int64_t b = off ? protocol::neverDue : 4 * refreshMicros;
    const std::int64_t c = off ? protocol::neverDue : 4 * std::max(5 * refreshMicros, 10 * second);
    switch (rule) {
    case PeriodRule::Never:
        break;
    case PeriodRule::Refresh:
        return b;
    case PeriodRule::RefreshOrLog:
        return std::min(b, logMicros);
    case PeriodRule::LogOrSlow:
        return std::min(logMicros, c);
    case PeriodRule::Slow:
        return c;
    }
    return protocol::neverDue;
}

void applyRefreshPeriods(RegisterCache& cache, std::int64_t refreshMicros, std::int64_t logMicros) {
    for (const Quantity& q : quantity::rows) {
        cache[q.entry].period = refreshPeriod(q.period, refreshMicros, logMicros);
    }
}

void dropForGetOnce(RegisterCache& cache) {
    for (CacheIndex entry : getOnceEntries) {
        cache.invalidate(entry);
    }
}

void LiveValues::attach(RegisterCache& registerCache, Trends* trendsFed) {
    cache = &registerCache;
    trends = trendsFed;
    for (const Quantity& q : quantity::rows) {
        if (q.rule == TextRule::None || q.rule == TextRule::ScaleFactor) {
            continue;
        }
        const CacheIndex entry = q.entry;
        registerCache[entry].callback = [this, entry](const Response& response) {
            take(entry, response);
        };
    }
}

void LiveValues::addTrendQuantities(Trends& trends) {
    for (const Quantity& q : quantity::rows) {
        if (q.trendName != nullptr) {
            trends.add(q.entry, q.trendName, "");
        }
    }
}

void LiveValues::take(CacheIndex entry, const Response& response) {
    const Quantity& q = quantityOf(entry);
    ReadoutText& text = texts[entry];
    const Response* scale = nullptr;
    switch (q.rule) {
    case TextRule::ScaledUnsigned16:
    case TextRule::ScaledSigned16:
    case TextRule::ScaledUnsigned32: {
        scale = &(*cache)[q.scaleEntry].response;
        const ScaledText scaled = scaledValueText(q.rule, q.unit, response, *scale);
        if (scaled.scaleUnusable) {
            cache->invalidate(q.scaleEntry);
        }
        text = scaled.shown;
        break;
    }
    case TextRule::Temperature:
        text = temperatureText(response);
        break;
    case TextRule::Pmax:
        text = pmaxText(response);
        break;
    case TextRule::Count:
        text = countText(response, q.unit);
        break;
    case TextRule::Cosphi:
        text = cosphiText(response);
        break;
    case TextRule::Uptime:
        text = uptimeText(response);
        break;
    case TextRule::OperatingState: {
        const OperatingStateText state = operatingStateText(response);
        stateName = state.name;
        stateNameText = ReadoutText(state.name == nullptr ? "" : state.name, nullptr);
        text = state.name == nullptr ? ReadoutText()
                                     : ReadoutText(std::string_view(state.number.data()), nullptr);
        break;
    }
    case TextRule::Reduction:
        text = reductionText(response);
        break;
    case TextRule::ModulePower:
        text = modulePowerText(response);
        break;
    case TextRule::SoftwareVersion:
        text = softwareVersionText(response);
        break;
    case TextRule::FactoryValues: {
        const FactoryTexts factory = factoryValuesTexts(response);
        text = factory.date;
        bom = factory.bom;
        break;
    }
    case TextRule::Event1:
        lamps[static_cast<std::size_t>(Lamp::RelayOn)] = relayLamp(response);
        break;
    case TextRule::Event3: {
        const auto fed = event3Lamps(response);
        constexpr Lamp order[] = {Lamp::UacOk, Lamp::FreqOk, Lamp::Working, Lamp::PmaxActive,
                                  Lamp::CvMode};
        for (std::size_t i = 0; i < fed.size(); ++i) {
            lamps[static_cast<std::size_t>(order[i])] = fed[i];
        }
        break;
    }
    case TextRule::None:
    case TextRule::ScaleFactor:
        break;
    }
    LiveNumber& number = numbers[entry];
    number.presence = presenceOf(text);
    number.value = number.isPresent() && isNumeric(q.rule)
                       ? numberOf(q.rule, response, scale == nullptr ? response : *scale)
                       : 0.0;
    recordTrend(entry);
    if (changed) {
        changed(entry);
    }
}

void LiveValues::recordTrend(CacheIndex entry) {
    if (trends == nullptr || quantityOf(entry).trendName == nullptr) {
        return;
    }
    TrendQuantity* quantity = trends->find(entry);
    if (quantity == nullptr) {
        return;
    }
    // The unit as the read-out shows it; a few characters, stored without allocating.
    const ReadoutText& shown = texts[entry];
    if (quantity->unit.empty() && shown.unit != nullptr && shown.unit[0] != '\0') {
        quantity->unit = shown.unit;
    }
    if (numbers[entry].number()) {
        quantity->noteDecimals(shown.view()); // so that saved data keeps the shown decimals
    }
    trends->record(entry, numbers[entry].number());
}

static_assert(AcVoltageBEntry == AcVoltageAEntry + 1 && AcVoltageCEntry == AcVoltageAEntry + 2);

std::optional<CacheIndex> LiveValues::acVoltageShown() const {
    const std::optional<std::size_t> phase = voltagePhaseToShow(
        {texts[AcVoltageAEntry], texts[AcVoltageBEntry], texts[AcVoltageCEntry]});
    if (!phase) {
        return std::nullopt;
    }
    return static_cast<CacheIndex>(AcVoltageAEntry + *phase);
}

const ReadoutText& LiveValues::acVoltageText() const {
    const std::optional<CacheIndex> shown = acVoltageShown();
    return shown ? texts[*shown] : blank;
}

const ReadoutText& LiveValues::shown(const Readout& readout) const {
    switch (readout.shows) {
    case Shows::Text:
        break;
    case Shows::ShownPhase:
        return acVoltageText();
    case Shows::StateName:
        return stateNameText;
    case Shows::Bom:
        return bom;
    }
    return texts[readout.entry];
}

const ReadoutText& LiveValues::columnText(CsvColumn column) const {
    if (column == AcVoltageColumn) {
        return acVoltageText();
    }
    return texts[quantity::csvColumns[static_cast<std::size_t>(column)]];
}

} // namespace quarn::polling
