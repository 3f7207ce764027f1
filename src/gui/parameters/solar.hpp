#pragma once
// The "Solar" tab: the tracking concept of a solar inverter, one of the values 0, 1 and 2.
// Client slot 2 of the scheduler.

#include <array>
#include <cstdint>

#include <FL/Fl_Group.H>

#include "gui/parameters/converters.hpp"
#include "gui/parameters/parameter_panel.hpp"
#include "gui/parameters/write_single.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

class Solar : public Fl_Group {
public:
    using FromRegistersSbioOff = converters::FromRegisterWhole;
    using ToRegisterSbioOff = converters::ToRegisterWhole;

    WriteSingle* trackingConcept = nullptr;
    std::array<ParameterElement, 1> elements{};
    std::uint64_t next = 0; // stays 0 with one element

    // The element sits at a fixed place, that of the first element of the other device tabs.
    Solar(int x, int y, int w, int h);
    ~Solar() override = default;

    // Client slot 2: the element's send button follows its editor, then the editor ticks.
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now) {
        return tickElements(elements, next, maySend, response, answered, now);
    }
    std::int64_t nextDue() const { return elementsNextDue(elements); }
    std::int64_t nextRequest() const { return elementsNextRequest(elements); }
    void enableElements() { gui::enableElements(elements); }
    void disableElements() { gui::disableElements(elements); }
};

} // namespace quarn::gui
