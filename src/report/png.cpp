/*
 * Holds a palette picture in memory and turns it into the bytes of a PNG file. Drawing calls go
 * through fill, which limits each rectangle to the clip rectangle, and set writes a single index.
 * pngFile writes the signature and the IHDR and PLTE chunks, then prefixes each row with a filter
 * byte, compresses the rows with zlibStream and closes with IEND. zlibStream emits one
 * fixed-Huffman deflate block through a BitWriter, choosing greedily between literals and matches
 * at distance 1 or one row back. The CRC table is built at compile time, and base64 encodes the
 * finished file for embedding.
 */
#include "report/png.hpp"

#include <algorithm>

namespace quarn::polling {

// Width and height are raised to at least 1, so the pixel buffer is never empty; every pixel
// starts as index 0.
Picture::Picture(int width, int height, std::vector<Rgb> palette)
    : w(std::max(width, 1)), h(std::max(height, 1)), colours(std::move(palette)),
      pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0) {
    // Index 0 must exist, since it is both the initial pixel and the substitute for out-of-range
    // colours; an empty palette gets a single white entry.
    if (colours.empty()) {
        colours.push_back(Rgb{255, 255, 255});
    }
    // Pixel indices are one byte and a PNG palette holds at most 256 entries, so extra colours are
    // cut off.
    if (colours.size() > 256) {
        colours.resize(256);
    }
    // The clip fields default to an empty rectangle, so without this no drawing would land until
    // clip or unclip was called.
    unclip();
}

// Reads ignore the clip rectangle, so pngFile sees every pixel drawn before and after clipping.
std::uint8_t Picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return 0;
    }
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                  static_cast<std::size_t>(x)];
}

// The clamps keep the rectangle inside the picture and never let the far edge come before the near
// one: a negative width gives an empty clip, in which all drawing is dropped. clip(1, 1, 638, 118)
// on 640 by 120 lets columns 1 to 638 and rows 1 to 118 be drawn.
void Picture::clip(int x, int y, int cw, int ch) {
    clipX0 = std::clamp(x, 0, w);
    clipY0 = std::clamp(y, 0, h);
    clipX1 = std::clamp(x + cw, clipX0, w);
    clipY1 = std::clamp(y + ch, clipY0, h);
}

void Picture::unclip() {
    clipX0 = clipY0 = 0;
    clipX1 = w;
    clipY1 = h;
}

// The single point of writing; every drawing call comes through here, so the clip and the palette
// bound both hold for all of them.
void Picture::set(int x, int y, std::uint8_t colour) {
    if (x < clipX0 || y < clipY0 || x >= clipX1 || y >= clipY1) {
        return;
    }
    // A colour beyond the palette would make a file that no viewer accepts.
    if (colour >= colours.size()) {
        colour = 0;
    }
    pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
           static_cast<std::size_t>(x)] = colour;
}

// Loops only over the part of the rectangle inside the clip, so a rectangle hanging off the
// picture or with a zero or negative size costs nothing outside it.
void Picture::fill(int x, int y, int fw, int fh, std::uint8_t colour) {
    for (int row = std::max(y, clipY0); row < std::min(y + fh, clipY1); ++row) {
        for (int column = std::max(x, clipX0); column < std::min(x + fw, clipX1); ++column) {
            set(column, row, colour);
        }
    }
}

// Draws four one-pixel lines on the rectangle's edges; a width or height of 1 makes opposite edges
// fall on the same pixels.
void Picture::frame(int x, int y, int fw, int fh, std::uint8_t colour) {
    if (fw <= 0 || fh <= 0) {
        return;
    }
    horizontal(x, x + fw - 1, y, colour);
    horizontal(x, x + fw - 1, y + fh - 1, colour);
    vertical(x, y, y + fh - 1, colour);
    vertical(x + fw - 1, y, y + fh - 1, colour);
}

// Either end may be given first; both ends are drawn, so x0 = x1 draws one pixel.
void Picture::horizontal(int x0, int x1, int y, std::uint8_t colour) {
    if (x0 > x1) {
        std::swap(x0, x1);
    }
    fill(x0, y, x1 - x0 + 1, 1, colour);
}

void Picture::vertical(int x, int y0, int y1, std::uint8_t colour) {
    if (y0 > y1) {
        std::swap(y0, y1);
    }
    fill(x, y0, 1, y1 - y0 + 1, colour);
}

