#pragma once
// The "Battery" tab: DC voltage and power limits, operating mode, filter and error settings of
// a battery inverter, and the curves of its external 10 V input (Ext10V) and of its voltage
// correction (UsolCor_KL). Client slot 1 of the scheduler.

#include <array>
#include <cstdint>

#include <FL/Fl_Group.H>

#include "gui/parameters/converters.hpp"
#include "gui/parameters/curve.hpp"
#include "gui/parameters/parameter_panel.hpp"
#include "gui/parameters/write_single.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

class Battery : public Fl_Group {
public:
    using FromRegisterDeci = converters::FromRegisterDeci;
    using ToRegisterDeci = converters::ToRegisterDeci;
    using FromRegister256 = converters::FromRegisterWhole;
    using ToRegister256 = converters::ToRegisterWhole;
    using FromRegister3x = converters::FromRegister3x;
    using ToRegister3x = converters::ToRegister3x;
    using FromUsolBatFilt = converters::FromUsolBatFilt;
    using ToUsolBatFilt = converters::ToUsolBatFilt;
    using FromUsolCorKl = converters::FromUsolCorKl;
    using ToUsolCorKl = converters::ToUsolCorKl;

    static constexpr std::size_t singleCount = 13;
    static constexpr std::size_t elementCount = 18;

    std::array<WriteSingle*, singleCount> singles{};       // elements 0 to 12
    Curve<3>* ext10vRed = nullptr;                         // 13
    Curve<3>* ext10vCv = nullptr;                          // 14
    Curve<10>* usolCorX = nullptr;                         // 15: X 0…9
    Curve<5>* usolCorYLow = nullptr;                       // 16: Y 0…4
    Curve<5>* usolCorYHigh = nullptr;                      // 17: Y 5…9
    std::array<ParameterElement, elementCount> elements{}; // all 18 in element order
    std::uint64_t next = 0;

    Battery(int x, int y, int w, int h);
    ~Battery() override = default;

    // Client slot 1: the round robin over the 18 elements.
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
