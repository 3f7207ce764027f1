// GLib's timeout on the default main context: the GTK file dialog runs
// gtk_main_iteration(), which sleeps until one of GLib's sources is due and does not look at
// FLTK's timeouts or at the serial port's descriptor. GLib is reached through the dynamic
// loader, as FLTK itself reaches GTK: the program does not link it, and where it is missing
// there is no GTK dialog to serve either (FLTK then shows its own chooser, whose loop serves
// FLTK's timeouts).
#include "modal_wake.hpp"

#include <algorithm>
#include <cmath>

#include <dlfcn.h>

namespace quarn::platform {

struct ModalWakeAccess {
    static int sourceFired(void* data) {
        auto* wake = static_cast<ModalWake*>(data);
        wake->source_ = 0; // a one-shot source: returning 0 removes it
        ModalWake::fire(wake);
        return 0;
    }
};

namespace {

using TimeoutAdd = unsigned (*)(unsigned interval, int (*function)(void*), void* data);
using SourceRemove = int (*)(unsigned id);

struct Glib {
    TimeoutAdd timeoutAdd = nullptr;
    SourceRemove sourceRemove = nullptr;
};

const Glib& glib() {
    static const Glib functions = [] {
        Glib g;
        void* library = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) {
            library = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_GLOBAL);
        }
        if (library != nullptr) {
            g.timeoutAdd = reinterpret_cast<TimeoutAdd>(dlsym(library, "g_timeout_add"));
            g.sourceRemove = reinterpret_cast<SourceRemove>(dlsym(library, "g_source_remove"));
        }
        if (g.timeoutAdd == nullptr || g.sourceRemove == nullptr) {
            g = {};
        }
        return g;
    }();
    return functions;
}

} // namespace

void ModalWake::start(Handler handler, void* data) {
    handler_ = handler;
    data_ = data;
}

void ModalWake::arm(double seconds) {
    const Glib& g = glib();
    if (handler_ == nullptr || g.timeoutAdd == nullptr) {
        return;
    }
    if (source_ != 0) {
        g.sourceRemove(static_cast<unsigned>(source_));
        source_ = 0;
    }
    const auto ms = static_cast<unsigned>(std::clamp(std::ceil(seconds * 1000.0), 0.0, 60000.0));
    source_ = g.timeoutAdd(ms, ModalWakeAccess::sourceFired, this);
}

void ModalWake::stop() {
    if (source_ != 0 && glib().sourceRemove != nullptr) {
        glib().sourceRemove(static_cast<unsigned>(source_));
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
