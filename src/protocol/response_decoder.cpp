/*
 * Turns a parser that has reached Done into a Response. The decoder is chosen from the answer
 * shape in the function-table row for the parser's function code. Register reads, write echoes and
 * acknowledgements come from the parser's items and aux. The factory, 0x33, operating and
 * error-data answers come from their own sub-parsers, and the first three are kept only if their
 * validators accept the filled response. A code with no row but with the exception bit set is
 * decoded as an exception; every other failure gives the empty response, and textOf turns a text
 * response back into characters.
 */
#include "response_decoder.hpp"

#include "bytes.hpp"
#include "device_answers.hpp"
#include "function_table.hpp"
#include "register_map.hpp"

namespace quarn::protocol {
namespace {

// highHalf and lowHalf split a 32-bit field so the high half lands in the earlier word: 0x12345678
// gives 0x1234, then 0x5678.
constexpr std::uint16_t highHalf(std::uint32_t value) {
    return static_cast<std::uint16_t>(value >> 16);
}
constexpr std::uint16_t lowHalf(std::uint32_t value) {
    return static_cast<std::uint16_t>(value);
}

// A field taken out of an answer still holds the range the table gives its wire offset.
template <class State>
constexpr bool fits(const AnswerLayout& layout, State offset, unsigned value) {
    // Values above 0xFF are rejected before narrowing, so 0x101 cannot wrap to 0x01 and pass the
    // table check.
    return value <= 0xFF &&
           isAllowed(layout, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(value));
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
    // A NUL first character means there is no text at all.
    if (highByte(parser.items[0]) == 0) {
        return Response::empty();
    }
    Response r = make(type);
    for (std::size_t i = 0; i < registers; ++i) {
        const std::uint16_t item = parser.items[i];
        // Words after the stop stay 0 from make: items 0x4142, 0x4300, 0x4445 give the words
        // 0x4142 and 0x4300, then zeros.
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
    // aux is matched against the byte sizes that valueSize gives; any other count, such as 6,
    // gives the empty response.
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
    // The answer echoes the wire address, which is mapped back to an index: an echo of 40068 gives
    // w0 = 4, and an address outside the map gives the empty response.
    const std::uint8_t index = registerIndex(parser.items[0]);
    if (index == noRegister) {
        return Response::empty();
    }
    Response r = make(ResponseType::WriteAck);
    r.words[0] = index;
    return r;
}

Response decodeFactory(const FactoryParser& p) {
    if (p.state != FactoryParser::State::Done) {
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
    return factoryValuesOf(r) ? r : Response::empty();
}

Response decodeData33(const Data33Parser& p) {
    if (p.state != Data33Parser::State::Done) {
        return Response::empty();
    }
    Response r = make(ResponseType::Data33);
    r.words[0] = p.d0d1;
    r.words[1] = p.d3;
    r.words[2] = p.d5d6;
    r.words[3] = p.d7d8;
    r.words[4] = p.d10;
    return data33Of(r) ? r : Response::empty();
}

Response decodeOperating(const OperatingParser& p) {
    if (p.state != OperatingParser::State::Done) {
        return Response::empty();
    }
    Response r = make(ResponseType::OperatingData3e);
    r.words[0] = p.d0d1;
    r.words[1] = p.d2;
    r.words[2] = p.d3;
    r.words[3] = p.d4;
    r.words[4] = p.d5;
    // Each 32-bit field takes two words, high half first, which moves d10d11 to word 7 and d16 to
    // word 10.
    r.words[5] = highHalf(p.d6to9);
    r.words[6] = lowHalf(p.d6to9);
    r.words[7] = p.d10d11;
    r.words[8] = highHalf(p.d12to15);
    r.words[9] = lowHalf(p.d12to15);
    r.words[10] = p.d16;
    r.words[11] = p.d17;
    return operatingDataOf(r) ? r : Response::empty();
}

Response decodeErrorData(const ErrorDataParser& p) {
    if (p.state != ErrorDataParser::State::Done) {
        return Response::empty();
    }
    Response r = make(ResponseType::ErrorData);
    // Unlike the other sub-parser answers, no validator runs here; the counters are copied exactly
    // as parsed.
    for (std::size_t i = 0; i < p.values.size(); ++i) {
        r.words[i] = p.values[i];
    }
    return r;
}

Response decodeAck(ResponseType type, const ResponseParser& parser) {
    Response r = make(type);
    // Any nonzero status becomes 1, so a status of 5 reads as 1.
    r.words[0] = parser.items[0] != 0 ? 1 : 0;
    return r;
}

// An exception answer names the function code that failed (bit 7 set) and the device's
// exception code minus 1 (0..3).
Response decodeException(const ResponseParser& parser) {
    // Clearing the exception bit recovers the code of the function that failed; a code with no
    // request type gives the empty response.
    const auto failed = requestTypeOf(static_cast<std::uint8_t>(parser.function & ~exceptionBit));
    constexpr std::uint8_t codeOffset = 3;
    // aux holds the exception code minus 1, so the table range at offset 3 is checked against aux
    // + 1; an aux of 255 gives 256, which fits rejects instead of letting it wrap to 0.
    if (!failed || !fits(exceptionAnswer, codeOffset, parser.aux + 1U)) {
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
    // The row lookup comes first; only a code without a row is tried as an exception.
    const FunctionRow* row = rowOfCode(parser.function);
    if (row != nullptr) {
        switch (row->answer.shape) {
        case AnswerShape::Read:
            return decodeRead(parser);
        case AnswerShape::Write:
            return decodeWriteAck(parser);
        case AnswerShape::Acknowledgement:
            return decodeAck(row->response, parser);
        case AnswerShape::Factory:
            return decodeFactory(parser.factory);
        case AnswerShape::Data33:
            return decodeData33(parser.data33);
        case AnswerShape::Operating:
            return decodeOperating(parser.operating);
        case AnswerShape::ErrorData:
            return decodeErrorData(parser.errorData);
        case AnswerShape::Exception: // an exception's code has bit 7 set: no row has it
            break;
        }
        return Response::empty();
    }
    if ((parser.function & exceptionBit) != 0) {
        return decodeException(parser);
    }
    return Response::empty();
}

Text textOf(const Response& response) {
    Text text{};
    // Reads up to 32 characters, high byte first within each word, and stops at the first NUL. A
    // Text16 response stops at character 16 because words 8 and up were left at 0, and the
    // unfilled characters keep the value Text{} gave them.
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
