#pragma once
// The whole program in-process: the real main window over the simulated inverter, on a
// virtual clock, driven pass by pass. Helpers press the window's buttons and read what it shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "gui/shell/ondrix.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

namespace quarn::test {

using SimulatedPort = simulator::SimulatedUart<VirtualTime>;
using Program = gui::Ondrix<SimulatedPort, VirtualTime>;

class ProgramTest : public ::testing::Test {
protected:
    // Virtual time between two passes: shorter than one byte on the wire at 57600 baud, so that
    // the link keeps up with the line as the real program does.
    static constexpr std::int64_t passMicros = 100;
    static constexpr const char* portName = "SIM1";

    explicit ProgramTest(simulator::Config config = {})
        : device(config, VirtualTime::micros), attachment(portName, device) {}

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "program tests need an X display (xvfb-run)";
        window = std::make_unique<Program>(portName);
    }
    void TearDown() override { window.reset(); }

    // One pass of the polling cycle, every 0.1 ms of virtual time. Where the program would wait
    // for events until its next pass is due, the harness only handles those already there: the
    // clock is virtual anyway (idle_wait_test.cpp runs the program waking only when due).
    void pass() {
        if (!window->poll()) {
            Fl::check();
        }
        VirtualTime::advance(passMicros);
    }
    // Passes until `done` holds or `micros` of virtual time have gone by; true when it held.
    bool runUntil(const std::function<bool()>& done, std::int64_t micros) {
        for (std::int64_t t = 0; t <= micros; t += passMicros) {
            if (done()) {
                return true;
            }
            pass();
        }
        return done();
    }
    void runFor(std::int64_t micros) {
        for (std::int64_t t = 0; t < micros; t += passMicros) {
            pass();
        }
    }

    // The session (port, scheduler, cache) and the panel that shows it.
    polling::Session& connection() { return window->session; }
    gui::Connection& panel() { return *window->connection; }
    void press(Fl_Widget* button) { button->do_callback(); }
    void connect(const char* port = portName) {
        panel().portInput->value(port);
        press(panel().connectButton);
    }
    void disconnect() { press(panel().disconnectButton); }
    std::string status() { return panel().statusBox->label(); }
    std::string text(int i) { return connection().text(i); }
    bool identified() { return connection().scheduler.phase == polling::Phase::ClientTurns; }
    // Connects and waits (bounded) until the three texts have been read.
    bool connectAndIdentify() {
        connect();
        return runUntil([this] { return identified(); }, 2'000'000);
    }
    // Every cache entry and every editor of the device tab hold values.
    bool displayFull() { return allEntriesHoldValues() && window->deviceTabHoldsValues(); }
    bool allEntriesHoldValues() {
        for (const polling::CacheEntry& e : window->registerCache.entries) {
            if (!e.holdsValue()) {
                return false;
            }
        }
        return true;
    }
    // What a read-out shows, as text (empty when blank).
    static std::string shown(const gui::Value& value) { return value.text(); }
    static std::string unitOf(const gui::Value& value) {
        return value.unit() != nullptr ? value.unit() : "";
    }

    simulator::Device device;
    simulator::Attachment attachment;
    std::unique_ptr<Program> window;
};

} // namespace quarn::test
