// The table-driven response parser against the one it replaced (old_response_parser.*), on
// answers made by mutating the link fuzzer's corpus: both must take the same decisions at the
// same token and, when Done, hold the same fields and decode to the same response.
//
//   parser_differential <corpus directory> <inputs> [seed]
//
// Each input is checked twice: its answer through the frame codec as the link receives it, and
// its content as a token stream straight into the parsers, now and then with tokens of other
// kinds the codec never produces. Exit status 0 when every input agreed.
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "old_response_parser.hpp"
#include "wire.hpp"

using namespace quarn::protocol;
using namespace quarn::protocol::test;

namespace {

struct Rng {
    std::mt19937_64 engine;
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(engine() % n); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(engine()); }
};

// The answer bytes of a link fuzzer input: byte 0 request type, bytes 1-3 its parameters, then
// pairs of (gap, byte).
Bytes answerOf(const Bytes& input) {
    Bytes answer;
    for (std::size_t i = 5; i < input.size(); i += 2) {
        answer.push_back(input[i]);
    }
    return answer;
}

std::vector<Bytes> readCorpus(const char* directory) {
    std::vector<Bytes> answers;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const Bytes input{std::istreambuf_iterator<char>(file), {}};
        answers.push_back(answerOf(input));
    }
    return answers;
}

// The length byte (or the write answer's data) a function code wants, so that a repaired
// answer gets past its length more often than a random one.
void repair(Bytes& frame, Rng& rng) {
    if (frame.size() < 2) {
        return;
    }
    std::size_t length = 0;
    switch (frame[1]) {
    case 0x03: {
        constexpr std::uint8_t counts[] = {2, 4, 8, 16, 32};
        frame.resize(std::max<std::size_t>(frame.size(), 3));
        frame[2] = counts[rng.below(5)];
        length = 1U + frame[2];
        break;
    }
    case 0x10:
        length = 4;
        break;
    case 0x31:
        length = 13;
        break;
    case 0x33:
        length = 22;
        break;
    case 0x3E:
        length = 20;
        break;
    case 0x40:
        length = 47;
        break;
    default:
        length = 2;
        break;
    }
    const std::size_t old = frame.size();
    frame.resize(2 + length);
    for (std::size_t i = old; i < frame.size(); ++i) {
        frame[i] = rng.chance(50) ? rng.byte() : static_cast<std::uint8_t>(rng.below(12));
    }
    if (length > 2 && frame[1] != 0x03 && frame[1] != 0x10) {
        frame[2] = static_cast<std::uint8_t>(length - 1);
    } else if (length == 2) {
        frame[2] = 1;
        frame[3] = static_cast<std::uint8_t>(rng.below(6));
    }
}

// An answer frame (address first, no CRC) made from a corpus answer.
Bytes mutated(const Bytes& seed, std::uint8_t function, Rng& rng) {
    Bytes frame = seed.size() >= 2 ? seed : Bytes{1, function};
    if (frame.size() >= 2) {
        frame.resize(frame.size() - (rng.chance(60) ? 2 : 0)); // the seed's CRC, mostly
    }
    if (frame.size() < 2) {
        frame = Bytes{1, function};
    }
    if (rng.chance(95)) {
        frame[0] = 1;
    }
    if (rng.chance(70)) {
        frame[1] = function;
    }
    if (rng.chance(50)) {
        repair(frame, rng);
    }
    for (std::uint32_t n = rng.chance(40) ? 0 : 1 + rng.below(3); n > 0 && !frame.empty(); --n) {
        const std::size_t at = rng.below(static_cast<std::uint32_t>(frame.size()));
        switch (rng.below(5)) {
        case 0:
            frame[at] = static_cast<std::uint8_t>(frame[at] ^ (1U << rng.below(8)));
            break;
        case 1:
            frame[at] = rng.byte();
            break;
        case 2:
            frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(at), rng.byte());
            break;
        case 3:
            frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        default:
            frame[at] = static_cast<std::uint8_t>(frame[at] + 1U - 2U * rng.below(2));
            break;
        }
    }
    if (rng.chance(15)) { // a random length
        const std::size_t length = rng.below(60);
        while (frame.size() < length) {
            frame.push_back(rng.byte());
        }
        frame.resize(length);
    }
    return frame;
}

