#pragma once
// Test support for the wire protocol: an independent CRC, response builders and a small harness
// that drives encoder, codec, parser and decoder the way the link driver does.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

#include "protocol/frame_codec.hpp"
#include "protocol/request_encoder.hpp"
#include "protocol/response.hpp"
#include "protocol/response_decoder.hpp"
#include "protocol/response_parser.hpp"

namespace quarn::protocol {

inline void PrintTo(const Response& r, std::ostream* os) {
    *os << "{type " << int{r.type} << ", words";
    for (const auto w : r.words) {
        *os << ' ' << std::hex << w << std::dec;
    }
    *os << '}';
}
inline void PrintTo(const Token& t, std::ostream* os) {
    *os << "{kind " << int(t.kind) << ", value 0x" << std::hex << int{t.value} << std::dec << '}';
}
inline void PrintTo(CodecStatus s, std::ostream* os) {
    *os << "status " << int(s);
}
inline void PrintTo(ResponseParser::State s, std::ostream* os) {
    *os << "parser state " << int(s);
}

namespace test {

using Bytes = std::vector<std::uint8_t>;

// CRC-16/MODBUS computed a different way from the code under test: a 256-entry table indexed by
// the low byte of the running CRC. Pinned to the published check value in the tests.
inline std::uint16_t referenceCrc(const Bytes& bytes) {
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) != 0 ? (c >> 1) ^ 0xA001U : c >> 1;
            }
            t[i] = static_cast<std::uint16_t>(c);
        }
        return t;
    }();
    unsigned crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFFU];
    }
    return static_cast<std::uint16_t>(crc);
}

// The frame followed by its CRC, low byte first.
inline Bytes withCrc(Bytes frame) {
    const std::uint16_t crc = referenceCrc(frame);
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

inline Response response(ResponseType type, std::initializer_list<std::uint16_t> words = {}) {
    Response r;
    r.type = static_cast<std::uint8_t>(type);
    std::size_t i = 0;
    for (const auto w : words) {
        r.words[i++] = w;
    }
    return r;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Contents (function code, then data bytes) of good device-specific answers, with the
// range-checked fields as parameters.
inline Bytes factoryAnswer(std::uint8_t day = 31, std::uint8_t month = 12, std::uint8_t year = 99) {
    return Bytes{0x31, 12, 0x12, 0x34, day, month, year, 5, 6, 7} + Bytes(4, 0xEE);
}
inline Bytes data33Answer(std::uint8_t d10 = 10) {
    return Bytes{0x33, 21, 0x01, 0x02, 0xEE, 0x03, 0xEE, 0x05, 0x06, 0x07, 0x08, 0xEE, d10} +
           Bytes(10, 0xEE);
}
inline Bytes operatingAnswer(std::uint8_t d2 = 3, std::uint8_t d3 = 10, std::uint8_t d4 = 32,
                             std::uint8_t d16 = 3, std::uint8_t d17 = 15) {
    return Bytes{0x3E, 19,   0xAB, 0xCD, d2,   d3,   d4,   0x55, 0x11, 0x22, 0x33,
                 0x44, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, d16,  d17,  0xEE};
}
// Twenty counters 0x0100, 0x0101, ... 0x0113, then six unused bytes.
inline Bytes errorDataAnswer(std::uint8_t length = 46) {
    Bytes content{0x40, length};
    for (std::uint8_t i = 0; i < 20; ++i) {
        content.push_back(0x01);
        content.push_back(i);
    }
    return content + Bytes(6, 0xEE);
}

// The tokens the codec hands on for an answer whose content (function code, then data bytes) is
// `content`: Start, Function or ExceptionFunction, one Data per byte, End.
inline std::vector<Token> tokensFor(const Bytes& content) {
    std::vector<Token> tokens{Token::start()};
    for (std::size_t i = 0; i < content.size(); ++i) {
        const std::uint8_t b = content[i];
        tokens.push_back(i > 0              ? Token::data(b)
                         : (b & 0x80U) != 0 ? Token::exceptionFunction(b)
                                            : Token::function(b));
    }
    tokens.push_back(Token::end());
    return tokens;
}

inline ResponseParser parsed(const Bytes& content) {
    ResponseParser parser;
    for (const Token& t : tokensFor(content)) {
        parser.feed(t);
    }
    return parser;
}

// Encoder, codec, parser and decoder wired together as the link driver wires them, with a
// virtual clock. Requests are sent at a fixed `now`; answer bytes come at times the test picks.
struct Wire {
    std::uint8_t address = 1;
    std::int64_t now = 1'000'000;
    RequestEncoder encoder;
    FrameCodec codec;
    ResponseParser parser;
    Token txSlot = Token::none();
    Response response;        // the decoded answer, once the parser is Done
    CodecStatus lastStatus{}; // status of the latest codec call

    // Sends `request`; returns the bytes written. Stops when the codec awaits the answer.
    Bytes send(const Request& request) {
        Bytes out;
        for (int i = 0; i < 64 && codec.state != CodecState::AwaitAddress; ++i) {
            if (!txSlot.isToken() && !encoder.finished) {
                txSlot = encoder.next(request).token;
            }
            const CodecStep s = codec.step(now, std::nullopt, txSlot, address);
            lastStatus = s.status;
            if (s.tokenTaken) {
                txSlot = Token::none();
            }
            if (s.writeByte) {
                out.push_back(*s.writeByte);
            }
            if (s.isError()) {
                break;
            }
        }
        encoder.reset();
        return out;
    }

    // One codec call at time `at` with `byte` (or none); a token goes on to the parser and a
    // Done parser is decoded.
    CodecStep step(std::int64_t at, std::optional<std::uint8_t> byte) {
        now = at;
        const CodecStep s = codec.step(at, byte, txSlot, address);
        lastStatus = s.status;
        if (s.rxToken.isToken()) {
            parser.feed(s.rxToken);
            if (parser.isDone()) {
                response = decode(parser);
            }
        }
        return s;
    }

    // Feeds `frame` one byte every `gap` microseconds after the request; stops at the first
    // codec error or parser failure.
    void receive(const Bytes& frame, std::int64_t gap = 200) {
        for (const std::uint8_t b : frame) {
            const CodecStep s = step(now + gap, b);
            if (s.isError() || parser.isFailed()) {
                return;
            }
        }
    }
};

} // namespace test
} // namespace quarn::protocol
