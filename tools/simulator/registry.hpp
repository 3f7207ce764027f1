#pragma once
// Port names under which simulated devices can be found by SimulatedUart::open, as a serial
// port name finds a cable with a device at its end. A test attaches a device under a name such
// as "SIM1"; the device stays owned by the test.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "device.hpp"

namespace quarn::simulator {

// One named line. `device` is null once the device has been detached; a port still open on it
// then fails like a port whose cable was pulled.
struct Line {
    Device* device = nullptr;
    bool held = false; // a port has it open; lines are exclusive like serial ports
    int handle = 0;    // what the port shows as its handle
};

// Puts `device` on the line `name`, replacing a device attached there before.
void attach(std::string_view name, Device& device);
void detach(std::string_view name);

// The line `name` for a port that opens it: null when no device is attached or another port
// holds it. release gives it back.
std::shared_ptr<Line> claimLine(std::string_view name);
void releaseLine(Line& line);

// Attaches for the lifetime of the object.
class Attachment {
public:
    Attachment(std::string_view name, Device& device) : name_(name) { attach(name_, device); }
    ~Attachment() { detach(name_); }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

private:
    std::string name_;
};

} // namespace quarn::simulator
