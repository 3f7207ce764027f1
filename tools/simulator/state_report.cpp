/*
 * Builds the report text from the device's configuration and counters and from the inverter's
 * state: relay and mode flags, four texts decoded from register words, the twenty error counters
 * joined from byte pairs, and then every register index that reads back at least one word.
 */
#include "state_report.hpp"

#include <array>
#include <string_view>

#include "protocol/register_map.hpp"

namespace quarn::simulator {

namespace {

std::string_view typeName(DeviceType type) {
    switch (type) {
    case DeviceType::Solar:
        return "solar";
    case DeviceType::Wind:
        return "wind";
    case DeviceType::Battery:
        break;
    }
    // Battery, and any value outside the switch, both end up as "battery".
    return "battery";
}

// Two characters per register, the earlier in the high byte, up to the first NUL.
std::string textOf(const Inverter& inverter, std::uint8_t index) {
    std::array<std::uint16_t, 16> words{};
    const std::size_t count = inverter.read(index, words);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        for (const int shift : {8, 0}) {
            const char c = static_cast<char>((words[i] >> shift) & 0xFF);
            // A NUL in the high byte ends the text even when the low byte holds a character; for
            // example, words 0x4142 0x4300 give "ABC".
            if (c == '\0') {
                return text;
            }
            text += c;
        }
    }
    return text;
}

void addLine(std::string& report, std::string_view key, std::string_view value) {
    report.append(key).append(" ").append(value).append("\n");
}

} // namespace

std::string stateReport(const Device& device) {
    const Inverter& inverter = device.inverter();
    std::string report;
    addLine(report, "type", typeName(device.config().type));
    addLine(report, "address", std::to_string(device.config().address));
    addLine(report, "requests", std::to_string(device.requestsHeard()));
    addLine(report, "faults", std::to_string(device.faultsInjected()));
    addLine(report, "relay", inverter.relayOn() ? "on" : "off");
    addLine(report, "constant-voltage", inverter.constantVoltage() ? "on" : "off");
    addLine(report, "settings-saved", std::to_string(inverter.settingsSaved()));
    // Indices 0 to 3 are always read as texts, one line each, even when a read gives no words and
    // the text is empty.
    for (std::uint8_t index = 0; index < 4; ++index) {
        addLine(report, "text", std::to_string(index) + " " + textOf(inverter, index));
    }

    // The answer's data: twenty counters, high byte first, then bytes the program ignores.
    constexpr std::size_t errorKinds = 20;
    const auto bytes = inverter.errorCounters();
    std::string errors;
    for (std::size_t k = 0; k < errorKinds; ++k) {
        errors += k == 0 ? "" : " ";
        // Byte 2k is the high byte, so the bytes 0x01 0x02 give 258.
        errors += std::to_string(bytes[2 * k] << 8 | bytes[2 * k + 1]);
    }
    addLine(report, "errors", errors);

    for (std::uint8_t index = 0; index < protocol::registerCount; ++index) {
        std::array<std::uint16_t, 16> words{};
        const std::size_t count = inverter.read(index, words);
        // Indices that read back no words are left out of the report.
        if (count == 0) {
            continue;
        }
        std::string line = std::to_string(index);
        for (std::size_t i = 0; i < count; ++i) {
            line += ' ';
            line += std::to_string(words[i]);
        }
        addLine(report, "register", line);
    }
    return report;
}

} // namespace quarn::simulator
