// The line (line.hpp).

#include "session/line.hpp"

#include <utility>

namespace quarn::polling {

// The scheduler is built on the opener's port, so `ports` must be set up first; its declaration
// before the scheduler gives that order.
Line::Line(std::unique_ptr<platform::PortOpener> opener, std::function<void()> portClosed,
           std::uint64_t clientCount)
    : ports(std::move(opener)), scheduler(&ports->port(), std::move(portClosed), clientCount) {
    // The scheduler and its link both write into lineLog, whose address stays fixed because a Line
    // cannot be copied.
    scheduler.line = &lineLog;
    scheduler.link.observer = &lineLog;
}

Line::~Line() {
    port().close();
}

void Line::open(std::string_view portName) {
    ports->open(portName, deviceLine);
}

void Line::close() {
    port().close();
    port().error = platform::noPortError;
}

} // namespace quarn::polling
