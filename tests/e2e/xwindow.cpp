// Small X client for whole-program tests: waits for a top-level window by its title and asks it
// to close the way a window manager does (WM_DELETE_WINDOW).
//   xwindow wait  TITLE SECONDS   exit 0 once a window titled TITLE is mapped
//   xwindow close TITLE SECONDS   wait as above, then send it WM_DELETE_WINDOW
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Depth-first search under `root`. Each child counts if its name equals `title` and it is
// viewable. If a child does not count, its own subtree is searched before its next sibling. The
// result is the first match in that order, or 0 if nothing matches.
Window findByTitle(Display* display, Window root, const std::string& title) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A zero status means this window's children could not be listed, so this branch yields no
    // match.
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        // The null check covers a success that gives no name. `name` is freed only when one was
        // returned.
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            // Only `IsViewable` counts, so a window that is mapped under an unmapped parent is not
            // taken yet.
            if (title == name && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
            XFree(name);
        }
        // The window with the title may sit below the top level, so the search goes down until
        // something is found.
        if (found == 0) {
            found = findByTitle(display, children[i], title);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "wait") != 0 && std::strcmp(argv[1], "close") != 0)) {
        std::fprintf(stderr, "usage: xwindow wait|close TITLE SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xwindow: no X display\n");
        return 2;
    }
    const std::string title = argv[2];
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[3]));
    Window window = 0;
    // The search runs at least once, even with SECONDS 0. The deadline is checked only after a
    // miss, so a window found on the last pass still counts. Each miss waits 50 ms before the next
    // search.
    while ((window = findByTitle(display, DefaultRootWindow(display), title)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "xwindow: no window titled \"%s\"\n", title.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (std::strcmp(argv[1], "close") == 0) {
        // This is the ClientMessage form of WM_PROTOCOLS: format 32, `l[0]` the WM_DELETE_WINDOW
        // atom, `l[1]` the timestamp.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask, X delivers the event to the client that created `window`.
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    // Both modes print the window id in hex on success.
    std::printf("0x%lx\n", window);
    XCloseDisplay(display);
    return 0;
}
