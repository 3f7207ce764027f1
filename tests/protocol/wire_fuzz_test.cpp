// Pseudo-random requests, answers and time gaps through encoder, codec, parser and decoder.
// Fixed seed and bounded count, so every run is the same; a longer run:
//   ONDRIX_FUZZ_RUNS=2000000 ONDRIX_FUZZ_SEED=7 ./protocol_tests --gtest_filter='WireFuzz.*'

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>

#include "allowed_responses.hpp"
#include "protocol/register_map.hpp"
#include "wire.hpp"

using namespace quarn::protocol;
using namespace quarn::protocol::test;

namespace {

using RT = ResponseType;

// Parses the variable as a decimal number and falls back when it is unset. Text that strtoull
// cannot convert yields 0, which for the run count means no runs.
std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtoull(text, nullptr, 10) : fallback;
}

// Draws everything from one engine, so a seed fixes the whole run. below(n) returns engine() % n
// in 0..n-1 and needs n > 0.
struct Rng {
    std::mt19937_64 engine;
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(engine() % n); }
    // chance(20) is true for 20 of the 100 values below(100) can take.
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    // Keeps the low 8 bits of the engine output.
    std::uint8_t byte() { return static_cast<std::uint8_t>(engine()); }
    // Inclusive at both ends: between(1, 31) is 1 + below(31), giving 1..31. high must not be
    // below low.
    std::uint8_t between(std::uint8_t low, std::uint8_t high) {
        return static_cast<std::uint8_t>(low + below(high - low + 1U));
    }
};

// One generated answer: the bytes on the line, and when it is sound by construction (right
// address, layout, ranges, CRC), the response type it must decode to.
struct Answer {
    Bytes line;
    // Left empty for noise and for any spoiled line. Such runs then only have to end Failed, with
    // a codec error, or with an allowed response.
    std::optional<RT> mustDecodeTo;
};

// ackCodes and ackTypes are parallel arrays: one index gives an acknowledgement's function code
// and the type it must decode to.
constexpr std::uint8_t ackCodes[] = {0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3B, 0x3F, 0x44};
constexpr RT ackTypes[] = {RT::Ack34, RT::Ack35, RT::Ack36, RT::Ack37, RT::Ack38,
                           RT::Ack39, RT::Ack3B, RT::Ack3F, RT::Ack44};
constexpr std::uint8_t readCounts[] = {2, 4, 8, 16, 32};

// The content of a sound answer of a random layout, function code first.
Bytes soundContent(Rng& rng, RT& type) {
    switch (rng.below(8)) {
    case 0: {
        const std::uint8_t n = readCounts[rng.below(5)];
        Bytes c{0x03, n};
        for (int i = 0; i < n; ++i) {
            c.push_back(rng.byte());
        }
        // The byte count picks the type: 2, 4 and 8 give the value types, 16 and 32 the text
        // types.
        type = n == 2    ? RT::Value16
               : n == 4  ? RT::Value32
               : n == 8  ? RT::Value64
               : n == 16 ? RT::Text16
                         : RT::Text32;
        if (n >= 16) {
            c[2] = rng.between(1, 255); // a text must not start with NUL
            if (rng.chance(70)) {
                // The content holds 2 + n bytes. Zeroing from 3 + below(n - 1) always clears the
                // last byte and never the first text byte; for n = 16 the start falls in 3..17 of
                // indices 0..17.
                std::fill(c.begin() + 3 + rng.below(n - 1), c.end(), 0);
            }
        }
        return c;
    }
    case 1: {
        // Any register of the map. The address goes out high byte first, followed by quantity
        // 0x0001.
        const auto index = static_cast<std::uint8_t>(rng.below(registerCount));
        const std::uint16_t address = registerAddress(index);
        type = RT::WriteAck;
        return {0x10, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
                0x00, 0x01};
    }
    case 2: {
        // Day, month and year at content indices 4, 5 and 6 stay in range; every other data byte
        // is random.
        Bytes c = factoryAnswer(rng.between(1, 31), rng.between(1, 12), rng.between(0, 99));
        for (std::size_t i : {2U, 3U, 7U, 8U, 9U, 10U, 11U, 12U, 13U}) {
            c[i] = rng.byte();
        }
        type = RT::FactoryValues;
        return c;
    }
    case 3: {
        Bytes c = data33Answer(rng.between(0, 10));
        // Index 12 holds d10, drawn in 0..10; all other data bytes are random.
        for (std::size_t i = 2; i < c.size(); ++i) {
            if (i != 12) {
                c[i] = rng.byte();
            }
        }
        type = RT::Data33;
        return c;
    }
    case 4: {
        Bytes c = operatingAnswer(rng.between(1, 3), rng.between(1, 10), rng.between(1, 32),
                                  rng.between(0, 3), rng.between(0, 15));
        // Indices 4, 5, 6, 18 and 19 hold d2, d3, d4, d16 and d17, drawn in range; the rest are
        // random.
        for (std::size_t i : {2U, 3U, 7U, 8U, 9U, 10U, 11U, 12U, 13U, 14U, 15U, 16U, 17U, 20U}) {
            c[i] = rng.byte();
        }
        type = RT::OperatingData3e;
        return c;
    }
    case 5: {
        Bytes c{0x40, 46};
        for (int i = 0; i < 46; ++i) {
            c.push_back(rng.byte());
        }
        type = RT::ErrorData;
        return c;
    }
    case 6: {
        const std::uint32_t k = rng.below(9);
        type = ackTypes[k];
        return {ackCodes[k], 1, rng.between(0, 1)};
    }
    default: {
        // Echoes the function code of a random request type with bit 7 set, followed by a length
        // of 1 and a code in 1..4.
        const auto failed = static_cast<RequestType>(rng.below(requestTypeCount));
        type = RT::Exception;
        return {static_cast<std::uint8_t>(functionCode(failed) | 0x80), 1, rng.between(1, 4)};
    }
    }
}

