/*
 * Checks that Decimal, built as exponent, sign flag and unsigned magnitude, is shown as exact
 * plain notation with no rounding. A negative exponent gives that many digits after the point, and
 * a positive one appends zeros. toChars writes the text into a fixed buffer, and writeDigits
 * writes an integer padded with zeros to a minimum width. The tests also cover building a Decimal
 * from register words and the accepted range of scale factors.
 */
#include <gtest/gtest.h>

#include "inverter/decimal.hpp"

using quarn::polling::Decimal;
using quarn::polling::isValidScaleFactor;
using quarn::polling::toChars;
using quarn::polling::toString;
using quarn::polling::writeDigits;

TEST(Decimal, TextIsExactPlainNotation) {
    struct Case {
        Decimal value;
        const char* text;
    };
    // The text keeps every digit the exponent implies, so a zero magnitude with exponent 2 prints
    // "000", and 2305 with exponent −1 prints "230.5".
    const Case cases[] = {
        {{-1, false, 2305}, "230.5"},
        {{-2, false, 23050}, "230.50"},
        {{-3, false, 5}, "0.005"},
        {{-2, true, 150}, "-1.50"},
        {{-1, true, 32768}, "-3276.8"},
        {{0, true, 5}, "-5"},
        {{2, false, 12}, "1200"},
        {{0, false, 3'000'000'000}, "3000000000"},
        {{0, false, 4'294'967'294}, "4294967294"},
        {{3, false, 4'294'967'294}, "4294967294000"},
        {{-10, false, 1}, "0.0000000001"},
        {{10, false, 1}, "10000000000"},
        {{2, false, 0}, "000"},
        {{0, false, 0}, "0"},
        {{-1, false, 0}, "0.0"},
        {{-10, true, 18'446'744'073'709'551'615u}, "-1844674407.3709551615"},
        {{10, true, 18'446'744'073'709'551'615u}, "-184467440737095516150000000000"},
        {{-5, false, 100000}, "1.00000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toString(c.value), c.text);
        // Forty bytes hold the longest case, 31 characters with its minus sign, plus the
        // terminator.
        char buffer[40];
        EXPECT_EQ(toChars(c.value, buffer, sizeof buffer), std::string(c.text).size());
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(Decimal, ToCharsTruncatesToTheBufferAndReportsTheWholeLength) {
    char buffer[4];
    // The buffer keeps "230" and its terminator, but the result is the full length of "230.5", so
    // a result at or above the buffer size shows the text was cut.
    EXPECT_EQ(toChars({-1, false, 2305}, buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "230");
}

TEST(Decimal, DigitsWithLeadingZerosUpToTheWidth) {
    struct Case {
        std::uint64_t value;
        std::size_t width;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, "0"},
        {0, 3, "000"},
        {7, 2, "07"},
        {2026, 4, "2026"},
        {123, 2, "123"},
        {18'446'744'073'709'551'615u, 1, "18446744073709551615"},
        {42, 24, "000000000000000000000042"},
    };
    for (const Case& c : cases) {
        // The zeroed array ends the string after the digits for STREQ.
        char out[32] = {};
        EXPECT_EQ(writeDigits(c.value, out, c.width), std::string(c.text).size()) << c.text;
        EXPECT_STREQ(out, c.text);
    }
}

TEST(Decimal, BuildersFromRegisterWords) {
    struct Case {
        Decimal built;
        Decimal expected;
        const char* text;
    };
    const Case cases[] = {
        {Decimal::fromSigned16(0x8000, -1), {-1, true, 32768}, "-3276.8"},
        {Decimal::fromSigned16(0xFFFE, 0), {0, true, 2}, "-2"},
        {Decimal::fromSigned16(0x7FFF, -2), {-2, false, 32767}, "327.67"},
        {Decimal::fromSigned16(0, 1), {1, false, 0}, "00"},
        {Decimal::fromUnsigned(0xFFFF'FFFEu, 0), {0, false, 4'294'967'294}, "4294967294"},
        {Decimal::fromUnsigned(65535, -1), {-1, false, 65535}, "6553.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.built, c.expected);
        EXPECT_EQ(toString(c.built), c.text);
    }
}

TEST(Decimal, ScaleFactorRange) {
    // Read as signed 16-bit words, 0xFFF6 is −10 and 0x000A is 10, the edges of the range. The
    // words one step outside those edges, and 0x8000, are refused.
    EXPECT_TRUE(isValidScaleFactor(0));
    EXPECT_TRUE(isValidScaleFactor(0xFFF6));
    EXPECT_TRUE(isValidScaleFactor(0x000A));
    EXPECT_FALSE(isValidScaleFactor(0xFFF5));
    EXPECT_FALSE(isValidScaleFactor(0x000B));
    EXPECT_FALSE(isValidScaleFactor(0x8000));
}
