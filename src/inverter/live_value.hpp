#pragma once
// One live value as the device gave it: a number held exactly as a decimal with its decimals,
// or the device's word that it holds none, or nothing known; with the unit its read-out shows.
// The read-out's text, the number a trend records, the presence and the decimals all derive
// from it, so a value is worked out once from its answer and never read back from its text.

#include <cstdint>
#include <optional>

#include "inverter/decimal.hpp"
#include "inverter/quantities.hpp"

namespace quarn::polling {

// Whether an entry holds a value.
enum class Presence : std::uint8_t {
    Absent,       // not read yet, failed or expired: unknown, shown blank
    NotAvailable, // the device answered that it holds none: shown "----"
    Present,      // a value
};

struct LiveValue {
    Presence presence = Presence::Absent;
    Decimal decimal;            // the value while present; 0 for a value that is a text
    const char* unit = nullptr; // a literal, or none

    bool isPresent() const { return presence == Presence::Present; }
    // The value as a double (the one rounding of the decimal); 0 unless present.
    double value() const { return isPresent() ? toDouble(decimal) : 0.0; }
    // The number, or none (absent or not available): what a trend records.
    std::optional<double> number() const {
        return isPresent() ? std::optional<double>(toDouble(decimal)) : std::nullopt;
    }
    // Digits after the point of its text.
    int decimals() const { return decimal.exponent < 0 ? -decimal.exponent : 0; }
};

// Who follows the live values as they are taken (the trends): told every entry's new value.
class LiveValueFollower {
public:
    virtual void take(CacheIndex entry, const LiveValue& value) = 0;

protected:
    LiveValueFollower() = default;
    LiveValueFollower(const LiveValueFollower&) = default;
    LiveValueFollower(LiveValueFollower&&) = default;
    LiveValueFollower& operator=(const LiveValueFollower&) = default;
    LiveValueFollower& operator=(LiveValueFollower&&) = default;
    ~LiveValueFollower() = default;
};

} // namespace quarn::polling
