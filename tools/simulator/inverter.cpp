/*
 * Models the inverter behind the serial interface as a function of simulated time. A Profile
 * picked by device type supplies identification texts, power and voltage ranges and some stored
 * settings; the constructor fills the rest of stored_ with common defaults. advance moves now_ and
 * sums energy from acPower. single derives live measurements from triangle waves of now_ and falls
 * back to stored_ for settings. read packs texts and 32-bit values into register words and adds
 * noise to measured ones. write, the mode setters and reset change stored_ and the flags that
 * those readings depend on.
 */
#include "inverter.hpp"

#include <algorithm>

#include "protocol/register_map.hpp"

namespace quarn::simulator {

namespace protocol = quarn::protocol;

// What differs between the three device types. Voltages in 0.1 V, powers in W unless said.
struct Profile {
    DeviceType type;
    std::string_view model;  // identification text of index 1
    std::string_view serial; // identification text of index 3
    std::int32_t powerBase;  // AC power swings around this...
    std::int32_t powerSwing; // ...by this much, over ten minutes
    // Index 26 reads base + swing × wave / 1000. For the battery, 512 ± 16 gives 496 to 528, that
    // is 49.6 to 52.8 V.
    std::uint16_t dcVoltageBase;
    std::uint16_t dcVoltageSwing;
    std::uint16_t runningState;            // operating state (index 33) while feeding in
    std::uint8_t source;                   // operating data d2: 1 solar, 2 wind, 3 battery
    std::uint8_t modulePower;              // operating data d4, in 100 W
    std::uint16_t nightShutdown;           // index 57, s; 0xFFFF where it does not apply
    std::uint16_t pmax;                    // index 39, 0.1 W
    std::array<std::uint16_t, 8> dcLimits; // indices 44..51
    std::array<std::uint16_t, 3> cvCurve;  // indices 154..156
};

namespace {

// All times here are in microseconds.
constexpr std::int64_t second = 1'000'000;

constexpr Profile battery{
    .type = DeviceType::Battery,
    .model = "QBI-5000 Battery Inverter",
    .serial = "SN 0082-2303-000417",
    .powerBase = 500, // charging down to -1500 W, feeding up to 2500 W
    .powerSwing = 2000,
    .dcVoltageBase = 512, // a 48 V battery
    .dcVoltageSwing = 16,
    .runningState = 9, // "BAT Mode"
    .source = 3,
    .modulePower = 25,
    .nightShutdown = 0xFFFF,
    .pmax = 50000,
    .dcLimits = {420, 580, 480, 520, 600, 500, 440, 585},
    .cvCurve = {480, 520, 560},
};
constexpr Profile solar{
    .type = DeviceType::Solar,
    .model = "QSI-4600 Solar Inverter",
    .serial = "SN 0004-2303-000418",
    .powerBase = 2400,
    .powerSwing = 1600,
    .dcVoltageBase = 3200,
    .dcVoltageSwing = 300,
    .runningState = 3, // "MPP Track"
    .source = 1,
    .modulePower = 4,
    .nightShutdown = 1800,
    .pmax = 46000,
    .dcLimits = {1500, 6000, 1800, 3500, 6200, 3000, 1200, 6000},
    .cvCurve = {2500, 3000, 3500},
};
constexpr Profile wind{
    .type = DeviceType::Wind,
    .model = "QWI-5000 Wind Inverter",
    .serial = "SN 0005-2303-000419",
    .powerBase = 1800,
    .powerSwing = 1500,
    .dcVoltageBase = 1800,
    .dcVoltageSwing = 400,
    .runningState = 7, // "WIND KL"
    .source = 2,
    .modulePower = 30,
    .nightShutdown = 0xFFFF,
    .pmax = 50000,
    .dcLimits = {800, 4500, 1000, 2500, 4800, 2000, 600, 4500},
    .cvCurve = {1500, 2000, 2500},
};

// Any value that is not Solar or Wind, including one outside the enum, gets the battery profile.
const Profile& profileOf(DeviceType type) {
    switch (type) {
    case DeviceType::Solar:
        return solar;
    case DeviceType::Wind:
        return wind;
    case DeviceType::Battery:
        break;
    }
    return battery;
}

// A triangle wave from -1000 to 1000 and back over `period`, shifted by `phase`.
std::int32_t wave(std::int64_t now, std::int64_t period, std::int64_t phase = 0) {
    // The double modulo keeps at within [0, period) even when now + phase is negative.
    const std::int64_t at = ((now + phase) % period + period) % period;
    const std::int64_t x = at * 4000 / period; // 0..3999
    // The wave rises from 0 to 1000 in the first quarter, falls to -1000 over the middle half and
    // rises back to 0. With period 4000: at 500 it gives 500, at 2000 it gives 0, at 3500 it gives
    // -500.
    const std::int64_t value = x < 1000 ? x : x < 3000 ? 2000 - x : x - 4000;
    return static_cast<std::int32_t>(value);
}

// Keeps the low 16 bits, so negative values become two's complement; for example -2 gives 0xFFFE.
std::uint16_t word(std::int64_t value) {
    return static_cast<std::uint16_t>(value);
}

template <std::size_t N>
void copyText(std::array<char, N>& to, std::string_view text) {
    // Clears first, so a shorter text leaves zeros behind it. Text longer than N is cut, and text
    // of N or more characters has no terminating zero.
    to.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), N), to.begin());
}

