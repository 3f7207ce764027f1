#pragma once
// The editing core for one device register: a spinner in a coloured box. It reads its register
// when enabled, shows the value green, turns blue when the user edits it, writes it on send
// (orange), shows the outcome (yellow 2 s when acknowledged, red 5 s otherwise) and then reads
// the register again, so that the spinner ends up showing what the device really holds.
//
// It takes part in the polling cycle only through tick: a request it builds waits in `outgoing`
// until a pass lets it send, and the answer is recognised by comparing the answered request
// with `lastSent`. Nothing is ever sent from inside an FLTK callback.

#include <cstdint>
#include <memory>

#include <FL/Enumerations.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Spinner.H>

#include "gui/parameters/converters.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

// The colour of the box behind the spinner tells the user where the value stands.
enum EditorColour : std::uint8_t {
    Green,  // the device value, unchanged
    Blue,   // edited away from the device value, not yet sent
    Orange, // write under way
    Yellow, // write acknowledged
    Red,    // write failed
    editorColourCount
};
// FLTK colour values: red, green and blue bytes, then a zero byte.
inline constexpr Fl_Color editorColours[editorColourCount] = {
    0x00B30000, // green
    0x3377FF00, // blue
    0xFF800000, // orange
    0xFFEE0000, // yellow
    0xE6002600, // red
};

class RegisterEditor {
public:
    enum State : std::uint8_t {
        ReadDue = 0,  // a read is to be put forward at the next chance
        Reading = 1,  // read put forward (or waiting to leave), answer awaited
        Ready = 2,    // device value shown; the user may edit and send
        Writing = 3,  // write put forward (or waiting to leave), answer awaited
        Feedback = 4, // write outcome shown until `deadline`
        Disabled = 5, // hidden, ignores every answer
    };
    // How long the outcome of a write stays on show before the register is read back, in µs.
    static constexpr std::int64_t acknowledgedMicros = 2000000;
    static constexpr std::int64_t failedMicros = 5000000;

    ToRegister toRegister;
    FromRegister fromRegister;
    std::uint8_t readIndex;
    std::uint8_t writeIndex;
    State state = Disabled;
    std::unique_ptr<Fl_Spinner> spinner; // a child of the owning group, deleted with the editor
    Fl_Box* colourBox = nullptr;         // a child of the owning group, deleted by it
    protocol::Request outgoing;          // waits for a pass that lets it send
    protocol::Request lastSent;          // the answer to this one is ours
    double deviceValue = 0;              // last value read or sent, in display units
    std::uint16_t deviceWord = 0;        // the register word behind deviceValue
    std::int64_t deadline = 0;           // end of the write feedback, µs

    // Creates the colour box at (x, y, w, h) and the spinner 5 pixels inside it as children of
    // the current group. inputType 1 is floating point: the spinner shows as many decimals as
    // the step has. Starts Disabled and hidden.
    RegisterEditor(int x, int y, int w, int h, std::uint8_t inputType, double minimum,
                   double maximum, double step, std::uint8_t readIndex, std::uint8_t writeIndex,
                   ToRegister toRegister, FromRegister fromRegister);
    RegisterEditor(const RegisterEditor&) = delete;
    RegisterEditor& operator=(const RegisterEditor&) = delete;
    ~RegisterEditor();

    // The editor's share of the client tick: handles this pass's answer if it is ours, moves the
    // state on, and, when maySend, hands over the request waiting in `outgoing` (empty if none).
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now);

    // The first moment at which a tick moves on without an answer: the end of the write
    // feedback; never in every other state.
    std::int64_t nextDue() const;
    // The first moment at which a tick with maySend puts a request forward: at once while a
    // read is due or a request waits in `outgoing`; else never.
    std::int64_t nextRequest() const;

    // Turns an edited spinner value into a write; does nothing when the value is not edited.
    void send();

    // Reads the register again at the next chance. A hidden editor stays hidden until the value
    // has come; a visible one goes on showing its value until the new one replaces it.
    void enable() { state = ReadDue; }
    // Hides the editor at once, whatever it was doing. A request not yet put forward is dropped
    // and a late answer is ignored: nothing of a removed tab reaches the device any more.
    void disable();

    // The spinner stands more than half a step away from the device value.
    bool edited() const;

private:
    protocol::Request readRequest() const;
    void paint(EditorColour colour);
    void showDeviceValue(double value);
    static void spinnerChanged(Fl_Widget*, void* data);
};

} // namespace quarn::gui
