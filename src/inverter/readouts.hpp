#pragma once
// The read-outs of the Values and Statics tabs, one row each, in the order they stand on their
// tab (left to right, four in a row, then the next row): which quantity each shows and how. A
// read-out's place is its position among its tab's rows; its caption is its quantity's (the
// quantities table's, also the CSV column name) unless the row names its own. The panels, the
// live callbacks, the report's read-out list and ondrix-cli's `read` all read this table, so a
// new live quantity is its row in the quantities table and its row here.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include "inverter/quantities.hpp"

namespace quarn::polling {

enum class ReadoutTab : std::uint8_t { Values, Statics };

// What a read-out shows of its quantity.
enum class Shows : std::uint8_t {
    Text,       // the quantity's text and unit
    ShownPhase, // the AC voltage: the text of the phase the live values pick (of A, B and C)
    StateName,  // the operating state's name beside its number
    Bom,        // the bill of materials number of the factory values (the entry's text is the date)
};

struct Readout {
    ReadoutTab tab;
    CacheIndex entry;
    Shows shows;
    const char* caption; // none: the quantity's caption
};

namespace readout {
constexpr Readout values(CacheIndex entry, Shows shows = Shows::Text,
                         const char* caption = nullptr) {
    return {ReadoutTab::Values, entry, shows, caption};
}
constexpr Readout statics(CacheIndex entry, Shows shows = Shows::Text,
                          const char* caption = nullptr) {
    return {ReadoutTab::Statics, entry, shows, caption};
}
// clang-format off
inline constexpr Readout rows[] = {
    // Values tab
    values(AcPowerEntry),
    values(AcCurrentEntry),
    values(AcVoltageAEntry, Shows::ShownPhase),
    values(FrequencyEntry),
    values(PmaxEntry),
    values(DcPowerEntry),
    values(DcVoltageEntry),
    values(EnergyEntry),
    values(TemperatureEntry),
    values(OperatingStateEntry),
    values(OperatingStateEntry, Shows::StateName),
    values(UptimeEntry),
    values(NightShutdownEntry),
    values(StartCountdownEntry),
    values(PowerFactorEntry),
    values(CosphiEntry),
    values(DacEntry),
    // Statics tab
    statics(SoftwareVersionEntry),
    statics(FactoryValuesEntry),
    statics(ReductionEntry),
    statics(OperatingData3eEntry),
    statics(FactoryValuesEntry, Shows::Bom, "BOM"),
};
// clang-format on

// The AC voltage read-out shows one of the three phases.
constexpr bool isAcVoltagePhase(CacheIndex entry) {
    return entry == AcVoltageAEntry || entry == AcVoltageBEntry || entry == AcVoltageCEntry;
}

constexpr bool sameText(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

constexpr const char* captionOf(const Readout& r) {
    return r.caption != nullptr ? r.caption : quantityOf(r.entry).caption;
}

// Every read-out has a caption; a read-out's way of showing fits its quantity's rule.
constexpr bool rowsFitTheirQuantities() {
    for (const Readout& r : rows) {
        if (captionOf(r) == nullptr) {
            return false;
        }
        const TextRule rule = quantityOf(r.entry).rule;
        switch (r.shows) {
        case Shows::Text:
            if (rule == TextRule::None || rule == TextRule::ScaleFactor ||
                rule == TextRule::Event1 || rule == TextRule::Event3 || isAcVoltagePhase(r.entry)) {
                return false;
            }
            break;
        case Shows::ShownPhase:
            if (r.entry != AcVoltageAEntry) {
                return false;
            }
            break;
        case Shows::StateName:
            if (rule != TextRule::OperatingState) {
                return false;
            }
            break;
        case Shows::Bom:
            if (rule != TextRule::FactoryValues) {
                return false;
            }
            break;
        }
    }
    return true;
}
static_assert(rowsFitTheirQuantities());

// Every quantity with a caption is shown by exactly one read-out of its text (the three AC
// phases by the one that shows the picked phase), under that caption.
constexpr bool everyCaptionShownOnce() {
    for (const Quantity& q : quantity::rows) {
        if (q.caption == nullptr) {
            continue;
        }
        int shown = 0;
        for (const Readout& r : rows) {
            const bool feeds = r.shows == Shows::ShownPhase
                                   ? isAcVoltagePhase(q.entry)
                                   : r.shows == Shows::Text && r.entry == q.entry;
            if (feeds) {
                shown += sameText(captionOf(r), q.caption) ? 1 : 100;
            }
        }
        if (shown != 1) {
            return false;
        }
    }
    return true;
}
static_assert(everyCaptionShownOnce());

constexpr std::size_t countOn(ReadoutTab tab) {
    std::size_t n = 0;
    for (const Readout& r : rows) {
        n += r.tab == tab ? 1 : 0;
    }
    return n;
}
} // namespace readout

// Read-outs on each tab; the Values tab has five rows of four above its lamps, the Statics tab
// two.
inline constexpr std::size_t valuesReadoutCount = readout::countOn(ReadoutTab::Values);
inline constexpr std::size_t staticsReadoutCount = readout::countOn(ReadoutTab::Statics);
static_assert(valuesReadoutCount <= 20 && staticsReadoutCount <= 8);

// The read-out at `place` of `tab`.
constexpr const Readout& readoutAt(ReadoutTab tab, std::size_t place) {
    for (const Readout& r : readout::rows) {
        if (r.tab == tab && place-- == 0) {
            return r;
        }
    }
    return readout::rows[0]; // never: callers stay below the tab's count
}

// The place on its tab of the read-out that shows `entry` that way.
constexpr std::uint8_t placeOf(CacheIndex entry, Shows shows = Shows::Text) {
    std::uint8_t place[2] = {0, 0};
    for (const Readout& r : readout::rows) {
        if (r.entry == entry && r.shows == shows) {
            return place[static_cast<std::size_t>(r.tab)];
        }
        ++place[static_cast<std::size_t>(r.tab)];
    }
    return 0xFF; // never: a named read-out is in the table (checked where it is named)
}

// True when a new value of `entry` changes what the read-out shows.
constexpr bool isFedBy(const Readout& r, CacheIndex entry) {
    return r.shows == Shows::ShownPhase ? readout::isAcVoltagePhase(entry) : r.entry == entry;
}

// The read-out that shows the text of `entry` (for an AC phase: the picked phase's), or none.
constexpr const Readout* textReadoutOf(CacheIndex entry) {
    for (const Readout& r : readout::rows) {
        if ((r.shows == Shows::Text || r.shows == Shows::ShownPhase) && isFedBy(r, entry)) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace quarn::polling