// Settings that are the same on every device type; the rest come from the profile.
constexpr std::array<std::uint16_t, 16> windPowers = {
    100, 250, 500, 800, 1200, 1600, 2000, 2400, 2800, 3200, 3600, 4000, 4400, 4700, 5000, 5000};
// These tables fill stored_ 96–111 and 80–95, and correctionY and correctionX fill 141–150 and
// 157–166.
constexpr std::array<std::uint16_t, 16> windVoltages = {
    800, 1000, 1200, 1400, 1600, 1800, 2000, 2200, 2400, 2600, 2800, 3000, 3200, 3400, 3600, 3800};
constexpr std::array<std::uint16_t, 10> correctionY = {120, 124, 128, 132, 136,
                                                       130, 128, 126, 124, 122};
constexpr std::array<std::uint16_t, 10> correctionX = {10,  35,  60,  85,  110,
                                                       135, 160, 185, 210, 235};

} // namespace

// Maps a write index inside a WritePair range to the same offset in its read range; the first
// matching pair wins. Example: firstWrite + 2 maps to firstRead + 2. Indices outside every range
// map to themselves.
std::uint8_t readBackIndex(std::uint8_t index) {
    for (const WritePair& pair : writePairs) {
        if (index >= pair.firstWrite && index <= pair.lastWrite) {
            return static_cast<std::uint8_t>(pair.firstRead + (index - pair.firstWrite));
        }
    }
    return index;
}

