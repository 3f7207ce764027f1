// A thread timer: SetTimer without a window posts WM_TIMER to the thread's queue with the
// timer procedure in its lParam, and DispatchMessage calls that procedure from whichever loop
// takes the message: the modal loop of GetSaveFileNameW / GetOpenFileNameW, a message box's, or
// FLTK's own (which on Windows keeps its timeouts in a list of its own that only Fl::wait looks
// at, so the dialog's loop never calls them). Windows holds a timer to at least 10 ms
// (USER_TIMER_MINIMUM), so while a dialog is open the passes come in bursts at that rate.
#include "modal_wake.hpp"

#include <algorithm>
#include <cmath>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quarn::platform {

namespace {

// Thread timers carry no data: the one wake that is armed.
ModalWake* armedWake = nullptr;

} // namespace

struct ModalWakeAccess {
    static void CALLBACK timerFired(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id); // one shot
        ModalWake* wake = armedWake;
        if (wake == nullptr || wake->source_ != id) {
            return;
        }
        wake->source_ = 0;
        armedWake = nullptr;
        ModalWake::fire(wake);
    }
};

void ModalWake::start(Handler handler, void* data) {
    handler_ = handler;
    data_ = data;
}

void ModalWake::arm(double seconds) {
    if (handler_ == nullptr) {
        return;
    }
    if (source_ != 0) {
        KillTimer(nullptr, source_);
        source_ = 0;
    }
    const auto ms = static_cast<UINT>(std::clamp(std::ceil(seconds * 1000.0), 1.0, 60000.0));
    source_ = SetTimer(nullptr, 0, ms, ModalWakeAccess::timerFired);
    armedWake = source_ != 0 ? this : nullptr;
}

void ModalWake::stop() {
    if (source_ != 0) {
        KillTimer(nullptr, source_);
    }
    if (armedWake == this) {
        armedWake = nullptr;
    }
    source_ = 0;
    handler_ = nullptr;
    data_ = nullptr;
}

void ModalWake::fire(ModalWake* wake) {
    if (wake->handler_ != nullptr) {
        wake->handler_(wake->data_);
    }
}

} // namespace quarn::platform
