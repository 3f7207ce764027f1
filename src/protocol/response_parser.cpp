#include "response_parser.hpp"

#include <iterator>
#include <span>

#include "bytes.hpp"

namespace quarn::protocol {
namespace {

// What follows the function code, and so which fields the answer holds.
enum class Shape : std::uint8_t {
    Read,
    Write,
    Acknowledgement,
    Exception,
    Factory, // the answers with a record of their own
    Data33,
    Operating,
    ErrorData,
};

// A byte with an allowed range: its wire offset and the lowest and highest value it may hold.
// A length byte is a range of one value.
struct Range {
    std::uint8_t offset = 0; // 0 ends the row's ranges
    std::uint8_t lowest = 0;
    std::uint8_t highest = 0;
};

struct AnswerLayout {
    std::uint8_t function; // exceptionBit stands for every exception answer
    Shape shape;
    std::uint8_t endAt; // offset of the End check; byteCounted: 3 + the byte count at offset 2
    Range ranges[6];
};

constexpr std::uint8_t byteCounted = 0;

// The answers as the device sends them, one row per function code: offset 0 is the address, 1 the
// function code, and data byte dn is at 3 + n after a length byte. A byte without a range may
// hold any value; the byte count of a read answer, at offset 2, is one of 2, 4, 8, 16 and 32.
using enum Shape;
// clang-format off
constexpr AnswerLayout answerTable[] = {
    // code, shape, offset of End, ranges {offset, lowest, highest}
    // 0x03: byte count N, then N/2 registers, each high byte first
    {0x03, Read, byteCounted, {}},
    // 0x10: the register address echoed, high byte first, then the quantity 0x0001
    {0x10, Write, 6, {{4, 0, 0}, {5, 1, 1}}},
    // 0x31: length 12; d0d1, d2 day, d3 month, d4 year, d5, d6, d7; d8..d11 unused
    {0x31, Factory, 15, {{2, 12, 12}, {5, 1, 31}, {6, 1, 12}, {7, 0, 99}}},
    // 0x33: length 21; d0d1, d3, d5d6, d7d8, d10; d2, d4, d9, d11..d20 unused
    {0x33, Data33, 24, {{2, 21, 21}, {13, 0, 10}}},
    // 0x3E: length 19; d0d1, d2, d3, d4, d5, d6..d9, d10d11, d12..d15, d16, d17; d18 unused
    {0x3E, Operating, 22, {{2, 19, 19}, {5, 1, 3}, {6, 1, 10}, {7, 1, 32}, {19, 0, 3}, {20, 0, 15}}},
    // 0x40: length 46; twenty 16-bit values, each high byte first; d40..d45 unused
    {0x40, ErrorData, 49, {{2, 46, 46}}},
    // acknowledgements: length 1, status 0 or 1
    {0x34, Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}},
    {0x35, Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}},
    {0x36, Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}},
    {0x37, Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}},
    {0x38, Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}},
    {0x39, Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}},
    {0x3B, Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}},
    {0x3F, Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}},
    {0x44, Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}},
    // exceptions (the function code with bit 7 set): length 1, exception code 1..4
    {exceptionBit, Exception, 4, {{2, 1, 1}, {3, 1, 4}}},
};
// clang-format on

constexpr auto exceptionRow = static_cast<std::uint8_t>(std::size(answerTable) - 1);

constexpr std::uint8_t rowOf(std::uint8_t functionCode) {
    std::uint8_t row = 0;
    while (row < exceptionRow && answerTable[row].function != functionCode) {
        ++row;
    }
    return row;
}

// The records' named states are the table's offsets.
template <class Record>
constexpr bool recordFitsTable() {
    const AnswerLayout& layout = answerTable[rowOf(Record::functionCode)];
    using State = typename Record::State;
    return layout.function == Record::functionCode &&
           static_cast<std::uint8_t>(State::AwaitEnd) == layout.endAt &&
           static_cast<std::uint8_t>(State::Done) == layout.endAt + 1 &&
           static_cast<std::uint8_t>(State::Failed) == layout.endAt + 2 &&
           std::size(Record{}.content) == layout.endAt - 2U;
}
static_assert(recordFitsTable<FactoryParser>() && recordFitsTable<Data33Parser>() &&
              recordFitsTable<OperatingParser>() && recordFitsTable<ErrorDataParser>());
static_assert(std::size(ResponseParser{}.content) == 1 + 32);

