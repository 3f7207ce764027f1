#pragma once
// The unit that moves between the request encoder, the frame codec and the response parser:
// one token is one step of a frame (its start, its function code, one data byte, its end).

#include <cstdint>

namespace quarn::protocol {

enum class TokenKind : std::uint8_t {
    Start = 0,             // sending: put the device address on the wire; receiving: it matched
    Function = 1,          // value is a function code
    Data = 2,              // value is a data byte
    ExceptionFunction = 3, // value is a received function code with bit 7 set
    // 4 is not used
    End = 5,     // sending: put the CRC on the wire; receiving: the CRC matched
    NoToken = 6, // empty slot; every kind above End counts as empty
};

struct Token {
    TokenKind kind = TokenKind::NoToken;
    std::uint8_t value = 0; // 0 for Start, End and NoToken

    static constexpr Token start() { return {TokenKind::Start, 0}; }
    static constexpr Token function(std::uint8_t code) { return {TokenKind::Function, code}; }
    static constexpr Token data(std::uint8_t byte) { return {TokenKind::Data, byte}; }
    static constexpr Token exceptionFunction(std::uint8_t code) {
        return {TokenKind::ExceptionFunction, code};
    }
    static constexpr Token end() { return {TokenKind::End, 0}; }
    static constexpr Token none() { return {TokenKind::NoToken, 0}; }

    // A slot holding a kind above End holds no token.
    constexpr bool isToken() const {
        return static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(TokenKind::End);
    }
    constexpr bool is(TokenKind k) const { return kind == k; }

    friend constexpr bool operator==(const Token&, const Token&) = default;
};

} // namespace quarn::protocol
