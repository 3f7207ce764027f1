#include "live_text.hpp"

#include "inverter/decimal.hpp"
#include "protocol/bytes.hpp"

namespace quarn::polling {

using protocol::highByte;
using protocol::lowByte;
using protocol::Response;
using protocol::ResponseType;

namespace {

std::uint16_t word(const Response& response, std::size_t index) {
    return response.words[index];
}

std::uint32_t value32(const Response& response) {
    return std::uint32_t{word(response, 0)} << 16 | word(response, 1);
}

ReadoutText notAvailable(const char* unitText) {
    return ReadoutText(notAvailableText, unitText);
}

ReadoutText decimalText(const Decimal& decimal, const char* unitText) {
    char digits[ReadoutText::capacity];
    toChars(decimal, digits, sizeof digits);
    return ReadoutText(digits, unitText);
}

std::optional<bool> eventBit(const Response& event, std::uint16_t mask) {
    if (!event.is(ResponseType::Value32)) {
        return std::nullopt;
    }
    return (word(event, 1) & mask) != 0;
}

} // namespace

ScaledText scaledValueText(TextRule rule, const char* unitText, const Response& value,
                           const Response& scale) {
    if (scale.isEmpty()) {
        return {};
    }
    if (!scale.is(ResponseType::Value16) || !isValidScaleFactor(word(scale, 0))) {
        return {{}, true};
    }
    const std::int16_t exponent = scaleExponent(word(scale, 0));
    const bool wide = rule == TextRule::ScaledUnsigned32;
    if (!value.is(wide ? ResponseType::Value32 : ResponseType::Value16)) {
        return {};
    }
    if (wide ? value32(value) == notAvailable32 : word(value, 0) == notAvailable16) {
        return {notAvailable(unitText)};
    }
    const Decimal decimal =
        rule == TextRule::ScaledSigned16
            ? Decimal::fromSigned16(word(value, 0), exponent)
            : Decimal::fromUnsigned(wide ? value32(value) : word(value, 0), exponent);
    return {decimalText(decimal, unitText)};
}

ReadoutText temperatureText(const Response& response) {
    if (!response.is(ResponseType::Value16)) {
        return {};
    }
    const auto w = static_cast<std::int16_t>(word(response, 0));
    if (w == -1) {
        return notAvailable(unit::celsius);
    }
    const int halfDegrees = 248 - w;
    const unsigned magnitude = static_cast<unsigned>(halfDegrees < 0 ? -halfDegrees : halfDegrees);
    ReadoutText text;
    text.unit = unit::celsius;
    if (halfDegrees < 0) {
        text.append('-');
    }
    text.appendDigits(magnitude / 2).append(magnitude % 2 != 0 ? ".5" : ".0");
    return text;
}

ReadoutText pmaxText(const Response& response) {
    if (!response.is(ResponseType::Value16)) {
        return {};
    }
    const std::uint16_t w = word(response, 0);
    if (w == notAvailable16) {
        return notAvailable(unit::watt);
    }
    ReadoutText text;
    text.unit = unit::watt;
    text.appendDigits(w / 10u).append('.').appendDigits(w % 10u);
    return text;
}

ReadoutText countText(const Response& response, const char* unitText) {
    if (!response.is(ResponseType::Value16)) {
        return {};
    }
    const std::uint16_t w = word(response, 0);
    if (w == notAvailable16) {
        return notAvailable(unitText);
    }
    ReadoutText text;
    text.unit = unitText;
    text.appendDigits(w);
    return text;
}

ReadoutText nightShutdownText(const Response& response) {
    return countText(response, unit::second);
}

ReadoutText startCountdownText(const Response& response) {
    return countText(response, unit::second);
}

ReadoutText cosphiText(const Response& response) {
    if (!response.is(ResponseType::Value16)) {
        return {};
    }
    const std::uint16_t w = word(response, 0);
    if (w == notAvailable16) {
        return notAvailable(nullptr);
    }
    ReadoutText text;
    text.appendDigits(w / 1000u).append('.').appendDigits(w % 1000u, 3);
    return text;
}

ReadoutText dacText(const Response& response) {
    return countText(response, nullptr);
}

ReadoutText uptimeText(const Response& response) {
    if (!response.is(ResponseType::Value32)) {
        return {};
    }
    const std::uint32_t seconds = value32(response);
    if (seconds == notAvailable32) {
        return notAvailable(nullptr);
    }
    ReadoutText text;
    text.appendDigits(seconds / 3600 % 100, 2).append("h:");
    text.appendDigits(seconds % 3600 / 60, 2).append("m:");
    text.appendDigits(seconds % 60, 2).append('s');
    return text;
}

OperatingStateText operatingStateText(const Response& response) {
    OperatingStateText state;
    if (!response.is(ResponseType::Value16) ||
        word(response, 0) >= std::size(operatingStateNames)) {
        return state;
    }
    const std::uint16_t w = word(response, 0);
    state.number = {w < 10 ? ' ' : '1', static_cast<char>('0' + w % 10), '\0'};
    state.name = operatingStateNames[w];
    return state;
}

std::optional<bool> relayLamp(const Response& event1) {
    const std::optional<bool> bit = eventBit(event1, 0x0004);
    return bit ? std::optional<bool>(!*bit) : std::nullopt;
}

std::array<std::optional<bool>, 5> event3Lamps(const Response& event3) {
    std::array<std::optional<bool>, 5> lamps;
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        lamps[i] = eventBit(event3, event3Bits[i]);
    }
    return lamps;
}

