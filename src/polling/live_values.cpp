/*
 * Turns register-cache answers into the live read-outs. attach sets a callback on each cache entry
 * whose quantity shows something. Each answer then flows through take into values, texts and
 * lamps, and into the state-name and bom texts, before the follower and the changed hook hear of
 * it. The free functions set each entry's poll period from the refresh and log periods, and
 * invalidate the entries listed in getOnceEntries. shown and columnText pick the text a readout or
 * CSV column displays, including the single AC voltage phase chosen.
 */
#include "live_values.hpp"

#include <algorithm>
#include <string_view>

#include "inverter/live_text.hpp"

namespace quarn::polling {

using protocol::Response;
using protocol::ResponseType;

// The first choice is the first phase that is present and non-zero; failing that, any absent phase
// shows none, and with none absent phase 0 is shown.
std::optional<std::size_t> voltagePhaseToShow(const std::array<LiveValue, 3>& voltages) {
    for (std::size_t phase = 0; phase < voltages.size(); ++phase) {
        if (voltages[phase].isPresent() && voltages[phase].decimal.magnitude != 0) {
            return phase;
        }
    }
    for (const LiveValue& voltage : voltages) {
        if (voltage.presence == Presence::Absent) {
            return std::nullopt;
        }
    }
    return 0;
}

std::int64_t refreshPeriod(PeriodRule rule, std::int64_t refreshMicros, std::int64_t logMicros) {
    constexpr std::int64_t second = 1'000'000;
    // A refresh period of neverDue switches off every period built from it; LogOrSlow and
    // RefreshOrLog then follow logMicros alone.
    const bool off = refreshMicros == protocol::neverDue;
    const std::int64_t b = off ? protocol::neverDue : 4 * refreshMicros;
    // Example: a refresh of 1 s gives b = 4 s and c = 4 × max(5 s, 10 s) = 40 s; a refresh of 3 s
    // gives b = 12 s and c = 60 s.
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
    // Never, and any value outside the enum, is never polled.
    return protocol::neverDue;
}

void applyRefreshPeriods(RegisterCache& cache, std::int64_t refreshMicros, std::int64_t logMicros) {
    for (const Quantity& q : quantity::rows) {
        // Each quantity sets its own entry, so calling again with new periods overwrites the old
        // ones.
        cache[q.entry].period = refreshPeriod(q.period, refreshMicros, logMicros);
    }
}

void dropForGetOnce(RegisterCache& cache) {
    for (CacheIndex entry : getOnceEntries) {
        cache.invalidate(entry);
    }
}

void LiveValues::attach(RegisterCache& registerCache, LiveValueFollower* followedBy) {
    cache = &registerCache;
    follower = followedBy;
    for (const Quantity& q : quantity::rows) {
        // None and ScaleFactor quantities get no callback; take reads a scale factor from the
        // cache when the scaled value arrives.
        if (q.rule == TextRule::None || q.rule == TextRule::ScaleFactor) {
            continue;
        }
        const CacheIndex entry = q.entry;
        // The callback captures this, so the object must stay in place and alive while the cache
        // may call it.
        registerCache[entry].callback = [this, entry](const Response& response) {
            take(entry, response);
        };
    }
}

void LiveValues::takeText(CacheIndex entry, const ReadoutText& text) {
    texts[entry] = text;
    // A blank text marks the value absent; only the unit is kept beside it, with no number.
    values[entry] = {text.isBlank() ? Presence::Absent : Presence::Present, {}, text.unit};
}

void LiveValues::take(CacheIndex entry, const Response& response) {
    const Quantity& q = quantityOf(entry);
    if (isNumeric(q.rule)) {
        bool scaleUnusable = false;
        // A scaled value uses the scale entry's last cached answer; when that scale is unusable,
        // the scale entry is invalidated in the cache.
        const Response& scale = isScaled(q.rule) ? (*cache)[q.scaleEntry].response : response;
        values[entry] = liveValueOf(q.rule, q.unit, response, scale, scaleUnusable);
        if (scaleUnusable) {
            cache->invalidate(q.scaleEntry);
        }
        texts[entry] = readoutTextOf(q.rule, values[entry]);
        if (q.rule == TextRule::OperatingState) {
            stateName = polling::operatingStateName(values[entry]);
            // A state with no name gives an empty text instead of a null pointer.
            stateNameText = ReadoutText(stateName == nullptr ? "" : stateName, nullptr);
        }
    }
    // This switch runs after the numeric part above; text rules fill texts here, and event rules
    // set only lamps.
    switch (q.rule) {
    case TextRule::SoftwareVersion:
        takeText(entry, softwareVersionText(response));
        break;
    case TextRule::FactoryValues: {
        const FactoryTexts factory = factoryValuesTexts(response);
        takeText(entry, factory.date);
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
        // The results of event3Lamps fill the lamps in the listed order; fed.size() bounds the
        // loop, so it must not exceed the five lamps listed.
        for (std::size_t i = 0; i < fed.size(); ++i) {
            lamps[static_cast<std::size_t>(order[i])] = fed[i];
        }
        break;
    }
    case TextRule::ScaledUnsigned16: // numbers: taken above
    case TextRule::ScaledSigned16:
    case TextRule::ScaledUnsigned32:
    case TextRule::Temperature:
    case TextRule::Pmax:
    case TextRule::Count:
    case TextRule::Cosphi:
    case TextRule::Uptime:
    case TextRule::OperatingState:
    case TextRule::Reduction:
    case TextRule::ModulePower:
    case TextRule::None:
    case TextRule::ScaleFactor:
        break;
    }
    // The follower hears first, then the changed hook, both with the entry just updated.
    if (follower != nullptr) {
        follower->take(entry, values[entry]);
    }
    if (changed) {
        changed(entry);
    }
}

// acVoltageShown adds the phase number to the A entry, which needs the three entries to be
// consecutive.
static_assert(AcVoltageBEntry == AcVoltageAEntry + 1 && AcVoltageCEntry == AcVoltageAEntry + 2);

std::optional<CacheIndex> LiveValues::acVoltageShown() const {
    const std::optional<std::size_t> phase = voltagePhaseToShow(
        {values[AcVoltageAEntry], values[AcVoltageBEntry], values[AcVoltageCEntry]});
    if (!phase) {
        return std::nullopt;
    }
    return static_cast<CacheIndex>(AcVoltageAEntry + *phase);
}

const ReadoutText& LiveValues::acVoltageText() const {
    const std::optional<CacheIndex> shown = acVoltageShown();
    // With no phase to show, the shared blank text is returned.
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
    // Shows::Text ends here, with the readout's own entry.
    return texts[readout.entry];
}

const ReadoutText& LiveValues::columnText(CsvColumn column) const {
    // The AC voltage column shows the chosen phase, like the ShownPhase readout; every other
    // column maps through csvColumns.
    if (column == AcVoltageColumn) {
        return acVoltageText();
    }
    return texts[quantity::csvColumns[static_cast<std::size_t>(column)]];
}

} // namespace quarn::polling
