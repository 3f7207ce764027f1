// The report's pictures: the PNG file read back with Debian's zlib (which shares no code with
// the encoder): chunk CRCs, header, palette and every pixel; the zlib stream of awkward inputs;
// the checksums and Base64 against their published check values.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/png.hpp"

using namespace quarn;
using polling::Picture;
using polling::Rgb;

namespace {

// Reads four bytes at the offset, most significant first, as PNG stores chunk lengths and CRCs;
// each char is cast to uint8_t before shifting so bytes above 0x7F do not sign-extend into the
// upper bits.
std::uint32_t bigEndian(const std::string& s, std::size_t at) {
    return std::uint32_t{static_cast<std::uint8_t>(s[at])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 8 |
           static_cast<std::uint8_t>(s[at + 3]);
}

// zlib's inflate of a whole stream; false when zlib refuses it or it does not end exactly.
bool inflated(const std::string& stream, std::size_t expectedSize, std::vector<std::uint8_t>& out) {
    // The buffer has 16 bytes of room past the expected size, so a stream that inflates to
    // slightly more still succeeds and the longer output is caught by the caller's comparison.
    out.assign(expectedSize + 16, 0xAA);
    uLongf size = static_cast<uLongf>(out.size());
    const int result = uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(stream.data()),
                                  static_cast<uLong>(stream.size()));
    // Trims to the length uncompress actually wrote, so a short output shows up as a size mismatch
    // rather than as leftover fill bytes.
    out.resize(size);
    return result == Z_OK;
}

struct Chunk {
    std::string type;
    std::string data;
};

// The chunks of a PNG file, each CRC checked with zlib's crc32.
std::vector<Chunk> chunksOf(const std::string& file) {
    std::vector<Chunk> chunks;
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    std::size_t at = 8;
    // Twelve bytes is the smallest chunk: four for the length, four for the type and four for the
    // CRC.
    while (at + 12 <= file.size()) {
        const std::uint32_t length = bigEndian(file, at);
        // Type and data together, which is exactly what a PNG chunk's CRC covers; the length field
        // is not included.
        const std::string typed = file.substr(at + 4, 4 + length);
        const auto crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
        EXPECT_EQ(bigEndian(file, at + 8 + length), crc) << "CRC of " << typed.substr(0, 4);
        chunks.push_back({typed.substr(0, 4), typed.substr(4)});
        at += 12 + length;
    }
    // Any trailing bytes too few to form a chunk stop the loop early and leave at short of the
    // file's size.
    EXPECT_EQ(at, file.size()) << "nothing after the last chunk";
    return chunks;
}

} // namespace

TEST(Png, ChecksumsAndBase64MatchTheirCheckValues) {
    const std::string digits = "123456789";
    const auto* d = reinterpret_cast<const std::uint8_t*>(digits.data());
    EXPECT_EQ(polling::crc32Of(d, digits.size()), 0xCBF43926U);
    EXPECT_EQ(polling::adler32Of(reinterpret_cast<const std::uint8_t*>("Wikipedia"), 9),
              0x11E60398U);
    // For an empty input the Adler-32 sums stay at their starting values, A = 1 and B = 0, which
    // together give 1.
    EXPECT_EQ(polling::adler32Of(nullptr, 0), 1U);
    // A run long enough for the sums to wrap their modulus.
    const std::vector<std::uint8_t> ones(100000, 0xFF);
    // 100000 bytes of 255 pass 65521 many times over, and zlib's adler32 (seeded with 1) and crc32
    // (seeded with 0) give the reference values.
    EXPECT_EQ(polling::adler32Of(ones.data(), ones.size()),
              static_cast<std::uint32_t>(adler32(1, ones.data(), static_cast<uInt>(ones.size()))));
    EXPECT_EQ(polling::crc32Of(ones.data(), ones.size()),
              static_cast<std::uint32_t>(crc32(0, ones.data(), static_cast<uInt>(ones.size()))));

    struct Case {
        const char* in;
        const char* out;
    };
    // The lengths cover every remainder mod 3: one leftover byte pads with "==", two with "=". For
    // example, "f" (0x66) splits as 011001 100000, which gives "Zg==".
    for (const Case c :
         {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
          Case{"foob", "Zm9vYg=="}, Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}}) {
        EXPECT_EQ(polling::base64(c.in), c.out) << c.in;
    }
    // The explicit length keeps the NUL byte: 0xFF 0xFE 0x00 splits as 111111 111111 111000
    // 000000, giving 63, 63, 56 and 0, which encode as "//4A".
    EXPECT_EQ(polling::base64(std::string("\xFF\xFE\x00", 3)), "//4A");
}