struct Tally {
    std::uint64_t inputs = 0;
    std::uint64_t tokens = 0;
    std::uint64_t done = 0;
    std::uint64_t failed = 0;
    std::uint64_t open = 0; // neither Done nor Failed when the tokens ran out
    std::array<std::uint64_t, 256> doneByFunction{};
    std::array<std::uint64_t, 256> seenFunction{};
};

template <class Record>
int stateOf(const Record& r) {
    return static_cast<int>(r.state);
}

// Empty when old and new agree after the same tokens.
std::string difference(const old::ResponseParser& o, const ResponseParser& n) {
    const bool oldDone = o.state == old::ResponseParser::State::Done;
    const bool oldFailed = o.state == old::ResponseParser::State::Failed;
    if (oldDone != n.isDone() || oldFailed != n.isFailed()) {
        return "outcome: old state " + std::to_string(int(o.state)) + ", new state " +
               std::to_string(int(n.state));
    }
    if (o.function != n.function) {
        return "function";
    }
    if (stateOf(o.factory) != stateOf(n.factory) || stateOf(o.data33) != stateOf(n.data33) ||
        stateOf(o.operating) != stateOf(n.operating) ||
        stateOf(o.errorData) != stateOf(n.errorData)) {
        return "record state: old " + std::to_string(stateOf(o.factory)) + "/" +
               std::to_string(stateOf(o.data33)) + "/" + std::to_string(stateOf(o.operating)) +
               "/" + std::to_string(stateOf(o.errorData)) + ", new " +
               std::to_string(stateOf(n.factory)) + "/" + std::to_string(stateOf(n.data33)) + "/" +
               std::to_string(stateOf(n.operating)) + "/" + std::to_string(stateOf(n.errorData));
    }
    if (!(old::decode(o) == decode(n))) {
        return "decoded response";
    }
    if (!oldDone) {
        return {};
    }
    if (o.aux != n.aux || o.count != n.count || o.items != n.items) {
        return "aux, count or items";
    }
    const auto& of = o.factory;
    const auto& nf = n.factory;
    if (of.d0d1 != nf.d0d1 || of.day != nf.day || of.month != nf.month || of.year != nf.year ||
        of.d5 != nf.d5 || of.d6 != nf.d6 || of.d7 != nf.d7) {
        return "factory fields";
    }
    const auto& od = o.data33;
    const auto& nd = n.data33;
    if (od.d0d1 != nd.d0d1 || od.d3 != nd.d3 || od.d5d6 != nd.d5d6 || od.d7d8 != nd.d7d8 ||
        od.d10 != nd.d10) {
        return "data33 fields";
    }
    const auto& oo = o.operating;
    const auto& no = n.operating;
    if (oo.d0d1 != no.d0d1 || oo.d2 != no.d2 || oo.d3 != no.d3 || oo.d4 != no.d4 ||
        oo.d5 != no.d5 || oo.d6to9 != no.d6to9 || oo.d10d11 != no.d10d11 ||
        oo.d12to15 != no.d12to15 || oo.d16 != no.d16 || oo.d17 != no.d17) {
        return "operating fields";
    }
    if (o.errorData.values != n.errorData.values) {
        return "error data values";
    }
    return {};
}

void report(const char* how, std::uint64_t input, const std::vector<Token>& tokens, std::size_t at,
            const std::string& why) {
    std::fprintf(stderr, "input %" PRIu64 " (%s) differs at token %zu: %s\ntokens:", input, how, at,
                 why.c_str());
    for (const Token& t : tokens) {
        std::fprintf(stderr, " %d:%02X", int(t.kind), t.value);
    }
    std::fprintf(stderr, "\n");
}

// Feeds the tokens to both parsers, comparing after each; false at the first difference.
bool agree(const std::vector<Token>& tokens, std::uint64_t input, const char* how, Tally& tally) {
    old::ResponseParser o;
    ResponseParser n;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        o.feed(tokens[i]);
        n.feed(tokens[i]);
        ++tally.tokens;
        const std::string why = difference(o, n);
        if (!why.empty()) {
            report(how, input, tokens, i, why);
            return false;
        }
    }
    ++tally.inputs;
    ++tally.seenFunction[n.function];
    if (n.isDone()) {
        ++tally.done;
        ++tally.doneByFunction[n.function];
    } else if (n.isFailed()) {
        ++tally.failed;
    } else {
        ++tally.open;
    }
    return true;
}

