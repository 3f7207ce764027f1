#pragma once
// One client of the scheduler: it sees every pass's answer (whether it asked or not) and, in its
// turn, may put one request forward. The register cache, the device parameters and the stored
// commands are clients; the session gives them their turns in slot order.

#include <cstdint>

#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::polling {

class Client {
public:
    virtual ~Client() = default;

    // The pass at `now` (monotonic, µs): `response` answers `answered` (empty when nothing was
    // answered in this pass, or the exchange failed). When `maySend`, the client may return one
    // request to send; otherwise, and when it has nothing to send, the empty request.
    virtual protocol::Request tick(bool maySend, const protocol::Response& response,
                                   const protocol::Request& answered, std::int64_t now) = 0;
    // The first moment at which a tick moves on without an answer (an expiry, the end of a
    // shown outcome); never (protocol::neverDue) when nothing waits.
    virtual std::int64_t nextDue() const = 0;
    // The first moment at which a tick with maySend puts a request forward; never when the
    // client will not ask again by itself.
    virtual std::int64_t nextRequest() const = 0;
};

} // namespace quarn::polling