namespace {

// Builds the 256-entry lookup table for the reflected CRC-32 that PNG chunks use, one byte value
// at a time over eight bit steps.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> crcTable = makeCrcTable();

// Bits into bytes, the first bit into the lowest bit of a byte, as deflate packs them.
class BitWriter {
public:
    // Public so zlibStream can put the two zlib header bytes in before any bits are written.
    std::string bytes;
    // The lowest `count` bits of `value`, lowest first (deflate's extra bits, block headers).
    void put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            putBit((value >> i) & 1U);
        }
    }
    // A Huffman code of `length` bits, its highest bit first.
    void putCode(std::uint32_t code, int length) {
        // Deflate stores Huffman codes starting from their most significant bit, the opposite of
        // put, which stores extra bits and header fields lowest bit first.
        for (int i = length - 1; i >= 0; --i) {
            putBit((code >> i) & 1U);
        }
    }
    // Pads a partial byte with zero bits; zlibStream calls it once, before appending the Adler-32,
    // which must start on a byte boundary.
    void flush() {
        if (used > 0) {
            bytes += static_cast<char>(current);
            current = 0;
            used = 0;
        }
    }

private:
    std::uint32_t current = 0;
    int used = 0;
    // current collects up to eight bits from the lowest bit upward, and a full byte is written out
    // at once.
    void putBit(std::uint32_t bit) {
        current |= bit << used;
        if (++used == 8) {
            flush();
        }
    }
};

// The fixed literal/length code of deflate for a symbol 0..287.
void putSymbol(BitWriter& out, unsigned symbol) {
    // The four ranges of the fixed code: symbol 65 is written as code 0x30 + 65 = 0x71 in 8 bits,
    // symbol 256 (end of block) as 0 in 7 bits, and symbol 200 as 0x190 + 56 in 9 bits.
    if (symbol <= 143) {
        out.putCode(0x30 + symbol, 8);
    } else if (symbol <= 255) {
        out.putCode(0x190 + (symbol - 144), 9);
    } else if (symbol <= 279) {
        out.putCode(symbol - 256, 7);
    } else {
        out.putCode(0xC0 + (symbol - 280), 8);
    }
}

// Lengths 3..258: the symbol's base length and extra bits, by symbol 257..285.
constexpr std::uint16_t lengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                          15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                          67, 83, 99, 115, 131, 163, 195, 227, 258};
// Number of extra bits after each length symbol; length 258 has its own symbol with none.
constexpr std::uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distances 1..32768 by distance code 0..29.
constexpr std::uint16_t distanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// Number of extra bits after each distance code; the largest code reaches distance 32768 with 13
// bits.
constexpr std::uint8_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Finds the highest base not above the length and writes the remainder in that code's extra bits:
// length 10 gives code 7 (symbol 264) with no extra bits, and length 12 gives code 8 (symbol 265)
// with one extra bit holding 1. Callers pass 3 to 258.
void putLength(BitWriter& out, std::size_t length) {
    std::size_t code = 28;
    while (lengthBase[code] > length) {
        --code;
    }
    putSymbol(out, static_cast<unsigned>(257 + code));
    out.put(static_cast<std::uint32_t>(length - lengthBase[code]), lengthExtra[code]);
}

// Fixed-code distances are plain 5-bit codes. For a 640-pixel picture the row distance is 641,
// which gives code 18 (base 513) and 8 extra bits holding 128.
void putDistance(BitWriter& out, std::size_t distance) {
    std::size_t code = 29;
    while (distanceBase[code] > distance) {
        --code;
    }
    out.putCode(static_cast<std::uint32_t>(code), 5);
    out.put(static_cast<std::uint32_t>(distance - distanceBase[code]), distanceExtra[code]);
}

// How many bytes from `at` repeat those `distance` before them, up to 258.
std::size_t matchLength(const std::vector<std::uint8_t>& data, std::size_t at,
                        std::size_t distance) {
    // Distance 0 stands for "no row distance", a distance longer than the data before at has
    // nothing to copy, and deflate cannot reach beyond 32768 bytes; each case gives no match.
    if (distance == 0 || distance > at || distance > 32768) {
        return 0;
    }
    std::size_t n = 0;
    // The compared bytes may overlap the ones being matched, which is how distance 1 covers a
    // whole run of one colour; 258 is the longest match deflate can encode.
    while (n < 258 && at + n < data.size() && data[at + n] == data[at + n - distance]) {
        ++n;
    }
    return n;
}

void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFFU);
    }
}

// The length field counts only the data, while the CRC covers the four type characters and the
// data, as PNG requires; type must point to at least four characters.
void putChunk(std::string& file, const char* type, const std::string& data) {
    putBigEndian(file, static_cast<std::uint32_t>(data.size()));
    std::string typed(type, 4);
    typed += data;
    file += typed;
    putBigEndian(file, crc32Of(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()));
}

} // namespace

