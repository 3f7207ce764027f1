// The service report through the real program: Ctrl+R in the main window opens the report's
// window, Save report… writes the file through the real file dialog, and a real browser shows it
// with every section and picture.
#include <cstdlib>
#include <string>

#include "session.hpp"

using namespace quarn::e2e;
using namespace quarn::e2e::layout;

namespace {

// The report window's Save button, in its own coordinates.
constexpr Rect reportSaveButton{300, 85, 150, 28};

class ReportRun : public Session {};

TEST_F(ReportRun, CtrlRWritesTheReportWhichABrowserShows) {
    start({"--type", "solar", "--fault", "corrupt", "--fault-rate", "20"});
    connect();
    const State state = deviceState();
    expectIdentified(state, 10);
    ASSERT_TRUE(waitFor([&] { return readoutsFilled(true); }, 30));
    waitFor([] { return false; }, 12); // a few refreshes: the trends become curves

    // Ctrl+R with the pointer (and so the keyboard) over the Values tab.
    window.click(valuesTab);
    window.key("ctrl+r");
    Window report;
    ASSERT_TRUE(report.find("Ondrix \xE2\x80\x93 Service report", 10)) << "no report window";
    // Below the main window's connection panel, which stays in sight.
    runTool({"xdotool", "windowmove", std::to_string(report.id()), "0", "700"});
    ASSERT_TRUE(report.find("Ondrix \xE2\x80\x93 Service report", 10));

    const std::string path =
        saveThroughDialog(Rect{report.origin().x + reportSaveButton.x - window.origin().x,
                               report.origin().y + reportSaveButton.y - window.origin().y,
                               reportSaveButton.w, reportSaveButton.h},
                          "report.html", ".html", "Save service report");
    ASSERT_FALSE(path.empty());
    const std::string html = readFile(path);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0U);
    EXPECT_EQ(html.substr(html.size() - 8), "</html>\n") << "written whole";
    for (int i = 0; i < 3; ++i) {
        const std::string text = Session::text(state, i == 2 ? 3 : i);
        EXPECT_NE(html.find("<td>" + text + "</td>"), std::string::npos) << "text " << i + 1;
    }
    EXPECT_NE(html.find("<td>connected</td>"), std::string::npos);
    EXPECT_NE(html.find("Solar tab"), std::string::npos);
    EXPECT_NE(html.find("<tr class=\"failed\">"), std::string::npos)
        << "the corrupted answers are among the failed exchanges";

    const std::string browser = std::string("sh ") + REPORT_BROWSER_TEST + " '" + path + "' '" +
                                folder + "/browser' > '" + folder + "/browser.out' 2>&1";
    const int result = std::system(browser.c_str());
    if (WIFEXITED(result) && WEXITSTATUS(result) == 77) {
        GTEST_SKIP() << "chromium is not installed";
    }
    EXPECT_EQ(result, 0) << readFile(folder + "/browser.out");
    closeWindow();
}

} // namespace
