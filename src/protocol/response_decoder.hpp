#pragma once
// Turns a Done response parser into the Response it describes, holding the fields once more
// against the ranges of function_table.hpp (the device's own answers through their records,
// device_answers.hpp). Anything that does not fit gives the empty response
// (type 20).

#include <array>
#include <cstdint>

#include "response.hpp"
#include "response_parser.hpp"

namespace quarn::protocol {

// The Response described by `parser`; the empty response unless the parser is Done and every
// field is in range. The parser is not changed.
Response decode(const ResponseParser& parser);

// 32 characters and a terminating NUL.
using Text = std::array<char, 33>;

// The text of a Text32 response: w0..w15 laid out as 32 characters, each word's high byte
// first, up to the first NUL; every byte after that, and byte 32, is NUL.
Text textOf(const Response& response);

} // namespace quarn::protocol
