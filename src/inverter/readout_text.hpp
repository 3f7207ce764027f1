#pragma once
// What one read-out is told to show: a short text and its unit. The text lives in a fixed
// buffer, so building it and handing it to a read-out allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inverter/decimal.hpp"

namespace quarn::polling {

class ReadoutText {
public:
    static constexpr std::size_t capacity = 48; // characters, the closing NUL included

    const char* unit = nullptr; // a literal, or none

    ReadoutText() = default;
    ReadoutText(std::string_view text, const char* unitText) : unit(unitText) { append(text); }

    const char* text() const { return chars.data(); }
    std::string_view view() const { return {chars.data(), length}; }
    bool isBlank() const { return length == 0; } // a blank text empties the read-out

    // Appends what fits; the rest is cut.
    ReadoutText& append(std::string_view text) {
        for (char c : text) {
            append(c);
        }
        return *this;
    }
    ReadoutText& append(char c) {
        if (length + 1 < capacity) {
            chars[length++] = c;
            chars[length] = '\0';
        }
        return *this;
    }
    // The decimal digits of `value`, with leading zeros up to `width` digits.
    ReadoutText& appendDigits(std::uint64_t value, std::size_t width = 1) {
        char digits[maxDigits];
        const std::size_t count = writeDigits(value, digits);
        for (; width > count; --width) {
            append('0');
        }
        return append(std::string_view(digits, count));
    }

private:
    std::array<char, capacity> chars{};
    std::size_t length = 0;
};

} // namespace quarn::polling