// The tokens the frame codec hands on for `line`, received one byte every 200 us after a read
// request; `sent` is the codec as it stands once that request is on the wire.
std::vector<Token> throughCodec(const FrameCodec& sent, std::int64_t sentAt, const Bytes& line) {
    FrameCodec codec = sent;
    std::int64_t now = sentAt;
    std::vector<Token> tokens;
    for (const std::uint8_t b : line) {
        now += 200;
        const CodecStep s = codec.step(now, b, Token::none(), 1);
        if (s.rxToken.isToken()) {
            tokens.push_back(s.rxToken);
        }
        if (s.isError() || codec.state == CodecState::Quiet) {
            break;
        }
    }
    return tokens;
}

// Now and then a token of another kind, an extra one, one dropped, or more after End.
void spoil(std::vector<Token>& tokens, Rng& rng) {
    for (std::uint32_t n = rng.below(3) + 1; n > 0; --n) {
        const auto kind = static_cast<TokenKind>(rng.below(8));
        const auto at = rng.below(static_cast<std::uint32_t>(tokens.size() + 1));
        switch (rng.below(4)) {
        case 0:
            if (at < tokens.size()) {
                tokens[at].kind = kind;
            }
            break;
        case 1:
            tokens.insert(tokens.begin() + at,
                          Token{kind, rng.chance(50) ? rng.byte() : std::uint8_t{0}});
            break;
        case 2:
            if (at < tokens.size()) {
                tokens.erase(tokens.begin() + at);
            }
            break;
        default:
            tokens.push_back(Token{kind, rng.chance(50) ? rng.byte() : std::uint8_t{0}});
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <corpus directory> <inputs> [seed]\n", argv[0]);
        return 2;
    }
    const std::vector<Bytes> corpus = readCorpus(argv[1]);
    const std::uint64_t inputs = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    if (corpus.empty()) {
        std::fprintf(stderr, "no inputs in %s\n", argv[1]);
        return 2;
    }

    // The codec as it stands after a read request has gone out.
    Wire wire;
    wire.send(Request::read(0));
    if (wire.codec.state != CodecState::AwaitAddress) {
        std::fprintf(stderr, "the request did not go out\n");
        return 2;
    }

    Rng rng{std::mt19937_64{seed}};
    Tally codecPath;
    Tally tokenPath;
    for (std::uint64_t i = 0; i < inputs; ++i) {
        const Bytes& seedAnswer = corpus[i % corpus.size()];
        const auto function = static_cast<std::uint8_t>(i / corpus.size() % 256);
        Bytes frame = mutated(seedAnswer, function, rng);
        const Bytes line = rng.chance(85) ? withCrc(frame) : frame;
        if (!agree(throughCodec(wire.codec, wire.now, line), i, "codec", codecPath)) {
            return 1;
        }
        const Bytes content = frame.size() > 1 ? Bytes(frame.begin() + 1, frame.end()) : Bytes{};
        std::vector<Token> tokens = tokensFor(content);
        if (rng.chance(30)) {
            spoil(tokens, rng);
        }
        if (!agree(tokens, i, "tokens", tokenPath)) {
            return 1;
        }
    }

    for (const auto& [name, t] :
         {std::pair{"codec", &codecPath}, std::pair{"tokens", &tokenPath}}) {
        int codes = 0;
        int doneCodes = 0;
        for (std::size_t f = 0; f < 256; ++f) {
            codes += t->seenFunction[f] > 0 ? 1 : 0;
            doneCodes += t->doneByFunction[f] > 0 ? 1 : 0;
        }
        std::printf("%-6s: %" PRIu64 " inputs identical, %" PRIu64 " tokens; Done %" PRIu64
                    ", Failed %" PRIu64 ", open %" PRIu64
                    "; %d function codes seen, %d of them Done\n",
                    name, t->inputs, t->tokens, t->done, t->failed, t->open, codes, doneCodes);
    }
    std::printf("corpus %zu inputs, seed %" PRIu64 ": no difference\n", corpus.size(), seed);
    return 0;
}