// The inversions before and after the loop make the result chainable: passing the CRC of one block
// as crc gives the CRC of both blocks joined.
std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t n, std::uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc = crcTable[(crc ^ bytes[i]) & 0xFFU] ^ (crc >> 8);
    }
    return ~crc;
}

std::uint32_t adler32Of(const std::uint8_t* bytes, std::size_t n) {
    constexpr std::uint32_t modulus = 65521;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Taking the modulus after every byte keeps a and b below 65521, so neither sum can
        // overflow 32 bits.
        a = (a + bytes[i]) % modulus;
        b = (b + a) % modulus;
    }
    return b << 16 | a;
}

std::string zlibStream(const std::vector<std::uint8_t>& data, std::size_t rowBytes) {
    BitWriter out;
    // CMF: deflate with a 32 KiB window; FLG: no dictionary, check bits that make 0x7801 a
    // multiple of 31.
    out.bytes = std::string("\x78\x01", 2);
    // Both header fields go in lowest bit first: BFINAL = 1, then BTYPE = 1, the fixed Huffman
    // codes.
    out.put(1, 1); // the last block
    out.put(1, 2); // fixed Huffman codes
    std::size_t at = 0;
    // Greedy: at each position the longer of the two candidate matches wins, and one of 3 bytes or
    // more is written as a length/distance pair, anything shorter as a literal. Example: a row of
    // 640 equal pixels after its filter byte costs one literal, then matches at distance 1 of up
    // to 258 bytes each; a row equal to the one above costs a few matches at the row distance.
    while (at < data.size()) {
        const std::size_t run = matchLength(data, at, 1);
        const std::size_t above = matchLength(data, at, rowBytes);
        const std::size_t best = std::max(run, above);
        if (best >= 3) {
            putLength(out, best);
            // On a tie the run at distance 1 is used; the row distance wins only when it gives a
            // strictly longer match.
            putDistance(out, above > run ? rowBytes : 1);
            at += best;
        } else {
            putSymbol(out, data[at]);
            ++at;
        }
    }
    putSymbol(out, 256); // end of block
    out.flush();
    // The zlib trailer is the Adler-32 of the uncompressed data, most significant byte first.
    putBigEndian(out.bytes, adler32Of(data.data(), data.size()));
    return out.bytes;
}

std::string pngFile(const Picture& picture) {
    const auto width = static_cast<std::size_t>(picture.width());
    const auto height = static_cast<std::size_t>(picture.height());
    // The eight-byte PNG signature opens every file.
    std::string file("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    // Bit depth 8 and colour type 3 make each pixel one byte indexing the PLTE entries; the three
    // zeros select the only compression and filter methods and no interlace.
    header += std::string("\x08\x03\x00\x00\x00", 5); // 8 bits, palette, deflate, no interlace
    putChunk(file, "IHDR", header);
    std::string palette;
    for (const Rgb& c : picture.palette()) {
        palette += static_cast<char>(c.r);
        palette += static_cast<char>(c.g);
        palette += static_cast<char>(c.b);
    }
    putChunk(file, "PLTE", palette);
    std::vector<std::uint8_t> rows;
    rows.reserve((width + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
        // Each row starts with its filter byte, so a row takes width + 1 bytes; that is why
        // zlibStream gets width + 1 as the distance to the same pixel one row up.
        rows.push_back(0); // filter: none
        for (std::size_t x = 0; x < width; ++x) {
            rows.push_back(picture.at(static_cast<int>(x), static_cast<int>(y)));
        }
    }
    putChunk(file, "IDAT", zlibStream(rows, width + 1));
    // PNG ends with an empty IEND chunk; its CRC covers only the type.
    putChunk(file, "IEND", "");
    return file;
}

// Encodes three bytes as four digits, with six bits taken from the top down; the reserve is the
// exact output size, for example 5 bytes make 8 characters.
std::string base64(std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16 |
                                std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63U];
        out += digits[(v >> 6) & 63U];
        out += digits[v & 63U];
    }
    // Padding: one leftover byte gives two digits and "==", two leftover bytes give three digits
    // and "=".
    if (i < bytes.size()) {
        std::uint32_t v = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
        const bool two = i + 1 < bytes.size();
        if (two) {
            v |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
        }
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63U];
        out += two ? digits[(v >> 6) & 63U] : '=';
        out += '=';
    }
    return out;
}

} // namespace quarn::polling