// The row for a function code token; exceptionRow + 1 when no answer has that code. A code with
// bit 7 set arrives as an ExceptionFunction; as a Function it fits no row.
std::uint8_t rowFor(Token token) {
    if (token.is(TokenKind::ExceptionFunction)) {
        return (token.value & exceptionBit) != 0 ? exceptionRow : exceptionRow + 1;
    }
    if (!token.is(TokenKind::Function) || (token.value & exceptionBit) != 0) {
        return exceptionRow + 1;
    }
    const std::uint8_t row = rowOf(token.value);
    return row < exceptionRow ? row : exceptionRow + 1;
}

constexpr bool hasRecord(Shape shape) {
    return shape >= Shape::Factory;
}

constexpr bool isByteCount(std::uint8_t value) {
    return value == 2 || value == 4 || value == 8 || value == 16 || value == 32;
}

bool isAllowed(const AnswerLayout& layout, std::uint8_t offset, std::uint8_t value) {
    if (layout.endAt == byteCounted && offset == 2) {
        return isByteCount(value);
    }
    for (const Range& range : layout.ranges) {
        if (range.offset == offset) {
            return value >= range.lowest && value <= range.highest;
        }
    }
    return true;
}

enum class Verdict : std::uint8_t { More, Done, Failed };

// The checker: the token for `offset` of an answer laid out as `layout`. A data byte that fits is
// kept in content[offset - 2] and `offset` moves on; End at its offset makes the answer Done.
//
// The answers with a record take each byte after their length byte by its value alone and want
// End with value 0; the others want Data tokens and End of any value. Between the function code
// and End the codec hands on nothing but Data tokens, and End always with value 0, so the two
// differ only for token streams it never produces.
Verdict check(const AnswerLayout& layout, std::uint8_t& offset, std::span<std::uint8_t> content,
              Token token) {
    const bool record = hasRecord(layout.shape);
    // A read answer's End is due after its byte count has come and the bytes it announced.
    const std::uint8_t endAt =
        layout.endAt != byteCounted
            ? layout.endAt
            : static_cast<std::uint8_t>(3 + (isByteCount(content[0]) ? content[0] : 0));
    bool fits = false;
    if (offset == 0) {
        fits = token.is(TokenKind::Start);
    } else if (offset == 1) {
        fits = token == Token::function(layout.function);
    } else if (offset < endAt) {
        const bool kindFits = token.is(TokenKind::Data) || (record && offset > 2);
        fits = kindFits && isAllowed(layout, offset, token.value);
        content[offset - 2U] = token.value;
    } else if (offset == endAt) {
        const bool endFits = record ? token == Token::end() : token.is(TokenKind::End);
        return endFits ? Verdict::Done : Verdict::Failed;
    }
    if (!fits) { // also every offset past End: Done, Failed, or one never entered
        return Verdict::Failed;
    }
    ++offset;
    return Verdict::More;
}

// Takes the fields out of an answer's bytes in wire order, 16 and 32-bit values high byte first.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t byte() { return bytes_[next_++]; }
    std::uint16_t word() {
        const std::uint16_t high = withHighByte(byte());
        return withLowByte(high, byte());
    }
    std::uint32_t longWord() {
        const std::uint32_t high = word();
        return high << 16 | word();
    }
    void skip(std::size_t bytes) { next_ += bytes; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t next_ = 0;
};

// The fields of each answer; every cursor starts at offset 2.

void take(FactoryParser& p) {
    Cursor in(p.content);
    in.skip(1); // length
    p.d0d1 = in.word();
    p.day = in.byte();
    p.month = in.byte();
    p.year = in.byte();
    p.d5 = in.byte();
    p.d6 = in.byte();
    p.d7 = in.byte();
}

void take(Data33Parser& p) {
    Cursor in(p.content);
    in.skip(1); // length
    p.d0d1 = in.word();
    in.skip(1); // d2
    p.d3 = in.byte();
    in.skip(1); // d4
    p.d5d6 = in.word();
    p.d7d8 = in.word();
    in.skip(1); // d9
    p.d10 = in.byte();
}

void take(OperatingParser& p) {
    Cursor in(p.content);
    in.skip(1); // length
    p.d0d1 = in.word();
    p.d2 = static_cast<std::uint8_t>(in.byte() - 1);
    p.d3 = in.byte();
    p.d4 = in.byte();
    p.d5 = in.byte();
    p.d6to9 = in.longWord();
    p.d10d11 = in.word();
    p.d12to15 = in.longWord();
    p.d16 = in.byte();
    p.d17 = in.byte();
}