ReadoutText softwareVersionText(const Response& response) {
    ReadoutText text;
    if (!response.is(ResponseType::Text16)) {
        return text;
    }
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint16_t w = word(response, i / 2);
        const auto c = static_cast<char>(i % 2 == 0 ? highByte(w) : lowByte(w));
        if (c == '\0') {
            break;
        }
        text.append(c);
    }
    return text;
}

FactoryTexts factoryValuesTexts(const Response& response) {
    FactoryTexts texts;
    if (!response.is(ResponseType::FactoryValues)) {
        return texts;
    }
    const std::uint8_t day = lowByte(word(response, 1));
    const std::uint8_t month = lowByte(word(response, 2));
    const std::uint16_t year = word(response, 3);
    const bool valid = month >= 1 && month <= 12 && year < 100 && day >= 1 && day <= 31;
    if (valid) {
        texts.date.appendDigits(day, 2).append('.').appendDigits(month, 2).append('.');
        texts.date.appendDigits(2000u + year, 4);
        texts.bom.appendDigits(lowByte(word(response, 4)));
    } else {
        texts.date.append("00.00.2000");
        texts.bom.append('0');
    }
    return texts;
}

ReadoutText reductionText(const Response& response) {
    ReadoutText text;
    text.unit = unit::percent;
    if (!response.is(ResponseType::Value16)) {
        return text;
    }
    if (word(response, 0) == notAvailable16) {
        return notAvailable(unit::percent);
    }
    const unsigned percent = reductionPercent(response);
    const unsigned hundreds = percent / 100;
    const unsigned tens = percent / 10 % 10;
    text.append(hundreds == 0 ? ' ' : static_cast<char>('0' + hundreds));
    text.append(hundreds == 0 && tens == 0 ? ' ' : static_cast<char>('0' + tens));
    text.append(static_cast<char>('0' + percent % 10));
    return text;
}

unsigned reductionPercent(const Response& response) {
    return word(response, 0) % 1000u;
}

std::uint64_t modulePowerWatts(const Response& response) {
    const auto inRange = [&](std::size_t index, unsigned low, unsigned high) {
        const std::uint8_t field = lowByte(word(response, index));
        return field >= low && field <= high;
    };
    const bool valid = inRange(1, 0, 2) && inRange(2, 1, 10) && inRange(3, 1, 32) &&
                       inRange(10, 0, 3) && inRange(11, 0, 15);
    return valid ? std::uint64_t{word(response, 3)} * 100 : 0;
}

ReadoutText modulePowerText(const Response& response) {
    ReadoutText text;
    text.unit = unit::watt;
    if (!response.is(ResponseType::OperatingData3e)) {
        return text;
    }
    text.appendDigits(modulePowerWatts(response));
    return text;
}

} // namespace quarn::polling
