#pragma once
// Where a new window goes on the screens: beside the main window where it fits, shrunk to the
// room beside it down to the window's minimum size where it does not, otherwise where it covers
// the least of the main window and never the parts that must stay in sight (the connection
// panel, the logging buttons); a remembered place wins when it is on a screen.
// Plain rectangles in screen pixels, so the rule is tested without a display.

#include <optional>
#include <span>

namespace quarn::polling {

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The window manager's frame around a window's client area, in the units of the rectangles: the
// title bar above, borders on the other sides. All zero without a window manager.
struct Frame {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// The frame counted, in pixels at zoom 1, while the window manager has not yet shown its own
// (before a window is first shown): a title bar and thin borders.
inline constexpr Frame assumedFrame{5, 25, 5, 5};

// The frame that a window's decorated size (the client area with the frame) tells: the sides
// share the extra width evenly, the bottom border is as thick as a side border but at least the
// assumed one (a window manager with hairline sides often has a handle at the bottom), the rest
// of the extra height is the title bar. Never negative; all zero for an undecorated window.
Frame frameOfDecorated(int w, int h, int decoratedW, int decoratedH);

// The space left between the main window and a window placed beside it, pixels.
inline constexpr int placementGap = 8;

// The overlap of two rectangles in square pixels (0 when they do not meet).
long overlapArea(const Rect& a, const Rect& b);

// True when the window's title corner (the middle of its top-left 40 × 40 pixels) lies on one
// of the work areas, so that the user can reach and drag it.
bool cornerOnScreen(std::span<const Rect> workAreas, const Rect& window);

// A window's width and height.
struct Size {
    int w = 0;
    int h = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The place and size of a new window that would like to be `wanted` and is still of use down to
// `minimum`. `workAreas` are the screens' work areas, `main` the main window, `keepClear` the
// parts of it that must stay in sight (the connection panel, the logging buttons).
// `remembered` is the window's place from the last run: it wins when its corner is on a screen.
// Otherwise, in this order:
// - beside the main window at the wanted size: right of, left of, below or above it where it
//   fits whole on the main window's screen (slid along the main window's side to stay on it);
// - at the wanted size on another screen;
// - beside the main window on its screen, shrunk to the free room (no smaller than `minimum`):
//   the side that leaves the largest window;
// - on another screen, shrunk to it (no smaller than `minimum`);
// - covering the main window, at a place inside a work area that covers none of `keepClear`
//   (or, where every place covers some, the least of it), as large as it can be there between
//   `minimum` and the wanted size, and then covering the least of `main`.
// A window is never larger than the work area it is placed on. With no work area the main
// window's place is returned with the wanted size.
Rect placeWindow(std::span<const Rect> workAreas, const Rect& main, std::span<const Rect> keepClear,
                 Size wanted, Size minimum, const std::optional<Rect>& remembered);

// The window moved onto `area` as far as it fits: a window larger than the area keeps its top-left
// corner on the area, so that its title bar and first controls stay reachable.
Rect keptInside(const Rect& area, const Rect& window);
// The same for a window with a frame: the client area is moved so that it and its frame lie on
// the area as far as they fit; one larger than the area keeps its title bar (the frame's top
// left corner) on the area.
Rect keptInside(const Rect& area, const Frame& frame, const Rect& window);

// The zoom to start with: `wanted` (the technician's own zoom, a factor on the system's scale)
// when a window of w × h units fits the work area of areaW × areaH pixels at it, otherwise the
// largest of `steps` (rising) below `wanted` at which it fits, and the smallest step when none
// does.
float fittingZoom(std::span<const float> steps, float wanted, float systemScale, int areaW,
                  int areaH, int w, int h);

} // namespace quarn::polling
