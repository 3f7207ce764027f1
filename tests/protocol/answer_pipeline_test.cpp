// Answers as they come off the line, fed byte by byte through frame codec, response parser and
// decoder together, after a request has been sent.

#include <gtest/gtest.h>

#include "wire.hpp"

using namespace quarn::protocol;
using namespace quarn::protocol::test;

namespace {

using RT = ResponseType;
using PS = ResponseParser::State;

// How the test loop damages the CRC after withCrc has appended a good one. BadLow flips bit 0 of
// the second-to-last byte and BadHigh flips bit 7 of the last byte, so each bad case differs from
// its good twin by one bit.
enum class Crc : std::uint8_t { Good, BadLow, BadHigh };

// What the exchange ends in: a codec error status, a parser failure, or a Done parser with the
// decoded response (the empty response for an answer that is well formed but does not decode).
struct Outcome {
    // The status of the last codec step; Receiving stands for an exchange the codec finished
    // without an error.
    CodecStatus codecStatus;
    // Compared only when codecStatus is Receiving, so this field is not checked for the codec
    // failures.
    PS parserState;
    // Compared in every case; an exchange that fails anywhere leaves the empty response.
    Response response;
};
// For answers that parse and decode: the codec reports no error, the parser reached Done and the
// Wire holds r.
Outcome decodes(const Response& r) {
    return {CodecStatus::Receiving, PS::Done, r};
}
// For answers the parser accepts but decode turns into the empty response, such as 32 zero text
// bytes or a write echoing an unknown address.
Outcome undecodable() {
    return {CodecStatus::Receiving, PS::Done, Response::empty()};
}
// The parser rejects the content, so no response comes out although the address and CRC passed the
// codec.
Outcome parserFails() {
    return {CodecStatus::Receiving, PS::Failed, Response::empty()};
}
// The AwaitStart here is never compared, because the loop checks the parser state only when the
// codec status is Receiving.
Outcome codecFails(CodecStatus s) {
    return {s, PS::AwaitStart, Response::empty()};
}

// One row of the table; name is printed with any failing expectation.
struct Case {
    const char* name;
    Bytes answer; // as on the wire, without the CRC
    Crc crc;
    Outcome expected;
};

// The helper answers start at the function code, so the address byte 0x01 is put in front:
// onLine({0x03, 0x20, ...}) becomes {0x01, 0x03, 0x20, ...}.
Bytes onLine(const Bytes& content) {
    return Bytes{0x01} + content;
}

// Data words are big-endian byte pairs: 0x00 0x01 0x86 0xA0 becomes {0x0001, 0x86A0}, and the text
// 'O' 'K' becomes 0x4F4B. The envelope rows fail in the codec, because address 0x02 is not the
// device's and length bytes 253 and 255 lie above the 252 the codec takes. The content rows pass
// the codec and end either in a failed parser or in a response that decodes to nothing.
const Case cases[] = {
    // Each answer layout, good.
    {"read, 2 bytes",
     {0x01, 0x03, 0x02, 0xFF, 0xFE},
     Crc::Good,
     decodes(response(RT::Value16, {0xFFFE}))},
    {"read, 4 bytes",
     {0x01, 0x03, 0x04, 0x00, 0x01, 0x86, 0xA0},
     Crc::Good,
     decodes(response(RT::Value32, {0x0001, 0x86A0}))},
    {"read, 8 bytes",
     {0x01, 0x03, 0x08, 0, 1, 0, 2, 0, 3, 0, 4},
     Crc::Good,
     decodes(response(RT::Value64, {1, 2, 3, 4}))},
    {"read, text of 16",
     {0x01, 0x03, 0x10, 'O', 'K', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     Crc::Good,
     decodes(response(RT::Text16, {0x4F4B}))},
    {"read, text of 32", onLine(Bytes{0x03, 0x20, 'V', '1', '.', '2'} + Bytes(28, 0)), Crc::Good,
     decodes(response(RT::Text32, {0x5631, 0x2E32}))},
    {"write",
     {0x01, 0x10, 0x9C, 0x84, 0x00, 0x01},
     Crc::Good,
     decodes(response(RT::WriteAck, {4}))},
    {"factory values", onLine(factoryAnswer()), Crc::Good,
     decodes(response(RT::FactoryValues, {0x1234, 31, 12, 99, 5, 6, 7}))},
    {"data33", onLine(data33Answer()), Crc::Good,
     decodes(response(RT::Data33, {0x0102, 3, 0x0506, 0x0708, 10}))},
    {"operating data", onLine(operatingAnswer()), Crc::Good,
     decodes(response(RT::OperatingData3e,
                      {0xABCD, 2, 10, 32, 0x55, 0x1122, 0x3344, 0x6677, 0x8899, 0xAABB, 3, 15}))},
    {"error counters", onLine(errorDataAnswer()), Crc::Good,
     decodes(response(RT::ErrorData,
                      {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109,
                       0x10A, 0x10B, 0x10C, 0x10D, 0x10E, 0x10F, 0x110, 0x111, 0x112, 0x113}))},
    {"acknowledgement", {0x01, 0x44, 0x01, 0x01}, Crc::Good, decodes(response(RT::Ack44, {1}))},
    {"exception", {0x01, 0xC0, 0x01, 0x02}, Crc::Good, decodes(response(RT::Exception, {1, 14}))},

    // The envelope.
    {"another device's address",
     {0x02, 0x03, 0x02, 0xFF, 0xFE},
     Crc::Good,
     codecFails(CodecStatus::WrongAddress)},
    {"CRC low byte wrong",
     {0x01, 0x03, 0x02, 0xFF, 0xFE},
     Crc::BadLow,
     codecFails(CodecStatus::BadCrc)},
    {"CRC high byte wrong",
     {0x01, 0x03, 0x02, 0xFF, 0xFE},
     Crc::BadHigh,
     codecFails(CodecStatus::BadCrc)},
    {"CRC of an exception wrong",
     {0x01, 0x83, 0x01, 0x02},
     Crc::BadHigh,
     codecFails(CodecStatus::BadCrc)},
    {"length byte 253", {0x01, 0x31, 0xFD}, Crc::Good, codecFails(CodecStatus::BadLength)},
    {"length byte 255", {0x01, 0x83, 0xFF}, Crc::Good, codecFails(CodecStatus::BadLength)},

    // The content.
    {"read byte count 6", {0x01, 0x03, 0x06, 1, 2, 3, 4, 5, 6}, Crc::Good, parserFails()},
    {"read byte count 0", {0x01, 0x03, 0x00}, Crc::Good, parserFails()},
    {"empty text", onLine(Bytes{0x03, 0x20} + Bytes(32, 0)), Crc::Good, undecodable()},
    {"write quantity 2", {0x01, 0x10, 0x9C, 0x84, 0x00, 0x02}, Crc::Good, parserFails()},
    {"write echoing an unknown address",
     {0x01, 0x10, 0x9C, 0x40, 0x00, 0x01},
     Crc::Good,
     undecodable()},
    {"factory length 11", onLine(Bytes{0x31, 11} + Bytes(11, 1)), Crc::Good, parserFails()},
    {"factory month 13", onLine(factoryAnswer(31, 13)), Crc::Good, parserFails()},
    {"data33 d10 11", onLine(data33Answer(11)), Crc::Good, parserFails()},
    {"operating d2 0", onLine(operatingAnswer(0)), Crc::Good, parserFails()},
    {"operating d17 16", onLine(operatingAnswer(3, 10, 32, 3, 16)), Crc::Good, parserFails()},
    {"error counters length 47", onLine(Bytes{0x40, 47} + Bytes(47, 0)), Crc::Good, parserFails()},
    {"acknowledgement status 2", {0x01, 0x3F, 0x01, 0x02}, Crc::Good, parserFails()},
    {"acknowledgement length 0", {0x01, 0x3F, 0x00}, Crc::Good, parserFails()},
    {"exception code 0", {0x01, 0x83, 0x01, 0x00}, Crc::Good, parserFails()},
    {"exception code 5", {0x01, 0x83, 0x01, 0x05}, Crc::Good, parserFails()},
    {"exception to a code not spoken", {0x01, 0x84, 0x01, 0x01}, Crc::Good, undecodable()},
    {"unknown function", {0x01, 0x3A, 0x01, 0x01}, Crc::Good, parserFails()},
};

// Each case gets a fresh Wire and a Read request for index 4 before its answer. The request kind
// does not steer the parsing, since any well-formed answer is accepted whatever was asked.
TEST(AnswerPipeline, EachAnswerEndsAsTheTablesSay) {
    for (const Case& c : cases) {
        Wire wire;
        wire.send(Request(RequestType::Read, 4));
        // withCrc appends the correct CRC first, and the bad cases then corrupt one bit of it, so
        // only the CRC check can reject the line.
        Bytes line = withCrc(c.answer);
        if (c.crc == Crc::BadLow) {
            line[line.size() - 2] ^= 0x01;
        } else if (c.crc == Crc::BadHigh) {
            line[line.size() - 1] ^= 0x80;
        }
        wire.receive(line);

        // lastStatus is the status of the last step, so a codec error must still be reported after
        // the whole line has been fed.
        EXPECT_EQ(wire.lastStatus, c.expected.codecStatus) << c.name;
        if (c.expected.codecStatus == CodecStatus::Receiving) {
            EXPECT_EQ(wire.parser.state, c.expected.parserState) << c.name;
        }
        EXPECT_EQ(wire.response, c.expected.response) << c.name;
        // A finished answer leaves the codec in Quiet, which shows the CRC high byte was taken as
        // the end of the frame.
        if (c.expected.parserState == PS::Done) {
            EXPECT_EQ(wire.codec.state, CodecState::Quiet) << c.name;
        }
    }
}

// Timing of an acknowledgement answer, 01 34 01 01 + CRC: the first byte must come within
// firstByteTimeout of the request's last byte, each further byte within interByteTimeout of the
// one before. A deadline is missed only when now is greater than it.
TEST(AnswerPipeline, TimeOutsAtTheirExactBoundaries) {
    // Six bytes on the line, indices 0 to 5, and each row of the table below delays one of them.
    const Bytes answer = withCrc({0x01, 0x34, 0x01, 0x01});
    const Response ack = response(RT::Ack34, {1});
    struct Case {
        std::size_t lateByte; // index of the byte that comes late
        std::int64_t gap;     // its distance from the one before (or from the request)
        CodecStatus status;
    };
    // Each pair puts one byte exactly on its deadline, which passes, and one microsecond after it,
    // which fails. The limit is 100000 against firstByteTimeout for byte 0 and 50000 against
    // interByteTimeout for the others.
    const Case cases[] = {
        {0, 100000, CodecStatus::Receiving}, {0, 100001, CodecStatus::NoAnswer},
        {1, 50000, CodecStatus::Receiving},  {1, 50001, CodecStatus::ByteGap},
        {2, 50000, CodecStatus::Receiving},  {2, 50001, CodecStatus::ByteGap},
        {3, 50000, CodecStatus::Receiving},  {3, 50001, CodecStatus::ByteGap},
        {4, 50000, CodecStatus::Receiving},  {4, 50001, CodecStatus::ByteGap},
        {5, 50000, CodecStatus::Receiving},  {5, 50001, CodecStatus::ByteGap},
    };
    for (const Case& c : cases) {
        Wire wire;
        wire.send(Request(RequestType::Command34, 0));
        for (std::size_t i = 0; i < answer.size(); ++i) {
            // Every byte other than the late one comes 10 microseconds after the previous step,
            // well inside both timeouts; wire.now is the time of that previous step.
            const CodecStep s = wire.step(wire.now + (i == c.lateByte ? c.gap : 10), answer[i]);
            // Feeding stops at the first error, so lastStatus keeps the error that step reported.
            if (s.isError()) {
                break;
            }
        }
        EXPECT_EQ(wire.lastStatus, c.status) << "byte " << c.lateByte << " gap " << c.gap;
        // A timed-out exchange yields the empty response; only an answer that ran to its CRC
        // yields the acknowledgement.
        EXPECT_EQ(wire.response, c.status == CodecStatus::Receiving ? ack : Response::empty())
            << "byte " << c.lateByte << " gap " << c.gap;
    }
}

TEST(AnswerPipeline, NoAnswerAtAllFailsJustAfterFirstByteTimeout) {
    Wire wire;
    wire.send(Request(RequestType::Read, 4));
    const std::int64_t sent = wire.now;
    EXPECT_EQ(wire.step(sent + 100000, std::nullopt).status, CodecStatus::Receiving);
    // sent + 100000 is still on the deadline and sent + 100001 is past it, so the first step after
    // firstByteTimeout reports NoAnswer without any byte arriving.
    EXPECT_EQ(wire.step(sent + 100001, std::nullopt).status, CodecStatus::NoAnswer);
    EXPECT_EQ(wire.codec.state, CodecState::NoAnswerError);
}

TEST(AnswerPipeline, SilenceInsideAnAnswerFailsWithoutAByte) {
    Wire wire;
    wire.send(Request(RequestType::Read, 4));
    wire.step(wire.now + 10, 0x01);
    wire.step(wire.now + 10, 0x03);
    const std::int64_t last = wire.now;
    EXPECT_EQ(wire.step(last + 50000, std::nullopt).status, CodecStatus::Receiving);
    // Steps without a byte still check the deadline, so silence after the second byte is caught at
    // last + 50001.
    EXPECT_EQ(wire.step(last + 50001, std::nullopt).status, CodecStatus::ByteGap);
}

TEST(AnswerPipeline, ByteDuringIdleFails) {
    Wire wire;
    // A fresh Wire has sent nothing, so the codec is Idle; a byte arriving then is an error, and
    // the parser is not fed.
    const CodecStep s = wire.step(wire.now, 0x01);
    EXPECT_EQ(s.status, CodecStatus::ByteWhileBusy);
    EXPECT_EQ(wire.parser.state, PS::AwaitStart);
}

TEST(AnswerPipeline, ByteDuringQuietIsDroppedAndIdleFollowsTheQuietTime) {
    Wire wire;
    wire.send(Request(RequestType::Command34, 0));
    wire.receive(withCrc({0x01, 0x34, 0x01, 0x01}));
    // Quiet follows a complete answer and lasts for the quiet time counted from the last byte.
    ASSERT_EQ(wire.codec.state, CodecState::Quiet);
    ASSERT_EQ(wire.response, response(RT::Ack34, {1}));
    const std::int64_t end = wire.now;

    // A trailing byte: dropped, no token, no error; the parser is not touched.
    CodecStep s = wire.step(end + 1, 0x01);
    EXPECT_EQ(s.status, CodecStatus::Receiving);
    EXPECT_EQ(s.rxToken, Token::none());
    EXPECT_EQ(wire.parser.state, PS::Done);

    // The next request's Start waits out the quiet time.
    wire.txSlot = Token::start();
    // end + 50000 is still on the quiet deadline, so nothing is taken and nothing is written.
    s = wire.step(end + 50000, std::nullopt);
    EXPECT_FALSE(s.tokenTaken);
    EXPECT_FALSE(s.writeByte);
    // Past the deadline this call only returns the codec to Idle and leaves the Start in the slot,
    // as a call leaving an error state does.
    s = wire.step(end + 50001, std::nullopt);
    EXPECT_EQ(s.status, CodecStatus::Idle);
    EXPECT_EQ(wire.codec.state, CodecState::Idle);
    // Only the following call takes the Start and writes the address byte 0x01.
    s = wire.step(end + 50002, std::nullopt);
    EXPECT_TRUE(s.tokenTaken);
    EXPECT_EQ(s.writeByte, std::optional<std::uint8_t>{0x01});
}

// A Read was sent but a 0x3B acknowledgement came back. The pipeline checks only the envelope and
// the content; matching an answer to its request is answerFits' part.
TEST(AnswerPipeline, AnyWellFormedAnswerIsAcceptedWhateverWasAsked) {
    Wire wire;
    wire.send(Request(RequestType::Read, 0));
    wire.receive(withCrc({0x01, 0x3B, 0x01, 0x00}));
    EXPECT_EQ(wire.response, response(RT::Ack3B, {0}));
}

TEST(AnswerPipeline, SecondExchangeAfterResetsWorksLikeTheFirst) {
    Wire wire;
    wire.send(Request(RequestType::Read, 4));
    wire.receive(withCrc({0x01, 0x03, 0x02, 0x00, 0x07}));
    ASSERT_EQ(wire.response, response(RT::Value16, {7}));
    // The parser stays Done after an answer, so it must be reset before it can take a second one.
    wire.parser.reset();
    // 50001 puts now one microsecond past the quiet deadline counted from the last byte, so the
    // next step returns the codec to Idle.
    wire.now += 50001;
    wire.step(wire.now, std::nullopt); // quiet time over
    ASSERT_EQ(wire.codec.state, CodecState::Idle);
    // send returns the whole request frame as written, CRC included, so the second request must
    // come out byte for byte as a fresh one would.
    EXPECT_EQ(wire.send(Request(RequestType::Read, 24)),
              (Bytes{0x01, 0x03, 0x9C, 0x9E, 0x00, 0x02, 0x8B, 0xB5}));
    wire.receive(withCrc({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}));
    EXPECT_EQ(wire.response, response(RT::Value32, {1, 2}));
}

} // namespace
