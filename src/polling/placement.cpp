#include "placement.hpp"

#include <algorithm>
#include <array>

namespace quarn::polling {

namespace {

bool inside(const Rect& outer, const Rect& r) {
    return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w &&
           r.y + r.h <= outer.y + outer.h;
}

// Moves `r` into `area` as far as it fits; a rectangle larger than the area keeps the area's
// top or left edge.
Rect clampInto(const Rect& area, Rect r) {
    r.x = std::max(area.x, std::min(r.x, area.x + area.w - r.w));
    r.y = std::max(area.y, std::min(r.y, area.y + area.h - r.h));
    return r;
}

// The work area holding the middle of `r`, or the first one.
const Rect& areaOf(std::span<const Rect> workAreas, const Rect& r) {
    const int cx = r.x + r.w / 2;
    const int cy = r.y + r.h / 2;
    for (const Rect& a : workAreas) {
        if (cx >= a.x && cx < a.x + a.w && cy >= a.y && cy < a.y + a.h) {
            return a;
        }
    }
    return workAreas.front();
}

// The places beside the main window, in the order they are tried.
std::array<Rect, 4> besideMain(const Rect& main, int w, int h) {
    return {{{main.x + main.w + placementGap, main.y, w, h},
             {main.x - w - placementGap, main.y, w, h},
             {main.x, main.y + main.h + placementGap, w, h},
             {main.x, main.y - h - placementGap, w, h}}};
}

} // namespace

long overlapArea(const Rect& a, const Rect& b) {
    const long w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const long h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

bool cornerOnScreen(std::span<const Rect> workAreas, const Rect& window) {
    const int cx = window.x + std::min(window.w, 40) / 2;
    const int cy = window.y + std::min(window.h, 40) / 2;
    return std::any_of(workAreas.begin(), workAreas.end(), [&](const Rect& a) {
        return cx >= a.x && cx < a.x + a.w && cy >= a.y && cy < a.y + a.h;
    });
}

Rect placeWindow(std::span<const Rect> workAreas, const Rect& main, const Rect& keepClear, int w,
                 int h, const std::optional<Rect>& remembered) {
    if (remembered && cornerOnScreen(workAreas, *remembered)) {
        return *remembered;
    }
    if (workAreas.empty()) {
        return {main.x, main.y, w, h};
    }
    const Rect& home = areaOf(workAreas, main);
    // Beside the main window, slid along its side as far as needed to stay on the screen.
    for (Rect r : besideMain(main, w, h)) {
        r = clampInto(home, r);
        if (inside(home, r) && overlapArea(r, main) == 0) {
            return r;
        }
    }
    for (const Rect& a : workAreas) {
        if (&a != &home && w <= a.w && h <= a.h) {
            return {a.x, a.y, w, h};
        }
    }
    // Covering some of the main window: the candidates are the places beside it and the
    // corners of every work area, each moved onto its area. The best one covers none of
    // keepClear (or the least of it) and then the least of the main window.
    Rect best{};
    long bestClear = -1;
    long bestMain = 0;
    const auto consider = [&](const Rect& area, const Rect& r) {
        const Rect placed = clampInto(area, r);
        const long clear = overlapArea(placed, keepClear);
        const long covered = overlapArea(placed, main);
        if (bestClear < 0 || clear < bestClear || (clear == bestClear && covered < bestMain)) {
            best = placed;
            bestClear = clear;
            bestMain = covered;
        }
    };
    for (const Rect& r : besideMain(main, w, h)) {
        consider(home, r);
    }
    for (const Rect& a : workAreas) {
        consider(a, {a.x + a.w - w, a.y + a.h - h, w, h});
        consider(a, {a.x, a.y + a.h - h, w, h});
        consider(a, {a.x + a.w - w, a.y, w, h});
        consider(a, {a.x, a.y, w, h});
    }
    return best;
}

Rect keptInside(const Rect& area, const Rect& window) {
    return clampInto(area, window);
}

Rect keptInside(const Rect& area, const Frame& frame, const Rect& window) {
    const Rect clientArea{area.x + frame.left, area.y + frame.top,
                          area.w - frame.left - frame.right, area.h - frame.top - frame.bottom};
    return clampInto(clientArea, window);
}

Frame frameOfDecorated(int w, int h, int decoratedW, int decoratedH) {
    const int sides = std::max(0, decoratedW - w);
    const int extraHeight = std::max(0, decoratedH - h);
    const int left = sides / 2;
    const int right = sides - left;
    // Window managers with hairline sides often draw a thicker handle at the bottom.
    const int bottom = std::min(extraHeight, std::max(right, assumedFrame.bottom));
    return {left, extraHeight - bottom, right, bottom};
}

float fittingZoom(std::span<const float> steps, float wanted, float systemScale, int areaW,
                  int areaH, int w, int h) {
    const auto fits = [&](float zoom) {
        const float scale = zoom * systemScale;
        return static_cast<float>(w) * scale <= static_cast<float>(areaW) + 0.5f &&
               static_cast<float>(h) * scale <= static_cast<float>(areaH) + 0.5f;
    };
    if (steps.empty() || fits(wanted)) {
        return wanted;
    }
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (*step < wanted && fits(*step)) {
            return *step;
        }
    }
    return steps.front();
}

} // namespace quarn::polling
