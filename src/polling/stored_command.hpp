#pragma once
// The Commands tab's command as data: a send button stores one request, and the Commands turn of
// the polling cycle (client slot 4) takes it. A command stored while another waits replaces it.

#include <cstdint>
#include <limits>

#include "polling/client.hpp"
#include "protocol/due.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::polling {

class StoredCommand final : public Client {
public:
    protocol::Request stored; // the command waiting to be taken; empty when none

    void store(const protocol::Request& request) { stored = request; }
    bool waiting() const { return !stored.isEmpty(); }
    // Hands over the stored command, if any, and forgets it.
    protocol::Request take() {
        const protocol::Request taken = stored;
        stored = protocol::Request::empty();
        return taken;
    }

    // The command leaves whenever the turn lets it send; answers are not looked at (the lamps
    // follow the event registers).
    protocol::Request tick(bool maySend, const protocol::Response&, const protocol::Request&,
                           std::int64_t) override {
        return maySend ? take() : protocol::Request::empty();
    }
    std::int64_t nextDue() const override { return protocol::neverDue; }
    // At once while a command is stored, else never.
    std::int64_t nextRequest() const override {
        return waiting() ? std::numeric_limits<std::int64_t>::min() : protocol::neverDue;
    }
};

} // namespace quarn::polling
