#pragma once
// The polling clients of the main window, in slot order, until each model is a
// polling::Client of its own: thin adapters over the register cache and the panels.
//   0 register cache   polling/register_cache.hpp
//   1 Battery panel    gui/parameters/device_panel.hpp over polling/device_parameters.hpp
//   2 Solar panel      the same (its send button follows its editor first)
//   3 Wind panel       the same
//   4 Commands panel   gui/parameters/commands.hpp (takeRequest)
// The device panels are ticked in every pass, present or not: their editors see every answer.
// A removed panel's editors are disabled and put nothing forward.

#include <array>
#include <cstdint>

#include "polling/client.hpp"
#include "protocol/due.hpp"

namespace quarn::gui {

// Anything with the client's three members under their own names.
template <class Ticked>
class ClientOf final : public polling::Client {
public:
    Ticked* ticked = nullptr;
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now) override {
        return ticked->tick(maySend, response, answered, now);
    }
    std::int64_t nextDue() const override { return ticked->nextDue(); }
    std::int64_t nextRequest() const override { return ticked->nextRequest(); }
};

// The Commands panel: its one stored command goes out in its turn.
template <class Commands>
class CommandsClient final : public polling::Client {
public:
    Commands* commands = nullptr;
    protocol::Request tick(bool maySend, const protocol::Response&, const protocol::Request&,
                           std::int64_t) override {
        return maySend ? commands->takeRequest() : protocol::Request::empty();
    }
    std::int64_t nextDue() const override { return protocol::neverDue; }
    std::int64_t nextRequest() const override { return commands->nextRequest(); }
};

} // namespace quarn::gui
