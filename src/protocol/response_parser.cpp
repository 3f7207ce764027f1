#include "response_parser.hpp"

#include <iterator>
#include <span>

#include "bytes.hpp"

namespace quarn::protocol {
namespace {

using Shape = AnswerShape;

// The answers whose fields a record of their own takes.
constexpr bool hasRecord(Shape shape) {
    return shape >= Shape::Factory;
}

// The parser's rows: those of functionTable, then the exception answer.
constexpr std::uint8_t exceptionRow = requestTypeCount;

constexpr const AnswerLayout& layoutOf(std::uint8_t row) {
    return row < exceptionRow ? functionTable[row].answer : exceptionAnswer;
}

// The function code a row's answer carries; exceptionBit stands for every exception answer.
constexpr std::uint8_t functionOf(std::uint8_t row) {
    return row < exceptionRow ? functionTable[row].code : exceptionBit;
}

template <class Record>
constexpr std::uint8_t rowOfRecord() {
    return static_cast<std::uint8_t>(Record::type);
}

// The records' named states are the table's offsets.
template <class Record>
constexpr bool recordFitsTable() {
    const AnswerLayout& layout = layoutOf(rowOfRecord<Record>());
    using State = typename Record::State;
    return hasRecord(layout.shape) && static_cast<std::uint8_t>(State::AwaitEnd) == layout.endAt &&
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
    const FunctionRow* row = rowOfCode(token.value);
    return row != nullptr ? static_cast<std::uint8_t>(row->type) : exceptionRow + 1;
}

enum class Verdict : std::uint8_t { More, Done, Failed };

// The checker: the token for `offset` of an answer of parser row `row`. A data byte that fits is
// kept in content[offset - 2] and `offset` moves on; End at its offset makes the answer Done.
//
// The answers with a record take each byte after their length byte by its value alone and want
// End with value 0; the others want Data tokens and End of any value. Between the function code
// and End the codec hands on nothing but Data tokens, and End always with value 0, so the two
// differ only for token streams it never produces.
Verdict check(std::uint8_t row, std::uint8_t& offset, std::span<std::uint8_t> content,
              Token token) {
    const AnswerLayout& layout = layoutOf(row);
    const bool record = hasRecord(layout.shape);
    // A read answer's End is due after its byte count has come and the bytes it announced.
    const std::uint8_t endAt =
        layout.endAt != byteCounted
            ? layout.endAt
            : static_cast<std::uint8_t>(3 + (isReadByteCount(content[0]) ? content[0] : 0));
    bool fits = false;
    if (offset == 0) {
        fits = token.is(TokenKind::Start);
    } else if (offset == 1) {
        fits = token == Token::function(functionOf(row));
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
    const Verdict verdict = check(rowOfRecord<Record>(), offset, record.content, token);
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
    withRecord(p, layoutOf(row).shape, [&](auto& record) { startRecord(record, token); });
}

Verdict checkAnswer(ResponseParser& p, Token token) {
    const AnswerLayout& layout = layoutOf(p.layout);
    Verdict verdict = Verdict::Failed;
    if (withRecord(p, layout.shape, [&](auto& record) { verdict = feedRecord(record, token); })) {
        return verdict;
    }
    verdict = check(p.layout, p.offset, p.content, token);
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
