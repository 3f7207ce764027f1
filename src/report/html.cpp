/*
 * Turns device and user texts into HTML text that shows them literally, and writes the page frame
 * around the report. htmlText walks the bytes once. A byte from 0x80 up that starts a well-formed
 * UTF-8 sequence, as utf8Length checks it, is copied with its whole sequence. Any other such byte
 * becomes one character through the Latin-1 and Windows-1252 mapping and is re-encoded by
 * appendUtf8, so the output is UTF-8 throughout. beginPage and endPage open and close the page,
 * with the style sheet inline.
 */
#include "report/html.hpp"

#include <cstdint>

namespace quarn::polling {

namespace {

// Windows-1252 for 0x80..0x9F, as FLTK draws those bytes; 0: none (shown as U+FFFD).
constexpr std::uint16_t windows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes one code point as UTF-8 in 1 to 4 bytes, chosen by its size; for example, 0x240A gives
// E2 90 8A.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of a well-formed UTF-8 sequence at `p` (2 to 4), or 0.
std::size_t utf8Length(const unsigned char* p, std::size_t left) {
    const unsigned char b = p[0];
    std::size_t n = 0;
    std::uint32_t c = 0;
    // Lead bytes C0 and C1 can only start overlong 2-byte forms, and F5 and up lie beyond
    // U+10FFFF, so both are refused here.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1FU;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0FU;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07U;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text does not count as UTF-8.
    if (n > left) {
        return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0U) != 0x80U) {
            return 0;
        }
        c = c << 6 | (p[i] & 0x3FU);
    }
    // Overlong 3- and 4-byte forms, surrogates and values past U+10FFFF are refused. For example,
    // E0 80 80 decodes to 0, which is below 0x800, and ED A0 80 decodes to 0xD800.
    const bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return 0;
    }
    return n;
}

// Kept inline because the page's policy lets nothing be fetched; the class .missing styles
// missing() and note().
constexpr const char* styleSheet =
    "body{font-family:sans-serif;font-size:14px;margin:16px;color:#111}"
    "h1{font-size:22px}h2{font-size:18px;border-bottom:1px solid #999;margin-top:28px}"
    "table{border-collapse:collapse;margin:6px 0}"
    "th,td{border:1px solid #bbb;padding:2px 8px;text-align:left;vertical-align:top}"
    "th{background:#eee}td.n{text-align:right;font-family:monospace}"
    ".missing{color:#777;font-style:italic}.differs{background:#fde2c8}"
    "tr.failed td{color:#a00}pre{background:#f6f6f6;padding:8px;border:1px solid #ddd}"
    ".lamp{display:inline-block;width:12px;height:12px;border-radius:6px;"
    "border:1px solid #555;margin-right:6px;vertical-align:middle}"
    ".on{background:#0c0}.off{background:#bbb}.unknown{background:#fff}"
    ".plot{position:relative;margin:4px 0 18px 0}.plot img{position:absolute}"
    ".plot span{position:absolute;font-size:11px;white-space:nowrap}"
    ".plot .v{text-align:right}.plot .t{text-align:center}"
    "figure{margin:10px 0;break-inside:avoid;page-break-inside:avoid}"
    "figcaption{font-weight:bold}";

} // namespace

std::string htmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char b = p[i];
        if (b >= 0x80) {
            if (const std::size_t n = utf8Length(p + i, size - i); n > 0) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
            // For a byte that is not UTF-8, 0xA0 and up stand for the Latin-1 code point of the
            // same value, so a lone 0xE9 becomes C3 A9. Bytes 0x80 to 0x9F index the table from 0,
            // and its zero entries become U+FFFD.
            const std::uint32_t c = b >= 0xA0 ? b : windows1252[b - 0x80];
            appendUtf8(out, c == 0 ? 0xFFFD : c);
            ++i;
            continue;
        }
        switch (b) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if (b < 0x20) {
                appendUtf8(out, 0x2400U + b); // the control pictures: ␀ .. ␟
            } else if (b == 0x7F) {
                appendUtf8(out, 0x2421U); // ␡
            } else {
                out += static_cast<char>(b);
            }
            break;
        }
        ++i;
    }
    return out;
}

void beginPage(Html& html) {
    html.raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    // Nothing may be fetched: pictures are data, the style sheet is here.
    html.raw("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
             "img-src data:; style-src 'unsafe-inline'\">\n");
    html.raw("<title>Ondrix service report</title>\n<style>").raw(styleSheet);
    html.raw("</style>\n</head>\n<body>\n<h1>Ondrix service report</h1>\n");
}

void endPage(Html& html) {
    // Closes the body and html elements that beginPage opened.
    html.raw("</body>\n</html>\n");
}

} // namespace quarn::polling