Answer generate(Rng& rng, std::uint8_t address) {
    Answer a;
    if (rng.chance(20)) {
        // Line noise, usually starting with the right address so that it gets further in.
        const std::uint32_t n = rng.below(60);
        for (std::uint32_t i = 0; i < n; ++i) {
            a.line.push_back(rng.byte());
        }
        if (!a.line.empty() && rng.chance(70)) {
            a.line[0] = address;
        }
        return a;
    }
    RT type{};
    a.line = withCrc(Bytes{address} + soundContent(rng, type));
    a.mustDecodeTo = type;
    if (rng.chance(40)) {
        // Spoil one byte: a bit flip anywhere, the CRC included.
        const std::uint32_t at = rng.below(static_cast<std::uint32_t>(a.line.size()));
        // One flipped bit; it may land in the address, the content or the CRC.
        a.line[at] ^= static_cast<std::uint8_t>(1U << rng.below(8));
        a.mustDecodeTo.reset();
    }
    if (rng.chance(10)) {
        // Spoil a byte and fix the CRC, so only the content checks can catch it.
        Bytes frame(a.line.begin(), a.line.end() - 2);
        // The index runs from 1 to size - 1, so the address byte is kept while the CRC is
        // recomputed over the changed content.
        frame[1 + rng.below(static_cast<std::uint32_t>(frame.size() - 1))] = rng.byte();
        a.line = withCrc(frame);
        a.mustDecodeTo.reset();
    }
    if (rng.chance(10)) {
        // Keeps 0..size-1 bytes, so the line may become empty.
        a.line.resize(rng.below(static_cast<std::uint32_t>(a.line.size())));
        a.mustDecodeTo.reset();
    }
    if (rng.chance(10)) {
        // Trailing bytes arrive in the quiet time and are dropped.
        for (std::uint32_t n = 1 + rng.below(5); n > 0; --n) {
            a.line.push_back(rng.byte());
        }
    }
    return a;
}

