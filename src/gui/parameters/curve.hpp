#pragma once
// A characteristic curve: N points in N registers, shown as one captioned row of N spinners
// that share one range, one pair of converters, one unit text and one send button. Each point
// is its own RegisterEditor with its own read and write index; the arrow writes every edited
// point, and an inner round robin lets the row put forward at most one request per pass.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "gui/parameters/register_editor.hpp"
#include "gui/parameters/round_robin.hpp"
#include "gui/parameters/send_button.hpp"
#include "protocol/due.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

template <std::uint64_t N>
class Curve : public Fl_Group {
public:
    using Indices = std::array<std::uint8_t, N>;

    // The arrow: sends every point, 0 to N - 1; points not edited stay as they are.
    struct SendCallback {
        Curve* curve;
        void operator()() const {
            for (const auto& editor : curve->editors) {
                editor->send();
            }
        }
    };

    SendCallback sendCallback;
    std::array<std::unique_ptr<RegisterEditor>, N> editors; // in point order
    std::unique_ptr<SendButton<SendCallback>> sendButton;
    Fl_Box* labelBox = nullptr; // one cell wide; the caption runs on past its edge
    std::uint64_t next = 0;     // the point that gets the first chance to send

    // Cells of m = (w - buttonWidth - N) / N pixels, one pixel apart, the send button after the
    // last. Unit and caption are literals, not copied.
    Curve(int x, int y, int w, int h, std::uint8_t inputType, double minimum, double maximum,
          double step, const Indices& readIndices, const Indices& writeIndices,
          const ToRegister& toRegister, const FromRegister& fromRegister, int buttonWidth,
          const char* unit, const char* caption)
        : Fl_Group(x, y, w, h), sendCallback{this} {
        const int n = static_cast<int>(N);
        const int m = (w - buttonWidth - n) / n;
        const int top = h * 3 / 10;
        const int bottom = h * 7 / 10;
        labelBox = new Fl_Box(x, y, m, top, caption);
        labelBox->labelsize(12);
        labelBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        for (std::size_t i = 0; i < N; ++i) {
            editors[i] = std::make_unique<RegisterEditor>(
                x + 1 + static_cast<int>(i) * (m + 1), y + top, m, bottom, inputType, minimum,
                maximum, step, readIndices[i], writeIndices[i], toRegister, fromRegister);
        }
        sendButton = std::make_unique<SendButton<SendCallback>>(
            x + 1 + n * (m + 1), y + top, buttonWidth, bottom, sendCallback, unit);
        end();
    }

    // The editors (with their spinners) and the send button go first; the group deletes the rest.
    ~Curve() override {
        for (auto& editor : editors) {
            editor.reset();
        }
        sendButton.reset();
    }

    // One request at most, from the first point at or after `next` that has one. The arrow is
    // shown only while every point is Ready and at least one has been edited.
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now) {
        const protocol::Request result =
            tickRoundRobin(N, next, maySend, [&](std::uint64_t i, bool pointMaySend) {
                return editors[i]->tick(pointMaySend, response, answered, now);
            });
        bool allReady = true;
        bool anyEdited = false;
        for (const auto& editor : editors) {
            allReady = allReady && editor->state == RegisterEditor::Ready;
            anyEdited = anyEdited || editor->edited();
        }
        sendButton->update(allReady && anyEdited);
        return result;
    }

    // The earliest of the points' moments (RegisterEditor::nextDue, nextRequest).
    std::int64_t nextDue() const {
        std::int64_t due = protocol::neverDue;
        for (const auto& editor : editors) {
            due = std::min(due, editor->nextDue());
        }
        return due;
    }
    std::int64_t nextRequest() const {
        std::int64_t due = protocol::neverDue;
        for (const auto& editor : editors) {
            due = std::min(due, editor->nextRequest());
        }
        return due;
    }

    void enable() {
        for (const auto& editor : editors) {
            editor->enable();
        }
    }
    void disable() {
        for (const auto& editor : editors) {
            editor->disable();
        }
        sendButton->update(false);
    }
};

// The rows the panels use, built once in curve.cpp.
extern template class Curve<3>;
extern template class Curve<5>;
extern template class Curve<8>;
extern template class Curve<10>;

} // namespace quarn::gui
