// The runner's account of the kit's windows: which sheet is the alert, the overlay and the
// panel, the alert's line with its numbered buttons, and the lines logged as the screen
// changes (the panel's progress once per quarter).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScreenLog.h"
#include "platform/base/Log.h"

namespace {

// Builds made-up screens out of sheets and windows and checks three pieces of the log:
// interpretScreen sorts the texts into alert, overlay, panel and percent, oneLine flattens and
// cuts a text, and ScreenLog::update turns a run of readings into log lines. The first two are
// tested with separate inputs and no state between them. The update test feeds one ScreenLog,
// which compares each reading with what came before, so the order of the readings decides the
// lines expected.
plat::ShownSheet sheet(std::vector<std::string> texts, std::vector<std::string> buttons = {})
{
    plat::ShownSheet s;
    s.texts = std::move(texts);
    // The labels can be moved out because `buttons` is this function's own copy.
    for (std::string& b : buttons) s.controls.push_back({{}, std::move(b)});
    return s;
}

// `first` marks the game's own window, where a sheet with buttons is no alert. Sheets go from
// bottom to top, so the last one given is the one on top.
plat::ShownWindow window(bool first, std::vector<plat::ShownSheet> sheets)
{
    plat::ShownWindow w;
    w.first = first;
    w.sheets = std::move(sheets);
    return w;
}

TEST(ScreenLogInterpret, FindsTheAlertTheOverlayAndThePanel)
{
    const std::vector<plat::ShownWindow> screen = {
        window(false, {sheet({"更新失败", "资源加载失败,是否重试!"}, {"退出", "重试"})}),
        window(true, {sheet({"正在检查更新资源"}),
                      sheet({"37", "%", "正在同步资源，请稍后...", "91.6KB/秒"})}),
    };
    const ScreenReading r = interpretScreen(screen);
    // Buttons are numbered from 0 in the order given. A sheet with a single text has no title, and
    // its line then starts with the colon.
    EXPECT_EQ(r.alert, std::optional<std::string>(" \"更新失败\": 资源加载失败,是否重试! [0] 退出 [1] 重试"));
    EXPECT_EQ(r.overlay, std::optional<std::string>("正在检查更新资源"));
    EXPECT_EQ(r.panel, std::optional<std::string>("正在同步资源，请稍后..."));  // live figures left out
    EXPECT_EQ(r.panelPercent, std::optional<int>(37));

    struct Case {
        const char* name;
        std::vector<plat::ShownWindow> screen;
        std::optional<std::string> alert, overlay, panel;
    };
    const Case cases[] = {
        {"nothing on screen", {window(true, {})}, {}, {}, {}},
        {"an alert without a title, its message on one line",
         {window(false, {sheet({"first\nsecond"}, {"确定"})}), window(true, {})},
         ": first second [0] 确定", {}, {}},
        {"buttons in the game's window are no alert", {window(true, {sheet({"page"}, {"close"})})}, {}, {}, {}},
        {"the top sheet of a window wins",
         {window(true, {sheet({"lower"}), sheet({"upper"})})}, {}, "upper", {}},
        {"a panel in a window of its own", {window(false, {sheet({"0", "下载中"})}), window(true, {})}, {}, {}, "下载中"},
        {"a speed's unit before the first figure is no word of the panel",
         {window(true, {sheet({"0", "%", "正在同步资源，请稍后...", "KB/S"})})}, {}, {}, "正在同步资源，请稍后..."},
    };
    for (const Case& c : cases) {
        const ScreenReading got = interpretScreen(c.screen);
        EXPECT_EQ(got.alert, c.alert) << c.name;
        EXPECT_EQ(got.overlay, c.overlay) << c.name;
        EXPECT_EQ(got.panel, c.panel) << c.name;
    }
}

TEST(ScreenLogInterpret, OneLineCutsAtACharacterBoundary)
{
    // Each control character becomes a space of its own, so "\r\t" leaves two.
    EXPECT_EQ(oneLine("a\nb\r\tc"), "a b  c");
    EXPECT_EQ(oneLine("abcdef", 4), "abcd...");
    // The limit counts bytes, without the added dots: byte 4 falls inside the second character, so
    // the cut moves back to 3.
    EXPECT_EQ(oneLine("资源加载", 4), "资...");  // 3-byte characters: never half of one
    EXPECT_EQ(oneLine("资源", 6), "资源");
}

TEST(ScreenLogUpdate, LogsChangesAndThePanelsQuarters)
{
    plat::LogCapture capture;
    ScreenLog log;
    auto reading = [](std::optional<std::string> alert, std::optional<std::string> overlay,
                      std::optional<std::string> panel, std::optional<int> percent) {
        return ScreenReading{std::move(alert), std::move(overlay), std::move(panel), percent};
    };
    log.update(reading({}, "检查游戏更新中...", {}, {}));
    log.update(reading({}, "检查游戏更新中...", {}, {}));  // no change, no line
    log.update(reading({}, {}, "同步", 0));
    // A line names the quarter reached, not the figure: 3 and 24 log nothing, 25 logs 25, 49
    // nothing, 60 logs 50, 99 logs 75, the first 100 logs 100 and the second nothing.
    for (int percent : {3, 24, 25, 49, 60, 99, 100, 100}) log.update(reading({}, {}, "同步", percent));
    log.update(reading({}, {}, "同步中", 100));
    // One reading changes two things here, and the alert's line comes before the panel's.
    log.update(reading(" \"更新失败\": 重试? [0] 退出 [1] 重试", {}, {}, {}));
    log.update(reading({}, {}, "同步", 10));  // a new panel counts its quarters again
    log.update(reading({}, {}, "同步", 30));
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{
                                   "quellan: overlay \"检查游戏更新中...\"",
                                   "quellan: overlay hidden",
                                   "quellan: panel shown \"同步\"",
                                   "quellan: panel progress 25 %",
                                   "quellan: panel progress 50 %",
                                   "quellan: panel progress 75 %",
                                   "quellan: panel progress 100 %",
                                   "quellan: panel now \"同步中\"",
                                   "quellan: alert \"更新失败\": 重试? [0] 退出 [1] 重试",
                                   "quellan: panel hidden",
                                   "quellan: alert gone",
                                   "quellan: panel shown \"同步\"",
                                   "quellan: panel progress 25 %",
                               }));
}

}  // namespace
