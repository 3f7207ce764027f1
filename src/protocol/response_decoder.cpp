#include "response_decoder.hpp"

#include "bytes.hpp"
#include "register_map.hpp"
#include "request.hpp"

namespace quarn::protocol {
namespace {

constexpr std::uint16_t highHalf(std::uint32_t value) {
    return static_cast<std::uint16_t>(value >> 16);
}
constexpr std::uint16_t lowHalf(std::uint32_t value) {
    return static_cast<std::uint16_t>(value);
}

Response make(ResponseType type) {
    Response r;
    r.type = static_cast<std::uint8_t>(type);
    return r;
}

// `n` registers of a read answer taken as 2n characters, high byte first. The text ends at the
// first NUL and everything after it becomes 0; a text whose first character is NUL gives the
// empty response. The bytes are handled unsigned, so a character such as 0xE9 never spills
// into its neighbour.
Response decodeText(const ResponseParser& parser, ResponseType type, std::size_t registers) {
    if (highByte(parser.items[0]) == 0) {
        return Response::empty();
    }
    Response r = make(type);
    for (std::size_t i = 0; i < registers; ++i) {
        const std::uint16_t item = parser.items[i];
        if (highByte(item) == 0) {
            break;
        }
        if (lowByte(item) == 0) {
            r.words[i] = static_cast<std::uint16_t>(item & 0xFF00U);
            break;
        }
        r.words[i] = item;
    }
    return r;
}

Response decodeRead(const ResponseParser& parser) {
    Response r;
    switch (parser.aux) {
    case 2:
        r = make(ResponseType::Value16);
        r.words[0] = parser.items[0];
        return r;
    case 4:
        r = make(ResponseType::Value32);
        r.words[0] = parser.items[0];
        r.words[1] = parser.items[1];
        return r;
    case 8:
        r = make(ResponseType::Value64);
        for (std::size_t i = 0; i < 4; ++i) {
            r.words[i] = parser.items[i];
        }
        return r;
    case 16:
        return decodeText(parser, ResponseType::Text16, 8);
    case 32:
        return decodeText(parser, ResponseType::Text32, 16);
    default:
        return Response::empty();
    }
}

Response decodeWriteAck(const ResponseParser& parser) {
    const std::uint8_t index = registerIndex(parser.items[0]);
    if (index == noRegister) {
        return Response::empty();
    }
    Response r = make(ResponseType::WriteAck);
    r.words[0] = index;
    return r;
}

Response decodeFactory(const FactoryParser& p) {
    if (p.state != FactoryParser::State::Done || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > 31 || p.year > 99) {
        return Response::empty();
    }
    Response r = make(ResponseType::FactoryValues);
    r.words[0] = p.d0d1;
    r.words[1] = p.day;
    r.words[2] = p.month;
    r.words[3] = p.year;
    r.words[4] = p.d5;
    r.words[5] = p.d6;
    r.words[6] = p.d7;
    return r;
}

Response decodeData33(const Data33Parser& p) {
    if (p.state != Data33Parser::State::Done || p.d10 > 10) {
        return Response::empty();
    }
    Response r = make(ResponseType::Data33);
    r.words[0] = p.d0d1;
    r.words[1] = p.d3;
    r.words[2] = p.d5d6;
    r.words[3] = p.d7d8;
    r.words[4] = p.d10;
    return r;
}

Response decodeOperating(const OperatingParser& p) {
    if (p.state != OperatingParser::State::Done || p.d4 < 1 || p.d4 > 32 || p.d3 < 1 || p.d3 > 10 ||
        p.d2 > 2 || p.d17 >= 16 || p.d16 >= 4) {
        return Response::empty();
    }
    Response r = make(ResponseType::OperatingData3e);
    r.words[0] = p.d0d1;
    r.words[1] = p.d2;
    r.words[2] = p.d3;
    r.words[3] = p.d4;
    r.words[4] = p.d5;
    r.words[5] = highHalf(p.d6to9);
    r.words[6] = lowHalf(p.d6to9);
    r.words[7] = p.d10d11;
    r.words[8] = highHalf(p.d12to15);
    r.words[9] = lowHalf(p.d12to15);
    r.words[10] = p.d16;
    r.words[11] = p.d17;
    return r;
}

Response decodeErrorData(const ErrorDataParser& p) {
    if (p.state != ErrorDataParser::State::Done) {
        return Response::empty();
    }
    Response r = make(ResponseType::ErrorData);
    for (std::size_t i = 0; i < p.values.size(); ++i) {
        r.words[i] = p.values[i];
    }
    return r;
}

Response decodeAck(ResponseType type, const ResponseParser& parser) {
    Response r = make(type);
    r.words[0] = parser.items[0] != 0 ? 1 : 0;
    return r;
}

// An exception answer names the function code that failed (bit 7 set) and the device's
// exception code minus 1 (0..3).
Response decodeException(const ResponseParser& parser) {
    const auto failed = requestTypeOf(static_cast<std::uint8_t>(parser.function & ~exceptionBit));
    if (!failed || parser.aux > 3) {
        return Response::empty();
    }
    Response r = make(ResponseType::Exception);
    r.words[0] = parser.aux;
    r.words[1] = static_cast<std::uint8_t>(*failed);
    return r;
}

} // namespace

Response decode(const ResponseParser& parser) {
    if (parser.state != ResponseParser::State::Done) {
        return Response::empty();
    }
    switch (parser.function) {
    case 0x03:
        return decodeRead(parser);
    case 0x10:
        return decodeWriteAck(parser);
    case 0x31:
        return decodeFactory(parser.factory);
    case 0x33:
        return decodeData33(parser.data33);
    case 0x3E:
        return decodeOperating(parser.operating);
    case 0x40:
        return decodeErrorData(parser.errorData);
    case 0x34:
        return decodeAck(ResponseType::Ack34, parser);
    case 0x35:
        return decodeAck(ResponseType::Ack35, parser);
    case 0x36:
        return decodeAck(ResponseType::Ack36, parser);
    case 0x37:
        return decodeAck(ResponseType::Ack37, parser);
    case 0x38:
        return decodeAck(ResponseType::Ack38, parser);
    case 0x39:
        return decodeAck(ResponseType::Ack39, parser);
    case 0x3B:
        return decodeAck(ResponseType::Ack3B, parser);
    case 0x3F:
        return decodeAck(ResponseType::Ack3F, parser);
    case 0x44:
        return decodeAck(ResponseType::Ack44, parser);
    default:
        break;
    }
    if ((parser.function & exceptionBit) != 0) {
        return decodeException(parser);
    }
    return Response::empty();
}

Text textOf(const Response& response) {
    Text text{};
    for (std::size_t i = 0; i < 32; ++i) {
        const std::uint16_t word = response.words[i / 2];
        const std::uint8_t c = i % 2 == 0 ? highByte(word) : lowByte(word);
        if (c == 0) {
            break;
        }
        text[i] = static_cast<char>(c);
    }
    return text;
}

} // namespace quarn::protocol
