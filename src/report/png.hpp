#pragma once
// A small picture of palette colours, drawn with axis-parallel lines and rectangles, and its PNG
// file bytes: 8-bit palette pixels, each row unfiltered, in a zlib stream of fixed-Huffman
// deflate blocks whose only back-references repeat the byte before or the byte one row above (a
// plot is mostly runs of background, so this packs it to a few per cent). The Adler-32 of the
// zlib stream and the CRC-32 of the chunks are computed here. Same picture, same bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::polling {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

class Picture {
public:
    // `palette` holds the colours by index (at most 256); every pixel starts as colour 0.
    Picture(int width, int height, std::vector<Rgb> palette);

    int width() const { return w; }
    int height() const { return h; }
    const std::vector<Rgb>& palette() const { return colours; }
    // The colour index at (x, y); pixels outside the picture read as 0.
    std::uint8_t at(int x, int y) const;

    // Drawing is clipped to the picture and, while set, to the clip rectangle.
    void clip(int x, int y, int w, int h);
    void unclip();
    void fill(int x, int y, int w, int h, std::uint8_t colour);
    // Outline of the rectangle, one pixel wide.
    void frame(int x, int y, int w, int h, std::uint8_t colour);
    // Lines between two points on one row or one column, both ends included.
    void horizontal(int x0, int x1, int y, std::uint8_t colour);
    void vertical(int x, int y0, int y1, std::uint8_t colour);

private:
    int w;
    int h;
    std::vector<Rgb> colours;
    std::vector<std::uint8_t> pixels; // row by row, one index each
    int clipX0 = 0;
    int clipY0 = 0;
    int clipX1 = 0; // exclusive
    int clipY1 = 0;
    void set(int x, int y, std::uint8_t colour);
};

// The checksums of the file format: CRC-32 (ISO 3309, as PNG chunks carry it) and Adler-32 (as
// a zlib stream ends with it).
std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t n, std::uint32_t crc = 0);
std::uint32_t adler32Of(const std::uint8_t* bytes, std::size_t n);

// `data` as a zlib stream (deflate with fixed Huffman codes; back-references only at distance 1
// and at distance `rowBytes`, 0: only at distance 1).
std::string zlibStream(const std::vector<std::uint8_t>& data, std::size_t rowBytes);

// The PNG file of the picture.
std::string pngFile(const Picture& picture);

// Base64 of bytes (RFC 4648, with padding), as a data URI carries them.
std::string base64(std::string_view bytes);

} // namespace quarn::polling