Inverter::Inverter(DeviceType type, std::uint8_t address, std::int64_t now)
    : profile_(profileOf(type)), now_(now), bootTime_(now), createdAt_(now) {
    copyText(manufacturer_, "Quarn Energy Systems");
    copyText(model_, profile_.model);
    copyText(version_, "V2.14.3");
    copyText(serial_, profile_.serial);

    // The device's bus address can be read back at index 4.
    stored_[4] = address;
    stored_[39] = profile_.pmax;
    stored_[42] = 25000; // PMAXcharge, 0.1 W
    stored_[43] = 1;     // MODUS
    std::copy(profile_.dcLimits.begin(), profile_.dcLimits.end(), stored_.begin() + 44);
    stored_[52] = 1; // S_BIOFF / tracking concept
    stored_[57] = profile_.nightShutdown;
    stored_[59] = 1000; // cos phi 1.000
    stored_[61] = 230;  // nominal grid voltage, V
    stored_[62] = 50;   // nominal frequency, Hz
    stored_[63] = 60;   // reconnection delay, s
    stored_[77] = 100;  // power reduction, %
    stored_[78] = 128;  // DAC
    stored_[79] = 25;   // Z_PT1WINDUSOL, 2.0 s in steps of 0.08 s
    std::copy(windPowers.begin(), windPowers.end(), stored_.begin() + 80);
    std::copy(windVoltages.begin(), windVoltages.end(), stored_.begin() + 96);
    stored_[112] = 10;  // Z_usolbatfilt, 0.2 s in steps of 0.02 s
    stored_[113] = 500; // pmaxerr, 0.1 W
    std::copy(correctionY.begin(), correctionY.end(), stored_.begin() + 141);
    stored_[151] = 100; // Ext10V_RED: 0 %, +50 %, +100 % (register = percent + 100)
    stored_[152] = 150;
    stored_[153] = 200;
    std::copy(profile_.cvCurve.begin(), profile_.cvCurve.end(), stored_.begin() + 154);
    std::copy(correctionX.begin(), correctionX.end(), stored_.begin() + 157);
}

void Inverter::advance(std::int64_t now) {
    // Energy is the AC power fed in, summed in steps of at most ten seconds.
    while (now_ < now) {
        // Steps of at most ten seconds, because acPower is evaluated at the start of each step and
        // changes with now_.
        const std::int64_t step = std::min(now - now_, 10 * second);
        // Charging (negative power) adds nothing. energyRest_ is in watt-microseconds.
        energyRest_ += std::max(acPower(), std::int32_t{0}) * step;
        now_ += step;
    }
    constexpr std::int64_t microsPerWattHour = 3600 * second;
    // Only whole watt-hours move to energy_; the rest carries over. Example: 2000 W for 10 s is
    // 2e10, giving 5 Wh with 2e9 left over.
    energy_ += static_cast<std::uint32_t>(energyRest_ / microsPerWattHour);
    energyRest_ %= microsPerWattHour;
}

std::int32_t Inverter::rawPower() const {
    // Solar, for example, swings between 800 and 4000 W over the period.
    return profile_.powerBase + profile_.powerSwing * wave(now_, period(600 * second)) / 1000;
}

std::uint16_t Inverter::powerLimit() const {
    // The reduction percentage is capped at 100. Example: pmax 50000 at 60 % gives 30000, that is
    // 3000 W, in 0.1 W.
    const std::uint32_t percent = std::min<std::uint16_t>(stored_[77], 100);
    return static_cast<std::uint16_t>(stored_[39] * percent / 100);
}

bool Inverter::limited() const {
    // Raw power in W is scaled by 10 to compare with the limit in 0.1 W.
    return running() && rawPower() * 10 > powerLimit();
}

std::int32_t Inverter::acPower() const {
    if (!running()) {
        return 0;
    }
    // Both limits are converted from 0.1 W to W. For the battery at 100 %, the range is -2500 to
    // 5000 W.
    const std::int32_t limit = powerLimit() / 10;
    const std::int32_t chargeLimit = stored_[42] / 10;
    return std::clamp(rawPower(), -chargeLimit, limit);
}

std::uint16_t Inverter::event1() const {
    // Bit 0x0004 is set while the relay is off.
    return relayOn() ? 0x0000 : 0x0004;
}

std::uint16_t Inverter::event3() const {
    std::uint16_t bits = 0x0002 | 0x0008; // grid voltage and frequency in range
    if (running()) {
        bits |= 0x0010; // inverter working
    }
    // Also set while running under a reduction below 100 %, even when the raw power stays under
    // the limit.
    if (limited() || (running() && stored_[77] < 100)) {
        bits |= 0x0040; // power limited
    }
    if (constantVoltage_) {
        bits |= 0x0100;
    }
    return bits;
}

