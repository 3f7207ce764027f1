#pragma once
// Holds a complete answer against the request it answers. The parser takes any well-formed
// answer; only the link knows what it asked, so it asks here once the parser is Done. An answer
// fits when it carries the request's function code (or that code with bit 7 set, an exception)
// and echoes what the function table says it must: a write acknowledgement the register address
// and quantity written, a read answer a byte count of twice the quantity asked.

#include "request.hpp"
#include "response_parser.hpp"

namespace quarn::protocol {

// False also for an empty request and a parser that is not Done.
bool answerFits(const Request& asked, const ResponseParser& answer);

} // namespace quarn::protocol