TEST(Png, ZlibStreamInflatesToItsInput) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::size_t rowBytes;
    };
    std::vector<std::uint8_t> mixed;
    std::uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245U + 12345U;
        // In each block of 700 bytes, the first 350 are the constant 7 and the rest come from bits
        // 16 to 23 of the generator.
        mixed.push_back(static_cast<std::uint8_t>(i % 700 < 350 ? 7 : (x >> 16) & 0xFF));
    }
    std::vector<std::uint8_t> rows;
    for (int r = 0; r < 50; ++r) {
        for (int c = 0; c < 33; ++c) {
            // Rows where r % 3 == 0 add 1 to each byte, so rows 1 and 2 of each group of three are
            // identical while row 0 differs from the row before it.
            rows.push_back(static_cast<std::uint8_t>(c * 7 + (r % 3 == 0 ? 1 : 0)));
        }
    }
    // Deflate's longest match is 258 bytes, so 259 zeros fit as one literal plus one full match;
    // 1000 bytes need several matches in a row.
    const Case cases[] = {
        {"empty", {}, 0},
        {"one byte", {42}, 0},
        {"two equal bytes (too short for a match)", {9, 9}, 0},
        {"run of 3", {5, 5, 5, 5}, 0},
        {"run of exactly 258 after its first byte", std::vector<std::uint8_t>(259, 0), 0},
        {"run longer than one match", std::vector<std::uint8_t>(1000, 3), 0},
        {"every byte value",
         [] {
             std::vector<std::uint8_t> v;
             for (int i = 0; i < 256; ++i) {
                 v.push_back(static_cast<std::uint8_t>(i));
             }
             return v;
         }(),
         0},
        {"noise and runs", mixed, 0},
        {"rows repeating the row above", rows, 33},
        {"rows too far apart for a back-reference", std::vector<std::uint8_t>(70000, 1), 40000},
    };
    for (const Case& c : cases) {
        const std::string stream = polling::zlibStream(c.data, c.rowBytes);
        std::vector<std::uint8_t> out;
        // An ASSERT here, because comparing the output of a stream that zlib refused would mean
        // nothing.
        ASSERT_TRUE(inflated(stream, c.data.size(), out)) << c.name;
        EXPECT_EQ(out, c.data) << c.name;
    }
    EXPECT_LT(polling::zlibStream(std::vector<std::uint8_t>(100000, 0), 0).size(), 2000U)
        << "runs are packed";
}

TEST(Png, FileHoldsThePictureEveryPixelAndItsPalette) {
    const std::vector<Rgb> palette = {{255, 255, 255}, {10, 20, 30}, {0, 0, 255}, {200, 0, 0}};
    Picture picture(37, 21, palette);
    picture.fill(2, 3, 10, 4, 1);
    picture.frame(0, 0, 37, 21, 2);
    picture.clip(5, 5, 10, 10);
    picture.horizontal(30, 0, 8, 3); // right to left, clipped to x 5..14
    // The line runs from y 100 to -100 and is clipped to rows 5 to 14, so (6,4) keeps colour 1
    // from the earlier fill over x 2..11, y 3..6.
    picture.vertical(6, 100, -100, 3);
    picture.unclip();
    picture.fill(35, 19, 10, 10, 7); // beyond the palette: drawn as colour 0
    picture.fill(-5, -5, 2, 2, 1);   // outside: nothing

    // What was drawn, pixel by pixel.
    EXPECT_EQ(picture.at(0, 0), 2);
    EXPECT_EQ(picture.at(36, 10), 2);
    EXPECT_EQ(picture.at(2, 3), 1);
    EXPECT_EQ(picture.at(11, 6), 1);
    // That fill ends at x 11 (2 + 10 − 1), so column 12 is still background.
    EXPECT_EQ(picture.at(12, 6), 0);
    EXPECT_EQ(picture.at(4, 8), 0) << "left of the clip";
    EXPECT_EQ(picture.at(5, 8), 3);
    EXPECT_EQ(picture.at(14, 8), 3);
    EXPECT_EQ(picture.at(15, 8), 0) << "right of the clip";
    EXPECT_EQ(picture.at(6, 4), 1) << "above the clip the fill stays";
    EXPECT_EQ(picture.at(6, 5), 3);
    EXPECT_EQ(picture.at(6, 14), 3);
    EXPECT_EQ(picture.at(6, 15), 0);
    EXPECT_EQ(picture.at(35, 19), 0);
    EXPECT_EQ(picture.at(-1, 0), 0);

    const std::string file = polling::pngFile(picture);
    const std::vector<Chunk> chunks = chunksOf(file);
    // Exactly these four chunks in this order; chunksOf has already checked each CRC and that
    // nothing follows IEND.
    ASSERT_EQ(chunks.size(), 4U);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[2].type, "IDAT");
    EXPECT_EQ(chunks[3].type, "IEND");
    const std::string& header = chunks[0].data;
    ASSERT_EQ(header.size(), 13U);
    EXPECT_EQ(bigEndian(header, 0), 37U);
    EXPECT_EQ(bigEndian(header, 4), 21U);
    EXPECT_EQ(header.substr(8), std::string("\x08\x03\x00\x00\x00", 5))
        << "8-bit palette, deflate, no filter method beyond 0, no interlace";
    ASSERT_EQ(chunks[1].data.size(), palette.size() * 3);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        EXPECT_EQ(static_cast<std::uint8_t>(chunks[1].data[3 * i]), palette[i].r);
        EXPECT_EQ(static_cast<std::uint8_t>(chunks[1].data[3 * i + 1]), palette[i].g);
        EXPECT_EQ(static_cast<std::uint8_t>(chunks[1].data[3 * i + 2]), palette[i].b);
    }
    std::vector<std::uint8_t> raw;
    // Each row holds one filter-type byte followed by 37 palette indices, so 21 rows take 21 × 38
    // = 798 bytes.
    ASSERT_TRUE(inflated(chunks[2].data, 21 * 38, raw));
    ASSERT_EQ(raw.size(), 21U * 38U);
    for (int y = 0; y < 21; ++y) {
        EXPECT_EQ(raw[static_cast<std::size_t>(y) * 38], 0) << "row " << y << " unfiltered";
        for (int x = 0; x < 37; ++x) {
            ASSERT_EQ(raw[static_cast<std::size_t>(y) * 38 + 1 + static_cast<std::size_t>(x)],
                      picture.at(x, y))
                << x << "," << y;
        }
    }
    // Encoding the same picture twice must give identical bytes, so the output carries no time or
    // random state.
    EXPECT_EQ(polling::pngFile(picture), file) << "the same picture, the same bytes";
}
