// Ctrl + and Ctrl − pressed as keys in the real program: every window of the program stays on
// the screen and where it was, also one that lies close to the screen's edge; a step that the
// main window would not fit is not taken; quick steps one after the other (FLTK's zoom display
// replaced within its second) leave the program running.
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "session.hpp"

using namespace quarn::e2e;
using namespace quarn::e2e::layout;

namespace {

// The test program's X server (harness.cpp).
constexpr int screenW = 1600;
constexpr int screenH = 1200;

const std::string mainTitle = "Ondrix";
const std::string lineTitle = "Ondrix \xE2\x80\x93 Line";

std::string frameText(const Rect& r) {
    return std::to_string(r.w) + "x" + std::to_string(r.h) + " at " + std::to_string(r.x) + "," +
           std::to_string(r.y);
}

class ZoomKeys : public Session {
protected:
    static std::optional<Rect> frame(const std::string& title) {
        const std::optional<Dialog> found = findDialog(title);
        return found ? std::optional<Rect>(found->frame) : std::nullopt;
    }
    // The frames of both windows once they have stopped changing (FLTK resizes them one after
    // the other).
    static std::pair<Rect, Rect> settledFrames() {
        std::pair<Rect, Rect> last{};
        int same = 0;
        waitFor(
            [&] {
                const std::optional<Rect> main = frame(mainTitle);
                const std::optional<Rect> line = frame(lineTitle);
                if (!main || !line) {
                    return false;
                }
                const bool unchanged = frameText(*main) == frameText(last.first) &&
                                       frameText(*line) == frameText(last.second);
                same = unchanged ? same + 1 : 0;
                last = {*main, *line};
                return same >= 6; // 300 ms without a change
            },
            5);
        return last;
    }

    // One zoom key with the pointer on the main window. Afterwards every window is on the screen,
    // at the place it had before the first step (`home`) unless it must move inward to stay on
    // the screen, and then only as far as it must; a place counts in units of the zoom, so it
    // may be a pixel off.
    std::pair<Rect, Rect> step(const std::string& key, const std::pair<Rect, Rect>& home) {
        window.key(key);
        const std::pair<Rect, Rect> after = settledFrames();
        for (const auto& [what, was, now] :
             {std::tuple{"main window", home.first, after.first},
              std::tuple{"line window", home.second, after.second}}) {
            EXPECT_TRUE(now.x >= 0 && now.y >= 0 && now.x + now.w <= screenW &&
                        now.y + now.h <= screenH)
                << key << ": the " << what << " " << frameText(now) << " leaves the screen";
            EXPECT_NEAR(now.x, std::max(std::min(was.x, screenW - now.w), 0), 1)
                << key << ": the " << what << " from " << frameText(was) << " to "
                << frameText(now);
            EXPECT_NEAR(now.y, std::max(std::min(was.y, screenH - now.h), 0), 1)
                << key << ": the " << what << " from " << frameText(was) << " to "
                << frameText(now);
        }
        return after;
    }
};

TEST_F(ZoomKeys, EveryWindowStaysOnTheScreenAndInPlace) {
    start({});
    // The pointer on the port field gives the main window the keyboard; Ctrl+L opens the line
    // window, which goes close to the screen's right and bottom edges.
    window.click(portInput.centre());
    window.key("ctrl+l");
    Window line;
    ASSERT_TRUE(line.find(lineTitle, 10)) << "Ctrl+L opened no line window";
    const std::optional<Rect> lineFrame = frame(lineTitle);
    ASSERT_TRUE(lineFrame);
    runTool({"xdotool", "windowmove", std::to_string(line.id()),
             std::to_string(screenW - lineFrame->w - 6),
             std::to_string(screenH - lineFrame->h - 6)});
    window.click(portInput.centre());
    const std::pair<Rect, Rect> home = settledFrames();
    ASSERT_EQ(home.first.w, 700);
    ASSERT_EQ(home.first.h, 800);

    // Zoom in as far as it goes: the main window grows until the next step would take it past
    // the screen's bottom; the line window moves inward at once.
    std::pair<Rect, Rect> frames = home;
    for (int i = 0; i < 6; ++i) {
        const int h = frames.first.h;
        frames = step("ctrl+plus", home);
        EXPECT_GE(frames.first.h, h);
    }
    // 800 units high: at 133 % it is 1066 pixels, with room for a title bar on this 1200-pixel
    // screen; at the next step, 150 %, it would be 1200 and is not taken.
    EXPECT_EQ(frames.first.h, 1066) << "not the largest zoom step that fits";
    saveScreenshot(folder + "/zoomed-in.png");

    // Back to 100 % step by step, and then back and forth: both windows end exactly where and as
    // large as they were.
    while (frames.first.h > home.first.h) {
        const int h = frames.first.h;
        frames = step("ctrl+minus", home);
        ASSERT_LT(frames.first.h, h) << "Ctrl - did not zoom out";
    }
    for (int i = 0; i < 3; ++i) {
        step("ctrl+minus", home);
        frames = step("ctrl+plus", home);
    }
    EXPECT_EQ(frameText(frames.first), frameText(home.first));
    EXPECT_EQ(frameText(frames.second), frameText(home.second));

    // Steps within FLTK's one second of showing the zoom, which the next step replaces.
    runTool(
        {"xdotool", "key", "--delay", "100", "ctrl+plus", "ctrl+minus", "ctrl+plus", "ctrl+minus"});
    frames = settledFrames();
    ASSERT_TRUE(program->running()) << "quick zoom steps ended the program";
    EXPECT_EQ(frameText(frames.first), frameText(home.first));
    closeWindow();
}

} // namespace
