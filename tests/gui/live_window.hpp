#pragma once
// The real main window on a virtual clock, with helpers that hand responses to register cache
// entries the way the cache itself does, and read what the read-outs show.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

#include "gui/shell/ondrix.hpp"
#include "platform/uart.hpp"
#include "support/virtual_time.hpp"

namespace quarn::test {

using LiveWindow = gui::Ondrix<platform::Uart, VirtualTime>;

inline protocol::Response response(protocol::ResponseType type,
                                   std::initializer_list<std::uint16_t> words = {}) {
    protocol::Response r;
    r.type = static_cast<std::uint8_t>(type);
    std::size_t i = 0;
    for (std::uint16_t w : words) {
        r.words[i++] = w;
    }
    return r;
}
inline protocol::Response value16(std::uint16_t w) {
    return response(protocol::ResponseType::Value16, {w});
}
inline protocol::Response value32(std::uint32_t v) {
    return response(protocol::ResponseType::Value32,
                    {static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v)});
}

// What a read-out shows: its text, and its unit ("" when none).
struct Shown {
    std::string text;
    std::string unit;
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& s) {
        return out << '"' << s.text << "\" unit \"" << s.unit << '"';
    }
};

inline Shown shownBy(const gui::Value& value) {
    const bool fieldShown = value.textBox->visible() && value.colourBox->visible();
    EXPECT_EQ(fieldShown, value.text()[0] != '\0') << "field visibility follows the text";
    return {value.text(), value.unit() ? value.unit() : ""};
}

class LiveWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (xvfb-run)";
        window = std::make_unique<LiveWindow>("COM1");
        window->longestWait = 0; // the clock is virtual: no real waiting
    }

    // The cache's own path for an answer (or, with the empty response, a failure).
    void answer(std::size_t entry, const protocol::Response& r) {
        polling::RegisterCache& cache = window->registerCache;
        cache.tick(false, r, cache[entry].request, VirtualTime::micros);
    }
    Shown values(gui::Values::Readout readout) const {
        return shownBy(*window->values->readouts[readout]);
    }
    Shown statics(gui::Static::Readout readout) const {
        return shownBy(*window->statics->readouts[readout]);
    }

    std::unique_ptr<LiveWindow> window;
};

} // namespace quarn::test