std::int64_t gap(Rng& rng, bool first, bool& withinLimits) {
    // 100000 applies before the first byte and 50000 between later bytes. A gap equal to the limit
    // still counts as in time.
    const std::int64_t limit = first ? 100000 : 50000;
    std::int64_t g = 0;
    switch (rng.below(20)) {
    case 0:
        // limit - 3 + below(7) lands in limit - 3 .. limit + 3.
        g = limit - 3 + rng.below(7);
        break; // around the limit
    case 1:
        g = static_cast<std::int64_t>(rng.engine() % 1'000'000'000);
        break;
    case 2:
        g = 0;
        break;
    default:
        g = 1 + rng.below(2000);
        break;
    }
    // Only ever goes from true to false, so one late byte marks the whole answer as out of time.
    withinLimits = withinLimits && g <= limit;
    return g;
}

struct Tally {
    // Indexed by response type 0..20.
    std::array<std::uint64_t, 21> responses{};
    // Indexed by CodecStatus value 0..10.
    std::array<std::uint64_t, 11> codecErrors{};
    std::uint64_t parserFailed = 0;
};

TEST(WireFuzz, EveryLineEndsDoneWithAnAllowedResponseOrFailed) {
    const std::uint64_t runs = fromEnvironment("ONDRIX_FUZZ_RUNS", 20000);
    Rng rng{std::mt19937_64{fromEnvironment("ONDRIX_FUZZ_SEED", 20240611)}};
    Tally tally;

    for (std::uint64_t run = 0; run < runs; ++run) {
        Wire wire;
        wire.address = rng.chance(50) ? 1 : rng.byte();
        // engine() >> 4 is below 2^60, so now starts in [-2^58, 3 * 2^58). Clock values are
        // negative as well as large, and adding gaps of up to 1e9 stays far from int64 overflow.
        wire.now = static_cast<std::int64_t>(rng.engine() >> 4) - (std::int64_t{1} << 58);

        // Any request goes out as address, function code, data and a good CRC.
        Request request(static_cast<RequestType>(rng.below(requestTypeCount)), rng.engine());
        if (!isSendable(request)) {
            // A request that cannot be sent must write no byte at all.
            ASSERT_TRUE(wire.send(request).empty()) << "run " << run;
            continue;
        }
        const RequestData data = requestData(request);
        // Builds the expected line on its own: address, function code, the request's data bytes,
        // and the reference CRC low byte first.
        const Bytes expectedRequest =
            withCrc(Bytes{wire.address, functionCode(request.kind())} +
                    Bytes(data.bytes.begin(), data.bytes.begin() + data.size));
        ASSERT_EQ(wire.send(request), expectedRequest) << "run " << run;
        ASSERT_EQ(wire.codec.state, CodecState::AwaitAddress) << "run " << run;

        const Answer answer = generate(rng, wire.address);
        bool inTime = true;
        bool ended = false;
        for (std::size_t i = 0; i < answer.line.size() && !ended; ++i) {
            // The codec state before this byte, used to judge whether taking a token was allowed.
            const auto before = static_cast<std::uint8_t>(wire.codec.state);
            if (rng.chance(10)) {
                // The next request's Start may already wait in the slot; it must not be taken.
                wire.txSlot = Token{static_cast<TokenKind>(rng.below(8)), rng.byte()};
            }
            const Token offered = wire.txSlot;
            const CodecStep s = wire.step(wire.now + gap(rng, i == 0, inTime), answer.line[i]);
            ASSERT_FALSE(s.writeByte) << "run " << run << ": wrote while receiving";
            if (s.tokenTaken) {
                // Taking the planted token is allowed only on an error step, or from state 11 with
                // an End token.
                ASSERT_TRUE(s.isError() || (before == 11 && offered.is(TokenKind::End)))
                    << "run " << run;
            }
            // The slot is cleared every step, so a planted token is offered for one step only.
            wire.txSlot = Token::none();
            if (s.rxToken == Token::end()) {
                // Once the codec passes on End, the parser may not still be waiting.
                ASSERT_TRUE(wire.parser.isDone() || wire.parser.isFailed())
                    << "run " << run << ": parser wants more after the frame ended";
            }
            ended = s.isError() || wire.parser.isDone() || wire.parser.isFailed();
        }
        // Then silence: the codec must end within its time-outs.
        for (int i = 0; i < 3 && !ended; ++i) {
            // 100001 microseconds is past both limits, so a codec still waiting must time out
            // within these steps.
            const CodecStep s = wire.step(wire.now + 100001, std::nullopt);
            ended = s.isError() || wire.parser.isDone() || wire.parser.isFailed();
        }
        ASSERT_TRUE(ended) << "run " << run << " stuck in codec state " << int(wire.codec.state)
                           << ", parser state " << int(wire.parser.state);

        // Statuses ordered after Receiving count as codec errors; none may leave a response
        // behind.
        if (wire.lastStatus > CodecStatus::Receiving) {
            ++tally.codecErrors[static_cast<std::size_t>(wire.lastStatus)];
            // This setup must never produce TokenOrder or ByteWhileBusy.
            ASSERT_NE(wire.lastStatus, CodecStatus::TokenOrder) << "run " << run;
            ASSERT_NE(wire.lastStatus, CodecStatus::ByteWhileBusy) << "run " << run;
            ASSERT_TRUE(wire.response.isEmpty()) << "run " << run;
            // A sound answer whose gaps all stayed within the limits may end neither with a codec
            // error nor with a failed parser.
            ASSERT_FALSE(answer.mustDecodeTo && inTime) << "run " << run << ": sound answer lost";
        } else if (wire.parser.isFailed()) {
            ++tally.parserFailed;
            ASSERT_FALSE(answer.mustDecodeTo && inTime) << "run " << run << ": sound answer lost";
        } else {
            ASSERT_TRUE(wire.parser.isDone());
            // A Done answer leaves the codec in Quiet, and its response must be allowed and, when
            // sound and in time, of the built type.
            ASSERT_EQ(wire.codec.state, CodecState::Quiet) << "run " << run;
            ASSERT_TRUE(isAllowed(wire.response))
                << "run " << run << ": " << testing::PrintToString(wire.response);
            ++tally.responses[wire.response.type];
            if (answer.mustDecodeTo && inTime) {
                ASSERT_EQ(wire.response.kind(), *answer.mustDecodeTo) << "run " << run;
            }
        }
    }

    // The runs must have reached every outcome, or the checks above prove little.
    if (runs >= 20000) {
        // Only long runs check coverage: every response type, five codec errors and parser failure
        // must each occur at least once.
        for (std::size_t t = 0; t <= 20; ++t) {
            EXPECT_GT(tally.responses[t], 0U) << "response type " << t << " never decoded";
        }
        for (auto s : {CodecStatus::BadLength, CodecStatus::WrongAddress, CodecStatus::BadCrc,
                       CodecStatus::NoAnswer, CodecStatus::ByteGap}) {
            EXPECT_GT(tally.codecErrors[static_cast<std::size_t>(s)], 0U)
                << "status " << int(s) << " never seen";
        }
        EXPECT_GT(tally.parserFailed, 0U);
    }
}

// Tokens the codec would never produce, straight into the parser: it must stay within its
// states and only ever decode to allowed responses.
TEST(WireFuzz, ParserFedArbitraryTokensStaysDefined) {
    const std::uint64_t runs = fromEnvironment("ONDRIX_FUZZ_RUNS", 20000);
    // The seed is offset by one, so this test draws a different stream than the line test for the
    // same setting.
    Rng rng{std::mt19937_64{fromEnvironment("ONDRIX_FUZZ_SEED", 20240611) + 1}};
    std::uint64_t done = 0;
    for (std::uint64_t run = 0; run < runs; ++run) {
        ResponseParser parser;
        // Mostly well-shaped: Start, a known function, a plausible length, data, End.
        Bytes content;
        RT ignored{};
        if (rng.chance(70)) {
            content = soundContent(rng, ignored);
            if (rng.chance(50)) {
                // The replaced byte may hit the function code or the length, which keeps the
                // parser's reject paths busy.
                content[rng.below(static_cast<std::uint32_t>(content.size()))] = rng.byte();
            }
        }
        // With no content, tokensFor gives just Start and End; 20% of runs begin from no tokens at
        // all.
        std::vector<Token> tokens = rng.chance(80) ? tokensFor(content) : std::vector<Token>{};
        for (std::uint32_t n = rng.below(6); n > 0; --n) {
            const Token t{static_cast<TokenKind>(rng.below(8)), rng.byte()};
            // 0..5 random tokens, each inserted at any position including the end.
            tokens.insert(tokens.begin() + rng.below(static_cast<std::uint32_t>(tokens.size() + 1)),
                          t);
        }
        for (const Token& t : tokens) {
            const bool wasOver = parser.isDone() || parser.isFailed();
            parser.feed(t);
            // The state number must stay at or below 19 whatever the token.
            ASSERT_LE(static_cast<int>(parser.state), 19) << "run " << run;
            if (wasOver) {
                // Once Done or Failed, any further token must leave the parser Failed.
                ASSERT_TRUE(parser.isFailed()) << "run " << run;
            }
            // decode is called after every token, mid-answer too, and must still give an allowed
            // response.
            const Response r = decode(parser);
            ASSERT_TRUE(isAllowed(r)) << "run " << run << ": " << testing::PrintToString(r);
        }
        done += parser.isDone() ? 1 : 0;
    }
    if (runs >= 20000) {
        // More than 5% of runs must end Done; for 20000 runs that is over 1000, so the tokens
        // reach full parses instead of only failing.
        EXPECT_GT(done, runs / 20);
    }
}

} // namespace
