// The response parser and its decoder as they were before the answer table; see the header.
#include "old_response_parser.hpp"

#include <initializer_list>

#include "protocol/bytes.hpp"
#include "protocol/register_map.hpp"
#include "protocol/request.hpp"

namespace quarn::protocol::old {
namespace {

// Field states of the sub-parsers follow one another: each takes one data byte.
template <class State>
constexpr State following(State state) {
    // Adds one to the state's number, so a sub-parser's field states must be numbered
    // consecutively in wire order: FactoryParser goes from AwaitLength (2) to D0 (3), and from
    // SkipD11 (14) to AwaitEnd (15).
    return static_cast<State>(static_cast<std::uint8_t>(state) + 1);
}

template <class State>
constexpr bool within(State state, State first, State last) {
    // The comparison is on the raw numbers and includes both ends, so it also covers numbers that
    // have no enumerator, such as Data33Parser's 15..22 between SkipD11 (14) and SkipD20 (23).
    const auto s = static_cast<std::uint8_t>(state);
    return s >= static_cast<std::uint8_t>(first) && s <= static_cast<std::uint8_t>(last);
}

constexpr bool isOneOf(std::uint8_t value, std::initializer_list<std::uint8_t> allowed) {
    // A linear scan of the list, which gives false when the list is empty.
    for (const std::uint8_t a : allowed) {
        if (a == value) {
            return true;
        }
    }
    return false;
}

constexpr bool inRange(std::uint8_t value, std::uint8_t low, std::uint8_t high) {
    // Both bounds are inclusive: inRange(v, 1, 31) accepts 1 and 31.
    return value >= low && value <= high;
}

// A 32-bit value arrives high byte first as well.
constexpr std::uint32_t shiftedIn(std::uint32_t value, std::uint8_t byte) {
    // Each call pushes the earlier bytes up by eight bits, so four calls starting from 0 with
    // 0x12, 0x34, 0x56 and 0x78 give 0x12345678. A fifth call would push the first byte out.
    return value << 8 | byte;
}

// The states every sub-parser shares: Start, its own function code, its length byte, the End
// check, and Done and Failed, which any further token makes Failed.
// Returns true when the token was handled here.
template <class Parser>
bool feedHeader(Parser& parser, Token token, std::uint8_t functionCode, std::uint8_t length) {
    using State = typename Parser::State;
    // The state is read once, so each token goes to exactly one branch even though the branches
    // assign parser.state.
    const State state = parser.state;
    if (state == State::AwaitStart) {
        parser.state = token.is(TokenKind::Start) ? State::AwaitFunction : State::Failed;
    } else if (state == State::AwaitFunction) {
        parser.state = token == Token::function(functionCode) ? State::AwaitLength : State::Failed;
    } else if (state == State::AwaitLength) {
        // The length byte must equal the number of field states, which run from AwaitLength + 1 up
        // to just before AwaitEnd. For FactoryParser, 12 data bytes cover states 3..14, and the
        // last one steps to AwaitEnd (15).
        parser.state = token == Token::data(length) ? following(State::AwaitLength) : State::Failed;
    } else if (state == State::AwaitEnd) {
        parser.state = token == Token::end() ? State::Done : State::Failed;
    } else if (state == State::Done || state == State::Failed) {
        parser.state = State::Failed;
    } else {
        // The state is left unchanged, so the caller's field switch handles this token.
        return false;
    }
    return true;
}

} // namespace

// The field states take the token's value without looking at its kind: the codec hands on
// exactly as many Data tokens as the length byte announced, and the length byte is checked.

void FactoryParser::feed(Token token) {
    // Function code 0x31 with 12 data bytes; each field state below takes one token and then steps
    // once.
    if (feedHeader(*this, token, 0x31, 12)) {
        return;
    }
    // Only the value is used; the token kind is not checked in field states.
    const std::uint8_t v = token.value;
    switch (state) {
    case State::D0:
        // The two-byte field arrives high byte first: D0 starts the value and D1 completes it.
        d0d1 = withHighByte(v);
        break;
    case State::D1:
        d0d1 = withLowByte(d0d1, v);
        break;
    case State::Day:
        // An out-of-range day fails at once, and the early return skips the step at the end of the
        // switch.
        if (!inRange(v, 1, 31)) {
            state = State::Failed;
            return;
        }
        day = v;
        break;
    case State::Month:
        if (!inRange(v, 1, 12)) {
            state = State::Failed;
            return;
        }
        month = v;
        break;
    case State::Year:
        // The field is unsigned, so the upper bound is the only check needed for 0..99.
        if (v > 99) {
            state = State::Failed;
            return;
        }
        year = v;
        break;
    case State::D5:
        d5 = v;
        break;
    case State::D6:
        d6 = v;
        break;
    case State::D7:
        d7 = v;
        break;
    // Unused bytes are still consumed one per state, so the End check comes after exactly 12
    // bytes.
    case State::SkipD8:
    case State::SkipD9:
    case State::SkipD10:
    case State::SkipD11:
        break;
    case State::AwaitStart:
    case State::AwaitFunction:
    case State::AwaitLength:
    case State::AwaitEnd:
    case State::Done:
    case State::Failed: // handled by feedHeader
    // Every number from 0 to 17 is named, so this branch catches only numbers outside the enum.
    default:            // a state number that is never entered
        state = State::Failed;
        return;
    }
    // One shared step after each accepted byte moves to the next field, or from SkipD11 on to
    // AwaitEnd.
    state = following(state);
}

void Data33Parser::feed(Token token) {
    // Function code 0x33 with 21 data bytes, which covers states 3 through 23.
    if (feedHeader(*this, token, 0x33, 21)) {
        return;
    }
    const std::uint8_t v = token.value;
    // This test comes before the switch because states 15..22 have no enumerator and would
    // otherwise fall to default. From SkipD11 (14) the parser steps through 15..22 to SkipD20 (23)
    // and then to AwaitEnd (24).
    if (within(state, State::SkipD11, State::SkipD20)) {
        state = following(state);
        return;
    }
    switch (state) {
    case State::D0:
        d0d1 = withHighByte(v);
        break;
    case State::D1:
        d0d1 = withLowByte(d0d1, v);
        break;
    case State::D3:
        d3 = v;
        break;
    case State::D5:
        d5d6 = withHighByte(v);
        break;
    case State::D6:
        d5d6 = withLowByte(d5d6, v);
        break;
    case State::D7:
        d7d8 = withHighByte(v);
        break;
    case State::D8:
        d7d8 = withLowByte(d7d8, v);
        break;
    case State::D10:
        // d10 must be 0..10; any larger value fails before it is stored.
        if (v > 10) {
            state = State::Failed;
            return;
        }
        d10 = v;
        break;
    case State::SkipD2:
    case State::SkipD4:
    case State::SkipD9:
        break;
    case State::SkipD11:
    case State::SkipD20: // handled above
    case State::AwaitStart:
    case State::AwaitFunction:
    case State::AwaitLength:
    case State::AwaitEnd:
    case State::Done:
    case State::Failed: // handled by feedHeader
    default:            // a state number that is never entered
        state = State::Failed;
        return;
    }
    state = following(state);
}

void OperatingParser::feed(Token token) {
    // Function code 0x3E with 19 data bytes, states 3 through 21.
    if (feedHeader(*this, token, 0x3E, 19)) {
        return;
    }
    const std::uint8_t v = token.value;
    switch (state) {
    case State::D0:
        d0d1 = withHighByte(v);
        break;
    case State::D1:
        d0d1 = withLowByte(d0d1, v);
        break;
    case State::D2:
        if (!inRange(v, 1, 3)) {
            state = State::Failed;
            return;
        }
        // The 1..3 range is stored as 0..2, which decodeOperating checks again with d2 > 2.
        d2 = static_cast<std::uint8_t>(v - 1);
        break;
    case State::D3:
        if (!inRange(v, 1, 10)) {
            state = State::Failed;
            return;
        }
        d3 = v;
        break;
    case State::D4:
        if (!inRange(v, 1, 32)) {
            state = State::Failed;
            return;
        }
        d4 = v;
        break;
    case State::D5:
        d5 = v;
        break;
    case State::D6:
    case State::D7:
    case State::D8:
    case State::D9:
        // Four consecutive states shift their bytes into one 32-bit value, high byte first; reset
        // leaves it at 0, so 00 00 01 02 gives 0x102.
        d6to9 = shiftedIn(d6to9, v);
        break;
    case State::D10:
        d10d11 = withHighByte(v);
        break;
    case State::D11:
        d10d11 = withLowByte(d10d11, v);
        break;
    case State::D12:
    case State::D13:
    case State::D14:
    case State::D15:
        d12to15 = shiftedIn(d12to15, v);
        break;
    case State::D16:
        // d16 is limited to 0..3 and d17 to 0..15, and decodeOperating repeats both limits.
        if (v > 3) {
            state = State::Failed;
            return;
        }
        d16 = v;
        break;
    case State::D17:
        if (v > 15) {
            state = State::Failed;
            return;
        }
        d17 = v;
        break;
    case State::SkipD18:
        break;
    case State::AwaitStart:
    case State::AwaitFunction:
    case State::AwaitLength:
    case State::AwaitEnd:
    case State::Done:
    case State::Failed: // handled by feedHeader
    default:            // a state number that is never entered
        state = State::Failed;
        return;
    }
    state = following(state);
}

void ErrorDataParser::feed(Token token) {
    // Function code 0x40 with 46 data bytes: 40 value bytes in states 3..42 and six skipped bytes
    // in states 43..48.
    if (feedHeader(*this, token, 0x40, 46)) {
        return;
    }
    if (within(state, State::FirstValueByte, State::LastValueByte)) {
        // The offset runs 0..39. Half of it selects the value, and its parity selects the byte.
        // State 8 gives offset 5, which is the low byte of values[2].
        const unsigned offset =
            static_cast<std::uint8_t>(state) - static_cast<std::uint8_t>(State::FirstValueByte);
        std::uint16_t& value = values[offset / 2];
        value = offset % 2 == 0 ? withHighByte(token.value) : withLowByte(value, token.value);
        state = following(state);
        return;
    }
    // The six skipped bytes step through 43..48, and the last one reaches AwaitEnd (49).
    if (within(state, State::FirstSkip, State::LastSkip)) {
        state = following(state);
        return;
    }
    // Only numbers outside the value and skip ranges get here.
    state = State::Failed; // a state number that is never entered
}

namespace {

// Starts the sub-parser of the answer's layout with the frame start and the function code.
template <class SubParser>
void startSubParser(SubParser& sub, Token function, ResponseParser::State& state,
                    ResponseParser::State next) {
    // The reset clears fields left from an earlier answer. The sub-parser is then replayed the
    // Start and the received Function token, so it waits for its length byte, which arrives
    // through feedSubParser.
    sub.reset();
    sub.feed(Token::start());
    sub.feed(function);
    state = next;
}

// Hands a token to the sub-parser of the answer's layout; its Done or Failed is the parser's.
template <class SubParser>
void feedSubParser(SubParser& sub, Token token, ResponseParser::State& state) {
    sub.feed(token);
    // In any other state the ResponseParser stays in its delegating state and keeps forwarding
    // tokens.
    if (sub.state == SubParser::State::Done) {
        state = ResponseParser::State::Done;
    } else if (sub.state == SubParser::State::Failed) {
        state = ResponseParser::State::Failed;
    }
}

} // namespace

void ResponseParser::feed(Token token) {
    const std::uint8_t v = token.value;
    // Inline states below check the kind separately, because a Start or End token can carry any
    // value.
    const bool isData = token.is(TokenKind::Data);
    switch (state) {
    case State::AwaitStart:
        state = token.is(TokenKind::Start) ? State::AwaitFunction : State::Failed;
        return;

    case State::AwaitFunction:
        if (token.is(TokenKind::ExceptionFunction)) {
            // The code is stored before the bit 7 check, so it is recorded even when the token
            // leads to Failed.
            function = v;
            // An exception function code has bit 7 set by definition; one without it does not fit.
            state = (v & exceptionBit) != 0 ? State::ExceptionLength : State::Failed;
            return;
        }
        if (!token.is(TokenKind::Function)) {
            state = State::Failed;
            return;
        }
        function = v;
        // 0x03 and 0x10 are parsed inline, the four record codes go to sub-parsers, and the
        // acknowledgement codes share the length-1 path; any other code fails.
        switch (v) {
        case 0x03:
            state = State::ReadByteCount;
            return;
        case 0x10:
            state = State::WriteAddressHigh;
            return;
        case 0x31:
            // The received token already has Function kind and value 0x31, so the sub-parser's own
            // function check passes.
            startSubParser(factory, token, state, State::Factory);
            return;
        case 0x33:
            startSubParser(data33, token, state, State::Data33);
            return;
        case 0x3E:
            startSubParser(operating, token, state, State::Operating);
            return;
        case 0x40:
            startSubParser(errorData, token, state, State::ErrorData);
            return;
        case 0x34:
        case 0x35:
        case 0x36:
        case 0x37:
        case 0x38:
        case 0x39:
        case 0x3B:
        case 0x3F:
        case 0x44:
            state = State::AckLength;
            return;
        default:
            state = State::Failed;
            return;
        }

    case State::Factory:
        feedSubParser(factory, token, state);
        return;
    case State::ErrorData:
        feedSubParser(errorData, token, state);
        return;
    case State::Data33:
        feedSubParser(data33, token, state);
        return;
    case State::Operating:
        feedSubParser(operating, token, state);
        return;

    case State::WriteAddressHigh:
        // The bound keeps the index inside items. On a fresh parser count is 0 here, so the echoed
        // address lands in items[0].
        if (!isData || count >= items.size()) {
            state = State::Failed;
            return;
        }
        items[count] = withHighByte(v);
        state = State::WriteAddressLow;
        return;
    case State::WriteAddressLow:
        if (!isData || count >= items.size()) {
            state = State::Failed;
            return;
        }
        items[count] = withLowByte(items[count], v);
        // count grows only once both bytes are in, so it counts complete values.
        ++count;
        state = State::WriteQuantityHigh;
        return;
    case State::WriteQuantityHigh:
        // The quantity must be 0x0001, sent as data 0x00 and then data 0x01.
        state = token == Token::data(0) ? State::WriteQuantityLow : State::Failed;
        return;
    case State::WriteQuantityLow:
        state = token == Token::data(1) ? State::AwaitEnd : State::Failed;
        return;

    case State::ReadByteCount:
        // Allowing only these counts keeps the register total within items: 32 bytes give 16
        // values, which equals items.size().
        if (!isData || !isOneOf(v, {2, 4, 8, 16, 32})) {
            state = State::Failed;
            return;
        }
        // aux is used both to end the value loop and to choose the response type in decodeRead.
        aux = v;
        state = State::ReadValueHigh;
        return;
    case State::ReadValueHigh:
        if (!isData || count >= items.size()) {
            state = State::Failed;
            return;
        }
        items[count] = withHighByte(v);
        state = State::ReadValueLow;
        return;
    case State::ReadValueLow:
        if (!isData || count >= items.size()) {
            state = State::Failed;
            return;
        }
        items[count] = withLowByte(items[count], v);
        ++count;
        // With a byte count of 4, the first pair leaves count at 1, which is below 2, so another
        // pair follows; the second pair makes count 2, and the parser moves to AwaitEnd.
        state = count < aux / 2 ? State::ReadValueHigh : State::AwaitEnd;
        return;

    case State::AckLength:
        state = token == Token::data(1) ? State::AckStatus : State::Failed;
        return;
    case State::AckStatus:
        if (!isData || v > 1) {
            state = State::Failed;
            return;
        }
        // The status 0 or 1 is kept in items[0] for decodeAck.
        items[0] = v;
        state = State::AwaitEnd;
        return;

    case State::ExceptionLength:
        state = token == Token::data(1) ? State::ExceptionCode : State::Failed;
        return;
    case State::ExceptionCode:
        if (!isData || !inRange(v, 1, 4)) {
            state = State::Failed;
            return;
        }
        // Device codes 1..4 are stored as 0..3.
        aux = static_cast<std::uint8_t>(v - 1);
        state = State::AwaitEnd;
        return;

    case State::AwaitEnd:
        state = token.is(TokenKind::End) ? State::Done : State::Failed;
        return;

    // Done and Failed absorb every further token as Failed, so a trailing byte after End spoils a
    // finished answer; only reset leaves these states.
    case State::Done:
    case State::Failed:
        state = State::Failed;
        return;
    }
    // Every named state returns inside the switch, so only numbers outside the enum get here.
    state = State::Failed; // a state number that is never entered
}

// The decoder of the same time, reading the parser above.
namespace {

constexpr std::uint16_t highHalf(std::uint32_t value) {
    // The high 16 bits of a 32-bit field; lowHalf keeps the low 16. Together they split one value
    // across two response words.
    return static_cast<std::uint16_t>(value >> 16);
}
constexpr std::uint16_t lowHalf(std::uint32_t value) {
    return static_cast<std::uint16_t>(value);
}

Response make(ResponseType type) {
    // Only the type is set here; the other fields keep what Response's default construction gives
    // them.
    Response r;
    r.type = static_cast<std::uint8_t>(type);
    return r;
}

// `n` registers of a read answer taken as 2n characters, high byte first. The text ends at the
// first NUL and everything after it becomes 0; a text whose first character is NUL gives the
// empty response. The bytes are handled unsigned, so a character such as 0xE9 never spills
// into its neighbour.
Response decodeText(const ResponseParser& parser, ResponseType type, std::size_t registers) {
    // A NUL first character gives Response::empty() instead of a Text response.
    if (highByte(parser.items[0]) == 0) {
        return Response::empty();
    }
    Response r = make(type);
    for (std::size_t i = 0; i < registers; ++i) {
        const std::uint16_t item = parser.items[i];
        // A NUL high byte ends the text, and this word and the ones after it are left as make set
        // them.
        if (highByte(item) == 0) {
            break;
        }
        if (lowByte(item) == 0) {
            // The low byte is NUL, so only the high character is kept and the text ends; "A"
            // followed by NUL gives 0x4100.
            r.words[i] = static_cast<std::uint16_t>(item & 0xFF00U);
            break;
        }
        // Both bytes are characters, so the register is copied as it stands.
        r.words[i] = item;
    }
    return r;
}

Response decodeRead(const ResponseParser& parser) {
    Response r;
    // aux is the byte count: 2, 4 and 8 give one, two and four words, while 16 and 32 give text of
    // 8 and 16 registers.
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
    // The echoed address from items[0] is mapped to a register index; when registerIndex answers
    // noRegister, the result is empty.
    const std::uint8_t index = registerIndex(parser.items[0]);
    if (index == noRegister) {
        return Response::empty();
    }
    Response r = make(ResponseType::WriteAck);
    r.words[0] = index;
    return r;
}

Response decodeFactory(const FactoryParser& p) {
    // These repeat the range checks that FactoryParser made while parsing, and they also require
    // the sub-parser to be Done.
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
    // These repeat OperatingParser's checks; d2 is tested as 0..2 because it was stored minus 1.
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
    // All twenty values are copied in order into the first twenty words.
    for (std::size_t i = 0; i < p.values.size(); ++i) {
        r.words[i] = p.values[i];
    }
    return r;
}

Response decodeAck(ResponseType type, const ResponseParser& parser) {
    Response r = make(type);
    // The status 0 or 1 is written as 0 or 1.
    r.words[0] = parser.items[0] != 0 ? 1 : 0;
    return r;
}

// An exception answer names the function code that failed (bit 7 set) and the device's
// exception code minus 1 (0..3).
Response decodeException(const ResponseParser& parser) {
    // Clearing bit 7 gives the request's function code, so 0x83 is looked up as 0x03; if
    // requestTypeOf finds no type, the result is empty.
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
    // An unfinished or failed parse gives empty, whatever fields it filled in.
    if (parser.state != ResponseParser::State::Done) {
        return Response::empty();
    }
    // function keeps bit 7, so exception codes match none of these cases and fall through to the
    // check below.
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
        // Only codes with bit 7 set can reach Done through the exception path.
        return decodeException(parser);
    }
    // Any other function code gives the empty response.
    return Response::empty();
}

} // namespace quarn::protocol::old
