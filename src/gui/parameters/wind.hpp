#pragma once
// The "Wind" tab: DC start and upper voltage, a filter time and the power limit of a wind
// inverter, and its 16-point wind curve, power values (X) paired with voltages (Y), in four
// rows of eight. Client slot 3 of the scheduler.

#include <array>
#include <cstdint>

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "gui/parameters/converters.hpp"
#include "gui/parameters/curve.hpp"
#include "gui/parameters/parameter_panel.hpp"
#include "gui/parameters/write_single.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

class Wind : public Fl_Group {
public:
    using FromRegisterDeci = converters::FromRegisterDeci;
    using ToRegisterDeci = converters::ToRegisterDeci;
    using FromWindUSol = converters::FromWindUSol;
    using ToWindUSol = converters::ToWindUSol;
    using FromRegisterOne = converters::FromRegisterWhole;
    using ToRegisterOne = converters::ToRegisterWhole;

    static constexpr std::size_t singleCount = 4;
    static constexpr std::size_t curveCount = 4;
    static constexpr std::size_t elementCount = singleCount + curveCount;

    std::array<WriteSingle*, singleCount> singles{}; // elements 0 to 3
    Fl_Box* curveCaption = nullptr;                  // "WIND_CURVE"
    std::array<Curve<8>*, curveCount> curves{};      // elements 4 to 7
    std::array<ParameterElement, elementCount> elements{};
    std::uint64_t next = 0;

    Wind(int x, int y, int w, int h);
    ~Wind() override = default;

    // Client slot 3: the round robin over the 8 elements.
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
