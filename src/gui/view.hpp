#pragma once
// One extra window of the program (the line, the trends, the parameter set): it sees every
// polling pass and tells when it next has something to do. The shell lists the views in one
// table (gui/shell/views.hpp) and loops over it for the pass, the wake time, the places, the
// settings and the deletion. No view reads a clock of its own: its times come with the pass.

#include <cstdint>

#include <FL/Fl_Window.H>

#include "polling/pass.hpp"

namespace quarn::gui {

class View {
public:
    virtual ~View() = default;
    // Once per polling pass, after the clients.
    virtual void pass(const polling::Pass& pass) = 0;
    // The first moment (monotonic µs) at which a pass has something to do for the view (a
    // redraw, a step of its work); never (protocol::neverDue) when nothing waits.
    virtual std::int64_t nextDue() = 0;
    virtual Fl_Window& window() = 0;
};

} // namespace quarn::gui
