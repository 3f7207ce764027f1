#pragma once
// The machine behind the device's serial interface: the 185 registers, live values that move
// slowly with time, and what the commands do to them. No I/O; time is handed in as signed
// 64-bit microseconds and never goes back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quarn::simulator {

// The value of the device-type register (index 38).
enum class DeviceType : std::uint16_t {
    Solar = 4,
    Wind = 5,
    Battery = 82,
};

struct Profile;

// Read indices behind the write-only indices: a value written at `firstWrite + k` is read back
// at `firstRead + k`.
struct WritePair {
    std::uint8_t firstWrite;
    std::uint8_t lastWrite;
    std::uint8_t firstRead;
};
inline constexpr WritePair writePairs[] = {
    {114, 114, 45},  // UMAX_ext
    {115, 115, 44},  // UMIN_ext
    {116, 121, 46},  // UDCSTART, USOLBAT, usolbaterr, 49, UDCLOW, UDCHIGH
    {122, 137, 96},  // wind curve voltages
    {138, 140, 154}, // Ext10V_CV curve
    {167, 182, 80},  // wind curve powers
};

// The index a write of `index` shows up at: the paired read index, or `index` itself.
std::uint8_t readBackIndex(std::uint8_t index);

class Inverter {
public:
    // Seconds the inverter takes to start after a reset, with the relay open meanwhile.
    static constexpr std::int64_t startSeconds = 30;

    Inverter(DeviceType type, std::uint8_t address, std::int64_t now);

    // Moves the live values (energy counter, uptime, start countdown) on to `now`.
    void advance(std::int64_t now);

    // The words of a readable register (readQuantity(index) of them, at most 16), as they are
    // at the last advance; 0 words for an index that may not be read.
    std::size_t read(std::uint8_t index, std::span<std::uint16_t, 16> words) const;

    // Stores `value` at readBackIndex(index); writing 1 to index 55 resets the inverter and
    // 1 to index 54 saves the settings. False when the index may not be written.
    bool write(std::uint8_t index, std::uint16_t value);

    // Commands. Inverter on and off open and close the relay (bit 2 of the event-1 low word is
    // set while the relay is open); constant-voltage mode sets bit 8 of the event-3 low word.
    void switchInverter(bool on) { on_ = on; }
    bool startConstantVoltage(std::uint16_t deciVolts); // false for 0 V
    void stopConstantVoltage() { constantVoltage_ = false; }
    bool setReduction(std::uint8_t percent); // register 77; false above 100
    void reset();
    void saveSettings() { ++saves_; }

    // Answers of the data requests: the data bytes after the length byte.
    std::array<std::uint8_t, 12> factoryValues() const;
    std::array<std::uint8_t, 21> data33() const;
    std::array<std::uint8_t, 19> operatingData() const;
    std::array<std::uint8_t, 46> errorCounters() const;

    // Replaces an identification text (index 0, 1 or 3, 32 characters) or the software
    // version (index 2, 16 characters); longer texts are cut, shorter ones padded with NUL.
    void setText(std::uint8_t index, std::string_view text);

    // Holds the AC phase voltages (indices 10, 11, 12; 0.1 V, 0xFFFF not available) at these
    // words, as a single-phase inverter reports them, instead of letting them follow the grid.
    void holdPhaseVoltages(const std::array<std::uint16_t, 3>& words) {
        heldPhaseVoltages_ = words;
    }

    // How the measured values move: the periods of their slow waves in percent of the usual
    // (100: AC power over ten minutes; 10: over one minute), and noise of up to `permille`
    // thousandths of each value on the AC and DC voltages, AC power, frequency and
    // temperature, new every second and the same for every read within it.
    void setMotion(std::int32_t periodPercent, std::int32_t permille) {
        periodPercent_ = periodPercent < 1 ? 1 : periodPercent;
        noisePermille_ = permille < 0 ? 0 : permille;
    }

    bool relayOn() const { return on_ && !starting(); }
    bool constantVoltage() const { return constantVoltage_; }
    std::uint32_t settingsSaved() const { return saves_; }

private:
    bool starting() const { return now_ < startUntil_; }
    bool running() const { return relayOn(); }
    std::int32_t rawPower() const;    // W, before the limits
    bool limited() const;             // the power limit holds the power down
    std::int32_t acPower() const;     // W, negative while a battery is charged
    std::uint16_t powerLimit() const; // 0.1 W
    std::uint16_t event1() const;
    std::uint16_t event3() const;
    std::uint16_t operatingState() const;
    std::uint32_t uptime() const;
    std::uint16_t single(std::uint8_t index) const;

    const Profile& profile_;
    std::array<std::uint16_t, 185> stored_{};
    std::array<char, 32> manufacturer_{}; // index 0
    std::array<char, 32> model_{};        // index 1
    std::array<char, 16> version_{};      // index 2
    std::array<char, 32> serial_{};       // index 3
    std::int64_t now_;
    std::int32_t periodPercent_ = 100;
    std::int32_t noisePermille_ = 0;
    std::int64_t period(std::int64_t usual) const { return usual * periodPercent_ / 100; }
    std::uint16_t noisy(std::uint8_t index, std::uint16_t word) const;
    std::int64_t bootTime_;
    std::int64_t createdAt_;
    std::int64_t startUntil_ = 0;
    std::uint32_t uptimeAtBoot_ = 12'345; // seconds already run when the simulation begins
    std::uint32_t energy_ = 12'345'678;   // Wh
    std::int64_t energyRest_ = 0;         // W·µs not yet a whole Wh
    std::uint32_t connections_ = 1'523;
    std::uint32_t saves_ = 0;
    std::uint32_t resets_ = 0;
    bool on_ = true;
    bool constantVoltage_ = false;
    std::uint16_t constantVoltageSetPoint_ = 0;
    std::optional<std::array<std::uint16_t, 3>> heldPhaseVoltages_;
};

} // namespace quarn::simulator
