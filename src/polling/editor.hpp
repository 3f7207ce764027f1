#pragma once
// One editor of a device register as data: it reads its register when enabled, holds the device
// value, takes the user's entry, writes it on send, holds the write's outcome (2 s when
// acknowledged, 5 s otherwise) and then reads the register again, so that what it holds ends up
// being what the device really holds. A widget paints it and forwards the user's entry and send.
//
// It takes part in the polling cycle only through tick: a request it builds waits in `outgoing`
// until a pass lets it send, and the answer is recognised by comparing the answered request
// with `lastSent`.

#include <cstdint>

#include "inverter/converters.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::polling {

// What the user sees of an editor; the widget paints each in its own colour.
enum class EditorShows : std::uint8_t {
    Idle = 0,         // the device value as read, unchanged
    Edited = 1,       // entered away from the device value, not yet sent
    Sent = 2,         // write under way
    Acknowledged = 3, // write acknowledged; read back when its time is up
    Failed = 4,       // write refused or unanswered; read back when its time is up
    ReadBack = 5,     // the value read again after a write's outcome, unchanged since
};
inline constexpr std::size_t editorShowsCount = 6;

class Editor {
public:
    enum State : std::uint8_t {
        ReadDue = 0,  // a read is to be put forward at the next chance
        Reading = 1,  // read put forward (or waiting to leave), answer awaited
        Ready = 2,    // device value held; the user may enter a value and send it
        Writing = 3,  // write put forward (or waiting to leave), answer awaited
        Feedback = 4, // write outcome held until `deadline`
        Disabled = 5, // removed: ignores every answer
    };
    // How long the outcome of a write stays on show before the register is read back, in µs.
    static constexpr std::int64_t acknowledgedMicros = 2000000;
    static constexpr std::int64_t failedMicros = 5000000;

    ToRegister toRegister;
    FromRegister fromRegister;
    std::uint8_t readIndex;
    std::uint8_t writeIndex;
    double minimum; // the range and step grid of an entry; a device value may lie outside
    double maximum;
    double step;
    State state = Disabled;
    EditorShows shows = EditorShows::Idle;
    bool visible = false;           // a value has been read since the editor was last disabled
    protocol::Request outgoing;     // waits for a pass that lets it send
    protocol::Request lastSent;     // the answer to this one is ours
    double deviceValue = 0;         // last value read or sent, in display units
    std::uint16_t deviceWord = 0;   // the register word behind deviceValue
    std::int64_t deadline = 0;      // end of the write feedback, µs
    double entered = 0;             // the user's entry on the step grid; deviceValue if none
    std::uint32_t valueChanges = 0; // counts the times the editor itself replaced `entered`

    Editor(double minimum, double maximum, double step, std::uint8_t readIndex,
           std::uint8_t writeIndex, ToRegister toRegister, FromRegister fromRegister);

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

    // The user's entry (already on the step grid). Only a Ready editor takes it; in every other
    // state it is refused and `entered` goes back to the device value. True when taken.
    bool enter(double value);
    // Turns an edited entry into a write; does nothing when the entry is not edited.
    void send();
    // Drops an entry not yet sent: back to the device value and its colour. Counts as a
    // replacement of the entry (valueChanges) so that the widget shows the device value again,
    // also when the user's text had not reached the editor yet.
    void cancelEntry();

    // Reads the register again at the next chance. An editor not visible stays so until the
    // value has come; a visible one goes on showing its value until the new one replaces it.
    void enable();
    // Removes the editor at once, whatever it was doing. A request not yet put forward is
    // dropped and a late answer is ignored: nothing of a removed tab reaches the device any more.
    void disable();

    // The entry stands more than half a step away from the device value.
    bool edited() const;
    // Holds a value read from the device (Ready, or writing one since).
    bool holdsValue() const { return state == Ready || state == Writing || state == Feedback; }

private:
    bool readingBack = false; // the read under way follows a write's outcome
    protocol::Request readRequest() const;
    void holdDeviceValue(double value);
};

// `value` entered and sent, as the user does with the editor's entry and send: brought onto the
// step grid; written only by a Ready editor and only when it stands more than half a step from
// the device value. True when a write is now under way.
bool requestWrite(Editor& editor, double value);

} // namespace quarn::polling