std::uint16_t Inverter::operatingState() const {
    if (starting()) {
        return 0; // "Starting up"
    }
    if (!on_) {
        return 2;
    }
    // Starting up outranks being off, and being off outranks constant-voltage mode.
    return constantVoltage_ ? 5 : profile_.runningState;
}

std::uint32_t Inverter::uptime() const {
    // Counts whole seconds since the last boot; reset sets both the boot time and the carried
    // value afresh.
    return uptimeAtBoot_ + static_cast<std::uint32_t>((now_ - bootTime_) / second);
}

std::uint16_t Inverter::noisy(std::uint8_t index, std::uint16_t value) const {
    const bool measured = index == 10 || index == 11 || index == 12 || index == 14 || index == 16 ||
                          index == 26 || index == 30;
    // Only the listed measured indices get noise. The 0xFFFF marker and values held by
    // constant-voltage mode are left alone.
    if (noisePermille_ == 0 || !measured || value == 0xFFFF || constantVoltage_) {
        return value;
    }
    // A hash of the second and the index: the same value for every read within a second.
    std::uint64_t h = static_cast<std::uint64_t>(now_ / second) * 0x9E3779B97F4A7C15u + index;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9u;
    h ^= h >> 29;
    const auto signedValue = static_cast<std::int64_t>(static_cast<std::int16_t>(value));
    // Index 14 is the signed AC power, so its noise is scaled from the signed value.
    const std::int64_t base = index == 14 ? signedValue : value;
    // The swing is at least 1. Example: 2300 with 5 permille gives a swing of 11 and a result
    // between 2289 and 2311.
    const std::int64_t swing = std::max<std::int64_t>(std::abs(base) * noisePermille_ / 1000, 1);
    const std::int64_t offset =
        static_cast<std::int64_t>(h % static_cast<std::uint64_t>(2 * swing + 1)) - swing;
    return word(base + offset);
}

std::uint16_t Inverter::single(std::uint8_t index) const {
    const std::int32_t power = acPower();
    const std::int32_t magnitude = power < 0 ? -power : power;
    // In 0.01 A at 230 V; 2300 W gives 1000 (10.00 A).
    const std::int32_t current = magnitude * 100 / 230; // 0.01 A
    // Held phase voltages override the waves for indices 10–12.
    if (heldPhaseVoltages_ && index >= 10 && index <= 12) {
        return (*heldPhaseVoltages_)[index - 10u];
    }
    switch (index) {
    case 5:
        return word(current);
    case 6:
        // The three phase currents are rounded apart. For 1000 they are 334, 333 and 332.
        return word(current / 3 + (current > 0 ? 1 : 0));
    case 7:
        return word(current / 3);
    case 8:
        return word(current / 3 - (current > 2 ? 1 : 0));
    case 9:
        return word(-2); // A
    case 10:
        // Each phase wave spans 2275 to 2325 and is shifted against the others.
        return word(2300 + wave(now_, period(97 * second)) * 25 / 1000);
    case 11:
        return word(2305 + wave(now_, period(97 * second), period(30 * second)) * 25 / 1000);
    case 12:
        return word(2295 + wave(now_, period(97 * second), period(60 * second)) * 25 / 1000);
    case 13:
        return word(-1); // V
    case 14:
        return word(power);
    case 15:
        return 0; // W
    case 16:
        // Spans 4997 to 5003.
        return word(5000 + wave(now_, period(31 * second)) * 3 / 1000);
    case 17:
        return word(-2); // Hz
    case 18:
        return word(running() ? magnitude + 20 : 0);
    case 19:
        return 0; // VA
    case 20:
        return running() ? 40 : 0;
    case 21:
        return 0; // var
    case 22:
        // The sign follows the direction of power flow; 0xFFFF when not running.
        return running() ? word(power < 0 ? -100 : 100) : 0xFFFF;
    case 23:
        return word(-2); // power factor
    case 25:
        return 0; // Wh
    case 26:
        // Constant-voltage mode holds the DC voltage at its set point.
        return constantVoltage_ ? constantVoltageSetPoint_
                                : word(profile_.dcVoltageBase + wave(now_, period(420 * second)) *
                                                                    profile_.dcVoltageSwing / 1000);
    case 27:
        return word(-1); // V
    case 28:
        // Three percent above the AC power.
        return word(magnitude * 103 / 100);
    case 29:
        return 0; // W
    case 30: {
        // 248 minus the temperature in half degrees Celsius: about 30 °C idle, warmer with load.
        const std::int32_t halfDegrees =
            60 + magnitude * 2 / 250 + wave(now_, period(900 * second)) * 6 / 1000;
        // Idle at wave 0 gives 60 half degrees and reads 188; at 2500 W it gives 80 and reads 168.
        return word(248 - halfDegrees);
    }
    case 31:
        return word(-1);
    case 32:
        return starting() ? 3 : !on_ ? 1 : limited() ? 5 : 4;
    case 33:
        return operatingState();
    case 38:
        return static_cast<std::uint16_t>(profile_.type);
    case 54:
    case 55:
        return 0; // command registers read back as done
    case 56:
        // Remaining start-up time rounded up: 1.2 s left reads 2.
        return starting() ? word((startUntil_ - now_ + second - 1) / second) : 0;
    case 58:
        return powerLimit();
    default:
        // Settings without a derived value read back what write or the constructor stored.
        return stored_[index];
    }
}

