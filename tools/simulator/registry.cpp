/*
 * Keeps a process-wide table from port name to a shared Line, which claimLine lends to one port at
 * a time until releaseLine clears its held flag.
 */
#include "registry.hpp"

#include <map>

namespace quarn::simulator {

namespace {

std::map<std::string, std::shared_ptr<Line>, std::less<>>& lines() {
    static std::map<std::string, std::shared_ptr<Line>, std::less<>> table;
    return table;
}

int nextHandle = 1000;

} // namespace

void attach(std::string_view name, Device& device) {
    // Detaching first nulls the old line's device, so a port still holding it fails rather than
    // talking to the new device.
    detach(name);
    auto line = std::make_shared<Line>();
    line->device = &device;
    line->handle = nextHandle++;
    lines().emplace(std::string(name), std::move(line));
}

void detach(std::string_view name) {
    const auto found = lines().find(name);
    if (found != lines().end()) {
        found->second->device = nullptr;
        lines().erase(found);
    }
}

std::shared_ptr<Line> claimLine(std::string_view name) {
    const auto found = lines().find(name);
    if (found == lines().end() || found->second->held) {
        return nullptr;
    }
    found->second->held = true;
    return found->second;
}

void releaseLine(Line& line) {
    line.held = false;
}

} // namespace quarn::simulator