void take(ErrorDataParser& p) {
    Cursor in(p.content);
    in.skip(1); // length
    for (std::uint16_t& value : p.values) {
        value = in.word();
    }
}

void take(ResponseParser& p, Shape shape) {
    Cursor in(p.content);
    switch (shape) {
    case Shape::Read:
        p.aux = in.byte();
        p.count = static_cast<std::uint8_t>(p.aux / 2);
        for (std::size_t i = 0; i < p.count; ++i) {
            p.items[i] = in.word();
        }
        return;
    case Shape::Write:
        p.items[0] = in.word();
        p.count = 1;
        return;
    case Shape::Acknowledgement:
        in.skip(1); // length
        p.items[0] = in.byte();
        return;
    case Shape::Exception:
        in.skip(1); // length
        p.aux = static_cast<std::uint8_t>(in.byte() - 1);
        return;
    case Shape::Factory:
    case Shape::Data33:
    case Shape::Operating:
    case Shape::ErrorData: // taken by their records
        return;
    }
}

// A record checks its answer with its own state as the offset.
template <class Record>
Verdict feedRecord(Record& record, Token token) {
    using State = typename Record::State;
    auto offset = static_cast<std::uint8_t>(record.state);
    const Verdict verdict =
        check(answerTable[rowOf(Record::functionCode)], offset, record.content, token);
    switch (verdict) {
    case Verdict::More:
        record.state = static_cast<State>(offset);
        break;
    case Verdict::Done:
        record.state = State::Done;
        take(record);
        break;
    case Verdict::Failed:
        record.state = State::Failed;
        break;
    }
    return verdict;
}

// A record starts with the frame start and the function code just received, so that it stands
// at its length byte.
template <class Record>
void startRecord(Record& record, Token function) {
    record.reset();
    feedRecord(record, Token::start());
    feedRecord(record, function);
}

} // namespace

void FactoryParser::feed(Token token) {
    feedRecord(*this, token);
}
void Data33Parser::feed(Token token) {
    feedRecord(*this, token);
}
void OperatingParser::feed(Token token) {
    feedRecord(*this, token);
}
void ErrorDataParser::feed(Token token) {
    feedRecord(*this, token);
}

namespace {

// Hands the record of an answer that has one to `use`; false for the others.
template <class Use>
bool withRecord(ResponseParser& p, Shape shape, Use use) {
    switch (shape) {
    case Shape::Factory:
        use(p.factory);
        return true;
    case Shape::Data33:
        use(p.data33);
        return true;
    case Shape::Operating:
        use(p.operating);
        return true;
    case Shape::ErrorData:
        use(p.errorData);
        return true;
    case Shape::Read:
    case Shape::Write:
    case Shape::Acknowledgement:
    case Shape::Exception:
        break;
    }
    return false;
}

void startAnswer(ResponseParser& p, Token token) {
    if (token.is(TokenKind::Function) || token.is(TokenKind::ExceptionFunction)) {
        p.function = token.value;
    }
    const std::uint8_t row = rowFor(token);
    if (row > exceptionRow) {
        p.state = ResponseParser::State::Failed;
        return;
    }
    p.state = ResponseParser::State::Checking;
    p.layout = row;
    p.offset = 2;
    withRecord(p, answerTable[row].shape, [&](auto& record) { startRecord(record, token); });
}

Verdict checkAnswer(ResponseParser& p, Token token) {
    const AnswerLayout& layout = answerTable[p.layout];
    Verdict verdict = Verdict::Failed;
    if (withRecord(p, layout.shape, [&](auto& record) { verdict = feedRecord(record, token); })) {
        return verdict;
    }
    verdict = check(layout, p.offset, p.content, token);
    if (verdict == Verdict::Done) {
        take(p, layout.shape);
    }
    return verdict;
}

} // namespace

void ResponseParser::feed(Token token) {
    switch (state) {
    case State::AwaitStart:
        state = token.is(TokenKind::Start) ? State::AwaitFunction : State::Failed;
        return;
    case State::AwaitFunction:
        startAnswer(*this, token);
        return;
    case State::Checking:
        switch (checkAnswer(*this, token)) {
        case Verdict::More:
            return;
        case Verdict::Done:
            state = State::Done;
            return;
        case Verdict::Failed:
            break;
        }
        break;
    case State::Done:
    case State::Failed:
        break;
    }
    state = State::Failed; // also a state number that is never entered
}

} // namespace quarn::protocol
