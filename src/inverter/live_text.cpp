/*
 * Turns cached responses into LiveValues, read-out texts, lamp states and statics texts.
 * liveValueOf dispatches on the text rule to one helper per rule. Each helper checks the response
 * type first and maps the device's not-available word to NotAvailable. readoutTextOf then formats
 * the value, with its own layouts for uptime, operating state and reduction and exact decimal text
 * otherwise. Lamps come from bits of an event register's low word.
 */
#include "live_text.hpp"

#include "inverter/decimal.hpp"
#include "protocol/bytes.hpp"
#include "protocol/device_answers.hpp"

namespace quarn::polling {

using protocol::highByte;
using protocol::lowByte;
using protocol::Response;
using protocol::ResponseType;

namespace {

std::uint16_t word(const Response& response, std::size_t index) {
    return response.words[index];
}

// w0 is the high word: the words 0x0001 and 0x0002 give 65538.
std::uint32_t value32(const Response& response) {
    return std::uint32_t{word(response, 0)} << 16 | word(response, 1);
}

// Only the low word w1 is tested. A non-Value32 answer gives nullopt, which a lamp shows as
// unknown.
std::optional<bool> eventBit(const Response& event, std::uint16_t mask) {
    if (!event.is(ResponseType::Value32)) {
        return std::nullopt;
    }
    return (word(event, 1) & mask) != 0;
}

} // namespace

namespace {

LiveValue present(Decimal decimal, const char* unitText) {
    return {Presence::Present, decimal, unitText};
}

LiveValue notAvailableValue(const char* unitText) {
    return {Presence::NotAvailable, {}, unitText};
}

// A scaled rule's value: its word or words x 10^(the stored scale factor).
LiveValue scaledValue(TextRule rule, const char* unitText, const Response& value,
                      const Response& scale, bool& scaleUnusable) {
    // A scale that is still empty leaves the value absent without setting scaleUnusable.
    if (scale.isEmpty()) {
        return {};
    }
    // The factor is checked before the value, so a bad factor is flagged even while the value
    // itself is missing.
    if (!scale.is(ResponseType::Value16) || !isValidScaleFactor(word(scale, 0))) {
        scaleUnusable = true;
        return {};
    }
    const std::int16_t exponent = scaleExponent(word(scale, 0));
    const bool wide = rule == TextRule::ScaledUnsigned32;
    if (!value.is(wide ? ResponseType::Value32 : ResponseType::Value16)) {
        return {};
    }
    // The not-available mark is compared on the raw word before any sign is applied, so for
    // ScaledSigned16 the word 0xFFFF is never shown as -1.
    if (wide ? value32(value) == notAvailable32 : word(value, 0) == notAvailable16) {
        return notAvailableValue(unitText);
    }
    // Word 0xFF38 with exponent -1 gives a negative magnitude of 200, shown as -20.0, under
    // ScaledSigned16, and 6533.6 under ScaledUnsigned16.
    return present(rule == TextRule::ScaledSigned16
                       ? Decimal::fromSigned16(word(value, 0), exponent)
                       : Decimal::fromUnsigned(wide ? value32(value) : word(value, 0), exponent),
                   unitText);
}

// Value16 read as signed: 248 - w half degrees Celsius.
LiveValue temperatureValue(const Response& response) {
    if (!response.is(ResponseType::Value16)) {
        return {};
    }
    // w = 200 gives 48 half degrees, stored as magnitude 240 with exponent -1, which is 24.0. w =
    // 300 gives -52, which is -26.0.
    const auto w = static_cast<std::int16_t>(word(response, 0));
    if (w == -1) {
        return notAvailableValue(unit::celsius);
    }
    const int halfDegrees = 248 - w;
    const auto magnitude = static_cast<std::uint64_t>(halfDegrees < 0 ? -halfDegrees : halfDegrees);
    return present({-1, halfDegrees < 0, magnitude * 5}, unit::celsius);
}

// Value16 in 10^exponent units (tenths of a watt, thousandths, plain counts).
LiveValue fixedPointValue(const Response& response, std::int16_t exponent, const char* unitText) {
    if (!response.is(ResponseType::Value16)) {
        return {};
    }
    const std::uint16_t w = word(response, 0);
    if (w == notAvailable16) {
        return notAvailableValue(unitText);
    }
    return present(Decimal::fromUnsigned(w, exponent), unitText);
}

// Value32 seconds of operation.
LiveValue uptimeValue(const Response& response) {
    if (!response.is(ResponseType::Value32)) {
        return {};
    }
    const std::uint32_t seconds = value32(response);
    if (seconds == notAvailable32) {
        return notAvailableValue(nullptr);
    }
    return present(Decimal::fromUnsigned(seconds, 0), nullptr);
}

// Value16 0..11; anything else, a higher state included, is no value.
LiveValue operatingStateValue(const Response& response) {
    // States 12 and up, 0xFFFF included, become absent rather than not available.
    if (!response.is(ResponseType::Value16) ||
        word(response, 0) >= std::size(operatingStateNames)) {
        return {};
    }
    return present(Decimal::fromUnsigned(word(response, 0), 0), nullptr);
}

// Value16 percent, hundreds wrapping at 1000; the unit "%" even without a value.
LiveValue reductionValue(const Response& response) {
    if (!response.is(ResponseType::Value16)) {
        return {Presence::Absent, {}, unit::percent};
    }
    if (word(response, 0) == notAvailable16) {
        return notAvailableValue(unit::percent);
    }
    // The hundreds wrap so that 1234 shows as 234 and fits three characters.
    return present(Decimal::fromUnsigned(word(response, 0) % 1000u, 0), unit::percent);
}

// OperatingData3e: the module power in watts, 0 when its fields are out of range; the unit "W"
// even without a value.
LiveValue modulePowerValue(const Response& response) {
    if (!response.is(ResponseType::OperatingData3e)) {
        return {Presence::Absent, {}, unit::watt};
    }
    const std::optional<protocol::OperatingData> data = protocol::operatingDataOf(response);
    // An answer that operatingDataOf rejects gives a present 0 W, not an absent value.
    return present(Decimal::fromUnsigned(data ? data->modulePowerWatts() : 0, 0), unit::watt);
}

} // namespace

LiveValue liveValueOf(TextRule rule, const char* unitText, const Response& response,
                      const Response& scale, bool& scaleUnusable) {
    switch (rule) {
    case TextRule::ScaledUnsigned16:
    case TextRule::ScaledSigned16:
    case TextRule::ScaledUnsigned32:
        return scaledValue(rule, unitText, response, scale, scaleUnusable);
    case TextRule::Temperature:
        return temperatureValue(response);
    case TextRule::Pmax:
        return fixedPointValue(response, -1, unit::watt);
    case TextRule::Cosphi:
        return fixedPointValue(response, -3, nullptr);
    case TextRule::Count:
        return fixedPointValue(response, 0, unitText);
    case TextRule::Uptime:
        return uptimeValue(response);
    case TextRule::OperatingState:
        return operatingStateValue(response);
    case TextRule::Reduction:
        return reductionValue(response);
    case TextRule::ModulePower:
        return modulePowerValue(response);
    case TextRule::None:
    case TextRule::ScaleFactor:
    case TextRule::SoftwareVersion:
    case TextRule::FactoryValues:
    case TextRule::Event1:
    case TextRule::Event3:
        break;
    }
    return {};
}

ReadoutText readoutTextOf(TextRule rule, const LiveValue& value) {
    ReadoutText text;
    text.unit = value.unit;
    switch (value.presence) {
    case Presence::Absent:
        return text;
    case Presence::NotAvailable:
        return text.append(notAvailableText);
    case Presence::Present:
        break;
    }
    // The three layouts below use the magnitude alone. Their rules build only non-negative values
    // with exponent 0, so the magnitude is the value itself.
    const std::uint64_t n = value.decimal.magnitude;
    switch (rule) {
    case TextRule::Uptime:
        // Hours wrap at 100: 363909 seconds is 101 h 5 m 9 s and shows as 01h:05m:09s.
        text.appendDigits(n / 3600 % 100, 2).append("h:");
        text.appendDigits(n % 3600 / 60, 2).append("m:");
        return text.appendDigits(n % 60, 2).append('s');
    case TextRule::OperatingState:
        // State 9 shows as " 9" and state 11 as "11".
        return text.append(n < 10 ? ' ' : '1').append(static_cast<char>('0' + n % 10));
    case TextRule::Reduction: {
        // Leading zeros become spaces: 5 shows as "  5", 40 as " 40" and 999 as "999".
        const std::uint64_t hundreds = n / 100;
        const std::uint64_t tens = n / 10 % 10;
        text.append(hundreds == 0 ? ' ' : static_cast<char>('0' + hundreds));
        text.append(hundreds == 0 && tens == 0 ? ' ' : static_cast<char>('0' + tens));
        return text.append(static_cast<char>('0' + n % 10));
    }
    case TextRule::ScaledUnsigned16:
    case TextRule::ScaledSigned16:
    case TextRule::ScaledUnsigned32:
    case TextRule::Temperature:
    case TextRule::Pmax:
    case TextRule::Count:
    case TextRule::Cosphi:
    case TextRule::ModulePower:
    case TextRule::None:
    case TextRule::ScaleFactor:
    case TextRule::SoftwareVersion:
    case TextRule::FactoryValues:
    case TextRule::Event1:
    case TextRule::Event3:
        break;
    }
    // toChars always NUL-terminates within the buffer and cuts a longer text short.
    char digits[ReadoutText::capacity];
    toChars(value.decimal, digits, sizeof digits);
    return text.append(digits);
}

const char* operatingStateName(const LiveValue& state) {
    return state.isPresent() && state.decimal.magnitude < std::size(operatingStateNames)
               ? operatingStateNames[state.decimal.magnitude]
               : nullptr;
}

std::optional<bool> relayLamp(const Response& event1) {
    // The lamp is inverted: a low word of 0x0004 gives false and 0x0000 gives true.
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
    // The eight words give sixteen bytes, high byte first. The text stops at the first NUL byte.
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
    const std::optional<protocol::FactoryValues> factory = protocol::factoryValuesOf(response);
    if (factory) {
        // The year is stored as an offset from 2000: day 5, month 3 and year 21 give 05.03.2021.
        texts.date.appendDigits(factory->productionDay, 2).append('.');
        texts.date.appendDigits(factory->productionMonth, 2).append('.');
        texts.date.appendDigits(2000u + factory->productionYear, 4);
        texts.bom.appendDigits(factory->bom);
    } else {
        texts.date.append("00.00.2000");
        texts.bom.append('0');
    }
    return texts;
}

} // namespace quarn::polling
