/*
 * Tests for the window-placement helpers: placeWindow picks a place for a new window from the work
 * areas, the main window, the regions it must leave uncovered, its own and least sizes and an
 * optional remembered place. fittingZoom picks a starting zoom step, keptInside moves a window
 * back onto a work area with or without its frame, and frameOfDecorated derives the frame from a
 * decorated size. The helpers below build the main window and its two kept regions, so every case
 * shares one layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gui/shell/placement.hpp"

using namespace quarn::polling;

namespace {

// The main window as the program makes it: 700 × 800, the connection panel in its top 140
// pixels, the logging buttons 715 to 760 from its top.
Rect mainAt(int x, int y) {
    // Always 700 × 800 at the given corner, so every kept region is fixed relative to it.
    return {x, y, 700, 800};
}
Rect topOf(const Rect& main) {
    // The connection panel strip: the main window's full width, its top 140 units.
    return {main.x, main.y, main.w, 140};
}
Rect loggingOf(const Rect& main) {
    // The logging buttons: from 715 below the main window's top to 760, full width.
    return {main.x, main.y + 715, main.w, 45};
}
std::vector<Rect> keepOf(const Rect& main) {
    // placeWindow is given these two regions as the parts of the main window a new window must not
    // cover; covering the rest of it is allowed when there is no room beside.
    return {topOf(main), loggingOf(main)};
}

// The extra windows' sizes as made and their least sizes.
constexpr Size lineSize{1200, 560};
// placeWindow may shrink a window's width and height down to these least sizes; the parameter set
// window's least width equals its own, so it can only lose height.
constexpr Size lineLeast{570, 300};
constexpr Size trendSize{900, 620};
constexpr Size trendLeast{400, 300};
constexpr Size parameterSetSize{720, 600};
constexpr Size parameterSetLeast{720, 400};

// One placement case; screens are work areas, and a missing least size means the window may not
// shrink.
struct PlaceCase {
    const char* name;
    std::vector<Rect> screens;
    Rect main;
    int w;
    int h;
    std::optional<Rect> remembered;
    Rect expected;
    std::optional<Size> least; // none: the window's own size
};

} // namespace

// In the first case the window goes at x 708, which is the main window's right edge 700 plus
// placementGap, the same gap the next test uses for its room; with the main window at x 900 it
// goes left instead, at 900 - 8 - 800 = 92.
TEST(Placement, NewWindowGoesBesideTheMainWindowOrWhereItCoversLeast) {
    // Worked case, parameter set on the 1517 × 823 area: the room right of a main window at x 200
    // is 1517 - 908 = 609, less than the least width 720. So it goes at the area's right edge, x
    // 1517 - 720 = 797, between the panel's bottom 25 + 140 = 165 and the buttons' top 25 + 715 =
    // 740, which gives a height of 575.
    const PlaceCase cases[] = {
        {"wide screen: right of the main window",
         {{0, 0, 1600, 1024}},
         mainAt(0, 0),
         800,
         600,
         std::nullopt,
         {708, 0, 800, 600},
         std::nullopt},
        {"main window on the right: left of it",
         {{0, 0, 1600, 1024}},
         mainAt(900, 100),
         800,
         600,
         std::nullopt,
         {92, 100, 800, 600},
         std::nullopt},
        {"right side slid up to stay on the screen",
         {{0, 0, 1600, 1024}},
         mainAt(0, 200),
         800,
         900,
         std::nullopt,
         {708, 124, 800, 900},
         std::nullopt},
        {"work area below a panel bar",
         {{0, 30, 1600, 994}},
         mainAt(10, 40),
         500,
         400,
         std::nullopt,
         {718, 40, 500, 400},
         std::nullopt},
        {"narrow screen: second screen when the first has no room",
         {{0, 0, 1024, 1000}, {1024, 0, 1280, 1024}},
         mainAt(0, 0),
         800,
         600,
         std::nullopt,
         {1024, 0, 800, 600},
         std::nullopt},
        {"narrow screen, no room between panel and logging buttons: covering the least of them",
         {{0, 0, 1024, 1000}},
         mainAt(0, 0),
         800,
         600,
         std::nullopt,
         {224, 140, 800, 600},
         std::nullopt},
        {"laptop 1366 x 768: between the connection panel and the logging buttons at the right",
         {{0, 0, 1366, 768}},
         mainAt(300, 0),
         900,
         500,
         std::nullopt,
         {466, 140, 900, 500},
         std::nullopt},
        {"window taller than the screen: as tall as the screen, covering the least of the panel",
         {{0, 0, 1024, 600}},
         mainAt(0, 0),
         600,
         700,
         std::nullopt,
         {424, 0, 600, 600},
         std::nullopt},
        // 1366 x 768 pixels at zoom 0.9 are 1517 x 853 units; a title bar less: 823.
        {"laptop 1366 x 768: the line window shrunk to the room right of the main window",
         {{0, 0, 1517, 823}},
         mainAt(200, 25),
         lineSize.w,
         lineSize.h,
         std::nullopt,
         {908, 25, 609, 560},
         lineLeast},
        {"laptop 1366 x 768: the trend window shrunk to the room right of the main window",
         {{0, 0, 1517, 823}},
         mainAt(200, 25),
         trendSize.w,
         trendSize.h,
         std::nullopt,
         {908, 25, 609, 620},
         trendLeast},
        {"laptop 1366 x 768: the parameter set window too wide for that room, between the "
         "connection panel and the logging buttons",
         {{0, 0, 1517, 823}},
         mainAt(200, 25),
         parameterSetSize.w,
         parameterSetSize.h,
         std::nullopt,
         {797, 165, 720, 575},
         parameterSetLeast},
        {"main window on the right: shrunk to the larger room, on its left",
         {{0, 0, 1600, 1000}},
         mainAt(800, 0),
         lineSize.w,
         lineSize.h,
         std::nullopt,
         {0, 0, 792, 560},
         lineLeast},
        {"taller than the work area beside the main window: as tall as the area",
         {{0, 0, 1920, 700}},
         mainAt(0, 0),
         900,
         800,
         std::nullopt,
         {708, 0, 900, 700},
         trendLeast},
        {"no room beside on the first screen: shrunk onto the second",
         {{0, 0, 1024, 768}, {1024, 0, 800, 600}},
         mainAt(0, 0),
         lineSize.w,
         lineSize.h,
         std::nullopt,
         {1024, 0, 800, 560},
         lineLeast},
        {"remembered place on a screen wins",
         {{0, 0, 1600, 1024}},
         mainAt(0, 0),
         800,
         600,
         Rect{20, 30, 640, 480},
         {20, 30, 640, 480},
         std::nullopt},
        {"remembered place on a second screen wins",
         {{0, 0, 1024, 768}, {1024, 0, 1024, 768}},
         mainAt(0, 0),
         800,
         600,
         Rect{1100, 50, 640, 480},
         {1100, 50, 640, 480},
         std::nullopt},
        {"remembered place off every screen is ignored",
         {{0, 0, 1600, 1024}},
         mainAt(0, 0),
         800,
         600,
         Rect{2000, 30, 640, 480},
         {708, 0, 800, 600},
         std::nullopt},
        {"remembered corner just off the left edge is ignored",
         {{0, 0, 1600, 1024}},
         mainAt(0, 0),
         800,
         600,
         Rect{-30, 30, 640, 480},
         {708, 0, 800, 600},
         std::nullopt},
    };
    // Without a least size the window's own size is passed as least, so such cases never shrink.
    for (const PlaceCase& c : cases) {
        // Argument order: work areas, main window, kept regions, wanted size, least size,
        // remembered place.
        const Rect placed = placeWindow(c.screens, c.main, keepOf(c.main), {c.w, c.h},
                                        c.least.value_or(Size{c.w, c.h}), c.remembered);
        EXPECT_EQ(placed, c.expected) << c.name << ": got " << placed.x << "," << placed.y << " "
                                      << placed.w << "x" << placed.h;
    }
}

// Whatever the screen and the main window's place, a new window covers neither the connection
// panel nor the logging buttons (each screen leaves room between them), lies on the screen, and
// is no smaller than its least size nor larger than its own; beside the main window when the
// room there takes its least size.
TEST(Placement, NeverCoversTheConnectionPanelOrTheLoggingButtons) {
    // Six work areas, each a list of one screen; the last starts 30 below the top, as under a
    // panel bar.
    const std::vector<Rect> screens[] = {{{0, 0, 1600, 1024}}, {{0, 0, 1024, 1000}},
                                         {{0, 0, 1366, 738}},  {{0, 0, 1280, 800}},
                                         {{0, 0, 1517, 823}},  {{0, 30, 1366, 698}}};
    // A window's size as made, paired with the least size it may shrink to.
    struct Window {
        Size size;
        Size least;
    };
    // The last entry is a small window whose least size equals its own size.
    const Window windows[] = {{lineSize, lineLeast},
                              {trendSize, trendLeast},
                              {parameterSetSize, parameterSetLeast},
                              {{460, 150}, {460, 150}}};
    for (const auto& s : screens) {
        // Each list holds one screen, so its first rect is the whole work area the bounds checks
        // use.
        const Rect& area = s[0];
        // Steps the main window across the area in 97-unit strides as long as all 700 units of its
        // width fit.
        for (int mx = area.x; mx + 700 <= area.x + area.w; mx += 97) {
            // Each horizontal place is tried at the area's top and 25 below it.
            for (const int my : {area.y, area.y + 25}) {
                const Rect main = mainAt(mx, my);
                for (const Window& window : windows) {
                    const Rect placed =
                        placeWindow(s, main, keepOf(main), window.size, window.least, std::nullopt);
                    const std::string what = std::to_string(area.w) + "x" + std::to_string(area.h) +
                                             " main at " + std::to_string(mx) + "," +
                                             std::to_string(my) + " window " +
                                             std::to_string(window.size.w);
                    // Zero overlap is required even when the window had to be placed over the main
                    // window itself.
                    EXPECT_EQ(overlapArea(placed, topOf(main)), 0) << what;
                    EXPECT_EQ(overlapArea(placed, loggingOf(main)), 0) << what;
                    // The placed window must lie on a screen and wholly inside the area.
                    EXPECT_TRUE(cornerOnScreen(s, placed)) << what;
                    EXPECT_GE(placed.x, area.x) << what;
                    EXPECT_GE(placed.y, area.y) << what;
                    EXPECT_LE(placed.x + placed.w, area.x + area.w) << what;
                    EXPECT_LE(placed.y + placed.h, area.y + area.h) << what;
                    // The size must stay between the least and the own size on both axes.
                    EXPECT_GE(placed.w, window.least.w) << what;
                    EXPECT_GE(placed.h, window.least.h) << what;
                    EXPECT_LE(placed.w, window.size.w) << what;
                    EXPECT_LE(placed.h, window.size.h) << what;
                    // The wider of the two strips beside the main window, each less placementGap;
                    // e.g. area 1600 with the main window at 0 gives 1600 - 708 = 892 on the
                    // right.
                    const int room = std::max(area.x + area.w - (mx + 700 + placementGap),
                                              mx - placementGap - area.x);
                    // Not covering the main window at all is only required when that strip can
                    // take the least width.
                    if (room >= window.least.w) {
                        EXPECT_EQ(overlapArea(placed, main), 0) << what << ": room " << room;
                    }
                }
            }
        }
    }
}

// With no work areas the window keeps its own size and takes the main window's corner, not the
// least size.
TEST(Placement, NoWorkAreaKeepsTheMainWindowsCorner) {
    const Rect main = mainAt(40, 50);
    EXPECT_EQ(placeWindow({}, main, keepOf(main), {300, 200}, {200, 100}, std::nullopt),
              (Rect{40, 50, 300, 200}));
}

TEST(Placement, ZoomStartsAtTheLargestStepThatFitsTheWorkArea) {
    // FLTK's keyboard zoom steps.
    const float steps[] = {0.5f, 2.f / 3, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 4.f / 3, 1.5f};
    struct Case {
        const char* name;
        float wanted;
        float system;
        int areaW;
        int areaH;
        // Expected step; with system 1.5 on a 1050-high area, 0.8 gives 1.2 × 830 = 996, which
        // fits, and 0.9 gives 1120, which does not.
        float expected;
    };
    // The main window with its frame: 730 × 830 units.
    const Case cases[] = {
        {"fits at 1", 1.0f, 1.0f, 1600, 1024, 1.0f},
        {"laptop 768: one step down", 1.0f, 1.0f, 1366, 768, 0.9f},
        {"laptop 768 under a 32 px panel", 1.0f, 1.0f, 1366, 736, 0.8f},
        {"the technician's own zoom is kept where it fits", 1.2f, 1.0f, 1920, 1200, 1.2f},
        {"the technician's own zoom too large for this screen", 1.2f, 1.0f, 1366, 768, 0.9f},
        {"a smaller zoom of one's own stays", 0.8f, 1.0f, 1600, 1024, 0.8f},
        {"a system scale of 1.5 on a 1080 screen", 1.0f, 1.5f, 1920, 1050, 0.8f},
        {"nothing fits: the smallest step", 1.0f, 1.0f, 300, 300, 0.5f},
    };
    for (const Case& c : cases) {
        // 730 and 830 are the main window's size with its frame, in units.
        EXPECT_FLOAT_EQ(fittingZoom(steps, c.wanted, c.system, c.areaW, c.areaH, 730, 830),
                        c.expected)
            << c.name;
    }
}

// After a zoom step every window is moved back onto its work area, as far as it fits, and a
// window that already is inside stays where it is.
TEST(Placement, ZoomStepsKeepEveryWindowInsideTheWorkArea) {
    // Goes beyond the keyboard steps to 2.0, so the window sizes exceed the work area at the
    // largest zooms.
    const float steps[] = {0.5f, 2.f / 3, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 4.f / 3, 1.5f, 1.7f, 2.0f};
    // The screen in pixels; each zoom's work area in units is derived from it.
    const Rect screenPixels{0, 0, 1600, 1024};
    // Windows in pixels, as FLTK left them at zoom 1: the main window, a window beside it, one
    // at the right edge, one at the bottom.
    const Rect windows[] = {
        {0, 0, 700, 800}, {708, 0, 800, 600}, {1200, 300, 390, 300}, {100, 900, 500, 100}};
    // Pixels to units of a zoom.
    const auto units = [](int pixels, float zoom) {
        // Truncates, so 1600 pixels at zoom 1.5 give 1066 units.
        return static_cast<int>(static_cast<float>(pixels) / zoom);
    };
    for (float zoom : steps) {
        const Rect area{0, 0, units(screenPixels.w, zoom), units(screenPixels.h, zoom)};
        for (const Rect& px : windows) {
            // The same pixel place in units of this zoom; the size is the window's own.
            const Rect w{units(px.x, zoom), units(px.y, zoom), px.w, px.h};
            const Rect kept = keptInside(area, w);
            EXPECT_GE(kept.x, area.x) << zoom;
            EXPECT_GE(kept.y, area.y) << zoom;
            // A window wider than the area cannot fit, so it is pinned to the area's left edge;
            // the same holds for height and the top edge below.
            if (w.w <= area.w) {
                EXPECT_LE(kept.x + kept.w, area.x + area.w) << zoom << " window at " << px.x;
            } else {
                EXPECT_EQ(kept.x, area.x) << zoom;
            }
            if (w.h <= area.h) {
                EXPECT_LE(kept.y + kept.h, area.y + area.h) << zoom << " window at " << px.y;
            } else {
                EXPECT_EQ(kept.y, area.y) << zoom;
            }
            // A window wholly inside must come back unchanged, not merely inside.
            if (w.x + w.w <= area.w && w.y + w.h <= area.h) {
                EXPECT_EQ(kept, w) << zoom << ": moved though it was inside";
            }
        }
    }
}

// The window manager's frame told by a window's decorated size.
TEST(Placement, FrameFromTheDecoratedSize) {
    // One frame case: the decorated size of a 700 × 800 window and the frame expected from it.
    struct Case {
        const char* name;
        int decoratedW;
        int decoratedH;
        Frame expected;
    };
    // A 700 × 800 window.
    const Case cases[] = {
        {"no window manager", 700, 800, {0, 0, 0, 0}},
        {"hairline sides, a title bar and a bottom handle", 702, 825, {1, 20, 1, 5}},
        {"thick borders all round", 716, 839, {8, 31, 8, 8}},
        {"a frame thinner than the assumed handle: all counted below", 700, 803, {0, 0, 0, 3}},
        {"an odd width of borders", 703, 830, {1, 25, 2, 5}},
        {"reported smaller than the window", 690, 790, {0, 0, 0, 0}},
    };
    // A decorated size smaller than the window gives an all-zero frame rather than negative
    // borders.
    for (const Case& c : cases) {
        EXPECT_EQ(frameOfDecorated(700, 800, c.decoratedW, c.decoratedH), c.expected) << c.name;
    }
}

// A window moved onto a work area together with its frame: the title bar and the bottom border
// stay on the area as far as the window fits, and the title bar always does.
TEST(Placement, WindowWithItsFrameKeptInsideTheWorkArea) {
    // One case: the work area, the frame around the window, the window's client place and where it
    // should end up.
    struct Case {
        const char* name;
        Rect area;
        Frame frame;
        Rect window;
        Rect expected;
    };
    // A frame with 1-unit sides, a 20-unit title bar and a 5-unit bottom border.
    const Frame openbox{1, 20, 1, 5};
    // Worked cases with that frame: at the right edge of 1024, x becomes 1024 - 700 - 1 = 323; on
    // the second screen, x 1000 becomes 1024 + 1 = 1025, and y 500 becomes 1024 - 5 - 800 = 219.
    const Case cases[] = {
        {"1024 x 1000: the main window's default place moves up by its bottom border",
         {0, 0, 1024, 1000},
         assumedFrame,
         mainAt(200, 200),
         mainAt(200, 195)},
        {"1024 x 1000 under a title bar of 20: as far up as the frame's bottom needs",
         {0, 0, 1024, 1000},
         openbox,
         mainAt(200, 200),
         mainAt(200, 195)},
        {"at the top edge: the title bar comes down onto the screen",
         {0, 0, 1600, 1024},
         openbox,
         mainAt(0, 0),
         mainAt(1, 20)},
        {"below a panel bar of 30",
         {0, 30, 1600, 994},
         assumedFrame,
         mainAt(10, 40),
         mainAt(10, 55)},
        {"at the right edge: the side border stays on",
         {0, 0, 1024, 1000},
         openbox,
         mainAt(400, 100),
         mainAt(323, 100)},
        {"inside with its frame: stays",
         {0, 0, 1600, 1024},
         openbox,
         mainAt(300, 100),
         mainAt(300, 100)},
        {"without a frame: as keptInside",
         {0, 0, 1024, 1000},
         Frame{},
         mainAt(200, 250),
         mainAt(200, 200)},
        {"taller than the area with its frame: the title bar on the area",
         {0, 0, 1366, 768},
         assumedFrame,
         mainAt(100, 300),
         mainAt(100, 25)},
        {"second screen to the right",
         {1024, 0, 1280, 1024},
         openbox,
         mainAt(1000, 500),
         mainAt(1025, 219)},
    };
    for (const Case& c : cases) {
        // The three-argument keptInside takes the frame into account; with an empty Frame it
        // matches the two-argument keptInside, as the frameless case expects.
        const Rect kept = keptInside(c.area, c.frame, c.window);
        EXPECT_EQ(kept, c.expected) << c.name << ": at " << kept.x << "," << kept.y;
        // The frame's title corner is on the area in every case.
        EXPECT_GE(kept.x - c.frame.left, c.area.x) << c.name;
        EXPECT_GE(kept.y - c.frame.top, c.area.y) << c.name;
    }
}
