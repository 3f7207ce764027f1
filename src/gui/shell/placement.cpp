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

Rect placeWindow(std::span<const Rect> workAreas, const Rect& main, std::span<const Rect> keepClear,
                 Size wanted, Size minimum, const std::optional<Rect>& remembered) {
    if (remembered && cornerOnScreen(workAreas, *remembered)) {
        return *remembered;
    }
    if (workAreas.empty()) {
        return {main.x, main.y, wanted.w, wanted.h};
    }
    const int w = wanted.w;
    const int h = wanted.h;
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
    // Shrunk to the room beside the main window on its screen: the side that leaves the largest
    // window, the earlier side on a tie.
    const auto usable = [&](const Rect& r) { return r.w >= minimum.w && r.h >= minimum.h; };
    const int right = home.x + home.w - (main.x + main.w + placementGap);
    const int left = main.x - placementGap - home.x;
    const int below = home.y + home.h - (main.y + main.h + placementGap);
    const int above = main.y - placementGap - home.y;
    const int tallest = std::min(h, home.h);
    const int widest = std::min(w, home.w);
    const std::array<Rect, 4> shrunk{{
        {main.x + main.w + placementGap, main.y, std::min(w, right), tallest},
        {main.x - placementGap - std::min(w, left), main.y, std::min(w, left), tallest},
        {main.x, main.y + main.h + placementGap, widest, std::min(h, below)},
        {main.x, main.y - placementGap - std::min(h, above), widest, std::min(h, above)},
    }};
    const Rect* largest = nullptr;
    for (const Rect& r : shrunk) {
        if (usable(r) && (largest == nullptr || long{r.w} * r.h > long{largest->w} * largest->h)) {
            largest = &r;
        }
    }
    if (largest != nullptr) {
        return clampInto(home, *largest);
    }
    for (const Rect& a : workAreas) {
        const Rect r{a.x, a.y, std::min(w, a.w), std::min(h, a.h)};
        if (&a != &home && usable(r)) {
            return r;
        }
    }
    // Covering some of the main window: the candidates are the places right under each part to
    // keep clear as tall as the room below it, and then the places beside the main window, the
    // corners of every work area and the places right under and right above each part to keep
    // clear, at the area's sides, each moved onto its area, at the wanted size, the minimum, and
    // the wanted width or height with the other at the minimum. The best one covers none of
    // keepClear (or the least of it), is the largest and then covers the least of the main window;
    // the earlier candidate on a tie.
    const auto clearCovered = [&](const Rect& r) {
        long sum = 0;
        for (const Rect& k : keepClear) {
            sum += overlapArea(r, k);
        }
        return sum;
    };
    Rect best{};
    long bestClear = -1;
    long bestSize = 0;
    long bestMain = 0;
    const auto consider = [&](const Rect& area, const Rect& r) {
        const Rect placed = clampInto(area, r);
        const long clear = clearCovered(placed);
        const long size = long{placed.w} * placed.h;
        const long covered = overlapArea(placed, main);
        if (bestClear < 0 || clear < bestClear || (clear == bestClear && size > bestSize) ||
            (clear == bestClear && size == bestSize && covered < bestMain)) {
            best = placed;
            bestClear = clear;
            bestSize = size;
            bestMain = covered;
        }
    };
    const int leastW = std::min(w, minimum.w);
    const int leastH = std::min(h, minimum.h);
    // Right under a part to keep clear, as tall as the room down to the next such part.
    for (const Rect& a : workAreas) {
        for (const Rect& k : keepClear) {
            const int top = std::max(a.y, k.y + k.h);
            int bottom = a.y + a.h;
            for (const Rect& next : keepClear) {
                if (next.y >= top) {
                    bottom = std::min(bottom, next.y);
                }
            }
            const int roomH = std::min(h, bottom - top);
            if (roomH >= leastH) {
                const int aw = std::min(w, a.w);
                consider(a, {a.x + a.w - aw, top, aw, roomH});
                consider(a, {a.x, top, aw, roomH});
            }
        }
    }
    for (const Size s : {Size{w, h}, Size{leastW, h}, Size{w, leastH}, Size{leastW, leastH}}) {
        for (const Rect& r : besideMain(main, std::min(s.w, home.w), std::min(s.h, home.h))) {
            consider(home, r);
        }
        for (const Rect& a : workAreas) {
            const int aw = std::min(s.w, a.w);
            const int ah = std::min(s.h, a.h);
            for (const int x : {a.x + a.w - aw, a.x}) {
                consider(a, {x, a.y + a.h - ah, aw, ah});
                consider(a, {x, a.y, aw, ah});
                for (const Rect& k : keepClear) {
                    consider(a, {x, k.y + k.h, aw, ah});
                    consider(a, {x, k.y - ah, aw, ah});
                }
            }
        }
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