std::size_t Inverter::read(std::uint8_t index, std::span<std::uint16_t, 16> words) const {
    // A return of 0 tells the caller the index cannot be read.
    if (!protocol::isReadable(index)) {
        return 0;
    }
    const std::size_t quantity = protocol::readQuantity(index);
    const auto putText = [&](std::span<const char> text) {
        for (std::size_t i = 0; i < quantity; ++i) {
            // Two characters per word, first character in the high byte. Each text array must hold
            // at least twice the register's quantity.
            words[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(text[2 * i]) << 8 |
                                                  static_cast<unsigned char>(text[2 * i + 1]));
        }
    };
    const auto put32 = [&](std::uint32_t value) {
        words[0] = static_cast<std::uint16_t>(value >> 16); // high word first
        words[1] = static_cast<std::uint16_t>(value);
    };
    switch (index) {
    case 0:
        putText(manufacturer_);
        break;
    case 1:
        putText(model_);
        break;
    case 2:
        putText(version_);
        break;
    case 3:
        putText(serial_);
        break;
    case 24:
        put32(energy_);
        break;
    case 34:
        put32(event1());
        break;
    case 35:
        put32(0);
        break;
    case 36:
        put32(event3());
        break;
    case 37:
        put32(0);
        break;
    case 40:
        // Starts at 31,536,000 at creation and grows by one per simulated second.
        put32(31'536'000 + static_cast<std::uint32_t>((now_ - createdAt_) / second));
        break;
    case 41:
        put32(connections_);
        break;
    case 60:
        put32(uptime());
        break;
    default:
        // Only words[0] is written here; measured values get noise after being derived.
        words[0] = noisy(index, single(index));
        break;
    }
    return quantity;
}

bool Inverter::write(std::uint8_t index, std::uint16_t value) {
    if (!protocol::isWritable(index)) {
        return false;
    }
    // The command registers are neither stored nor read back (single reports them as 0). Any value
    // other than 1 is accepted and does nothing.
    if (index == 54 || index == 55) {
        if (value == 1) {
            index == 55 ? reset() : saveSettings();
        }
        return true;
    }
    // Stored at the read index, so a following read of that register shows the value.
    stored_[readBackIndex(index)] = value;
    return true;
}

bool Inverter::startConstantVoltage(std::uint16_t deciVolts) {
    // A set point of 0 is rejected, and the device then acknowledges with 0.
    if (deciVolts == 0) {
        return false;
    }
    constantVoltage_ = true;
    constantVoltageSetPoint_ = deciVolts;
    return true;
}

