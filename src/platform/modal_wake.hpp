#pragma once
// A wake-up served by an event loop that is not the program's: while a native dialog is open,
// the dialog's own loop runs (GTK's main loop on Linux, the dialog's modal message loop on
// Windows), and FLTK's timeouts and watched descriptors are looked at only when that loop
// happens to hand control back to FLTK. ModalWake asks the foreign loop itself to call a
// handler: a GLib timeout on the default main context (posix, when GLib is in the process or
// can be loaded; the GTK file dialog iterates that context), a thread timer (SetTimer without
// a window, whose WM_TIMER every message loop of the thread dispatches) on Windows.
// modal_wake_posix.cpp and modal_wake_win32.cpp implement this header; the build picks one.
//
// The handler runs on the program's one thread, from inside the foreign loop; it may also be
// called from FLTK's own loop (Windows dispatches thread timers there too), so it must be
// safe to call at any moment at which FLTK could call a timeout.

#include <cstdint>

namespace quarn::platform {

class ModalWake {
public:
    using Handler = void (*)(void* data);

    ModalWake() = default;
    ModalWake(const ModalWake&) = delete;
    ModalWake& operator=(const ModalWake&) = delete;
    ~ModalWake() { stop(); }

    // From now on arm() may call `handler` with `data`.
    void start(Handler handler, void* data);
    // `handler` is called once, `seconds` from now (at the foreign loop's resolution); an
    // earlier arm() that has not fired is replaced.
    void arm(double seconds);
    // No more calls.
    void stop();

private:
    Handler handler_ = nullptr;
    void* data_ = nullptr;
    std::uintptr_t source_ = 0; // the armed GLib source or Windows timer; 0 none

    static void fire(ModalWake* wake);
    friend struct ModalWakeAccess;
};

} // namespace quarn::platform