bool Inverter::setReduction(std::uint8_t percent) {
    if (percent > 100) {
        return false;
    }
    // Index 77 feeds powerLimit, event3 and the step byte in data33.
    stored_[77] = percent;
    return true;
}

// Restarts the uptime count and a start-up window of startSeconds. It turns the inverter on, ends
// constant-voltage mode and counts one more connection and one more reset.
void Inverter::reset() {
    bootTime_ = now_;
    uptimeAtBoot_ = 0;
    startUntil_ = now_ + startSeconds * second;
    on_ = true;
    constantVoltage_ = false;
    ++connections_;
    ++resets_;
}

std::array<std::uint8_t, 12> Inverter::factoryValues() const {
    // hardware revision 3.7, produced 14.03.2023, BOM 7, assembly line 2, variant 1
    return {0x03, 0x07, 14, 3, 23, 7, 2, 1, 0, 0, 0, 0};
}

std::array<std::uint8_t, 21> Inverter::data33() const {
    const std::uint16_t dcVoltage = single(26);
    const std::uint16_t acVoltage = single(10);
    const auto step = static_cast<std::uint8_t>(std::min<std::uint16_t>(stored_[77], 100) / 10);
    // Only the first 11 bytes are given; the other ten are zero. The voltages are big-endian
    // without noise, and step is the reduction in tens, for example 75 % gives 7.
    return {0x02,
            0x14,
            0,
            3,
            0,
            static_cast<std::uint8_t>(dcVoltage >> 8),
            static_cast<std::uint8_t>(dcVoltage),
            static_cast<std::uint8_t>(acVoltage >> 8),
            static_cast<std::uint8_t>(acVoltage),
            0,
            step};
}

std::array<std::uint8_t, 19> Inverter::operatingData() const {
    const std::uint32_t up = uptime();
    // Only the low 16 bits of the connection count fit.
    const std::uint16_t starts = static_cast<std::uint16_t>(connections_);
    return {0x00,
            0x01,
            profile_.source,
            2,
            profile_.modulePower,
            static_cast<std::uint8_t>(operatingState()),
            static_cast<std::uint8_t>(up >> 24),
            static_cast<std::uint8_t>(up >> 16),
            static_cast<std::uint8_t>(up >> 8),
            static_cast<std::uint8_t>(up),
            static_cast<std::uint8_t>(starts >> 8),
            static_cast<std::uint8_t>(starts),
            static_cast<std::uint8_t>(energy_ >> 24),
            static_cast<std::uint8_t>(energy_ >> 16),
            static_cast<std::uint8_t>(energy_ >> 8),
            static_cast<std::uint8_t>(energy_),
            static_cast<std::uint8_t>(relayOn() ? 1 : 0),
            0,
            0};
}

std::array<std::uint8_t, 46> Inverter::errorCounters() const {
    // Twenty counters; the first counts the resets since the simulation began.
    std::array<std::uint16_t, 20> counters = {0, 3, 0, 1, 12, 0, 0, 2, 0, 0,
                                              5, 0, 0, 0, 1,  0, 0, 0, 7, 0};
    // Counter 0 is the reset count, truncated to 16 bits.
    counters[0] = static_cast<std::uint16_t>(resets_);
    std::array<std::uint8_t, 46> bytes{};
    // Big-endian, two bytes per counter. The 20 counters fill 40 bytes and the last six stay zero.
    for (std::size_t i = 0; i < counters.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(counters[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(counters[i]);
    }
    return bytes;
}

void Inverter::setText(std::uint8_t index, std::string_view text) {
    // Only the four text indices 0–3 can be set; any other index is ignored, and text longer than
    // the field is cut.
    switch (index) {
    case 0:
        copyText(manufacturer_, text);
        break;
    case 1:
        copyText(model_, text);
        break;
    case 2:
        copyText(version_, text);
        break;
    case 3:
        copyText(serial_, text);
        break;
    default:
        break;
    }
}

} // namespace quarn::simulator
