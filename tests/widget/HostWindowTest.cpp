// The widget host's window with a real worker process: it shows the entry, keeps it and says so when the
// plug-in crashes or hangs or a worker answers with no entry, comes back on the next reload, opens the entry's link
// when clicked and remembers where it was dragged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "EventLoop.h"
#include "HostWindow.h"
#include "TestEnvironment.h"
#include "dispatch/Clock.h"

namespace {

void mouse(QWidget& window, QEvent::Type type, QPoint at) {
    const QPointF global = window.mapToGlobal(QPointF(at));
    QMouseEvent event(type, QPointF(at), global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
}

// A saved place on a screen that is gone, or half off the edge, comes back onto a screen that exists.
TEST(WidgetHostWindow, ASavedPlaceIsBroughtOntoAScreenThatExists) {
    const QSize size(170, 170);
    const QRect laptop(0, 0, 1366, 740);       // the primary screen's available area
    const QRect monitor(1366, 0, 1920, 1050);  // a second screen to its right
    struct Case {
        const char* name;
        QPoint saved;
        std::vector<QRect> areas;
        QPoint placed;
    };
    const Case cases[] = {
        {"whole on the primary", {100, 200}, {laptop, monitor}, {100, 200}},
        {"whole on the second", {2000, 300}, {laptop, monitor}, {2000, 300}},
        {"the second screen gone", {2000, 300}, {laptop}, {1366 - 170, 300}},
        {"below a smaller screen", {100, 1000}, {laptop}, {100, 740 - 170}},
        {"left of every screen", {-500, -40}, {laptop, monitor}, {0, 0}},
        {"across both screens", {1300, 10}, {laptop, monitor}, {1300, 10}},
        {"partly over the right edge, as dragged", {1250, 10}, {laptop}, {1250, 10}},
        {"no screen known", {5000, 5000}, {}, {5000, 5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(widgethost::HostWindow::onScreen(c.saved, size, c.areas), c.placed);
    }
}

TEST(WidgetHostWindow, KeepsTheLastEntryWhenThePluginCrashesAndOpensTheLinkWhenClicked) {
    plimset::test::TemporaryFolder folder("plimset-hostwin");
    const auto modeFile = folder.path() / "mode";
    setenv("PLIMSET_TEST_WIDGET_MODE", modeFile.c_str(), 1);
    std::ofstream(modeFile) << "ok";

    widgethost::HostWindow window(WIDGET_HOST, TEST_PLUGIN, "TestWidget", false);
    std::vector<std::string> opened;
    window.setOpenLink([&](const std::string& link) { opened.push_back(link); });
    window.reload();
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return !window.shownSummary().empty(); }, {.seconds = 30}))
        << window.status().toStdString();
    EXPECT_EQ(window.shownSummary(), "call 1");
    EXPECT_TRUE(window.status().isEmpty());

    std::ofstream(modeFile) << "crash";
    window.reload();
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return !window.status().isEmpty(); }, {.seconds = 30}));
    EXPECT_NE(window.status().toStdString().find("stopped"), std::string::npos) << window.status().toStdString();
    EXPECT_EQ(window.shownSummary(), "call 1");

    // A new worker on the next reload.
    std::ofstream(modeFile) << "ok";
    window.reload();
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return window.status().isEmpty(); }, {.seconds = 30}))
        << window.status().toStdString();
    EXPECT_EQ(window.shownSummary(), "call 1");  // the first call of the new worker

    // A plug-in that hangs: the worker gives up on it and ends; the window says so and keeps the entry.
    std::ofstream(modeFile) << "hang";
    window.reload();
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return !window.status().isEmpty(); }, {.seconds = 40}));
    EXPECT_NE(window.status().toStdString().find("did not answer"), std::string::npos) << window.status().toStdString();
    EXPECT_EQ(window.shownSummary(), "call 1");

    // A click opens the entry's link; a drag moves the window and is remembered.
    mouse(window, QEvent::MouseButtonPress, {40, 40});
    mouse(window, QEvent::MouseButtonRelease, {40, 40});
    EXPECT_EQ(opened, std::vector<std::string>{"widget://stats"});
    const QPoint start = window.pos();
    mouse(window, QEvent::MouseButtonPress, {40, 40});
    mouse(window, QEvent::MouseMove, {90, 70});
    mouse(window, QEvent::MouseButtonRelease, {90, 70});
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(window.pos(), start + QPoint(50, 30));
    widgethost::HostWindow again(WIDGET_HOST, TEST_PLUGIN, "TestWidget", false);
    EXPECT_EQ(again.pos(), window.pos());
}

// A worker that answers with no entry at all (not one of ours: ours refuses an empty timeline) is refused as a
// failure: the window keeps the last entry, says why and tries again later, where it took the empty list, showed
// nothing new and, with no entry to date a reload, never asked again.
TEST(WidgetHostWindow, AnAnswerWithoutEntriesIsRefusedAndTheLastEntryStays) {
    plimset::test::TemporaryFolder folder("plimset-hostempty");
    // The worker answers each request with the line in the file it is given as its plug-in.
    const auto worker = folder.path() / "worker";
    const auto answer = folder.path() / "answer";
    std::ofstream(worker) << "#!/bin/sh\nwhile read -r request; do cat \"$2\"; done\n";
    std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::darkGreen);
    const widgethost::Answer one{{{core::Date::now(), "widget://stats", "call 1", picture}},
                                 widgets::ReloadPolicy::never()};
    std::ofstream(answer, std::ios::binary) << widgethost::encodeAnswer(one).toStdString();

    widgethost::HostWindow window(QString::fromStdString(worker.string()), QString::fromStdString(answer.string()),
                                  "TestWidget", false);
    window.reload();
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return !window.shownSummary().empty(); }, {.seconds = 30}))
        << window.status().toStdString();
    EXPECT_EQ(window.shownSummary(), "call 1");

    const std::string empty = R"({"ok":true,"entries":[],"policy":{"kind":"atEnd","date":0}})";
    const auto decoded = widgethost::decodeAnswer(QByteArray::fromStdString(empty));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().localizedDescription, "the widget's answer has no entries");
    std::ofstream(answer, std::ios::binary) << empty << '\n';
    const int reloads = window.reloadCount();
    window.reload();
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return !window.status().isEmpty(); }, {.seconds = 30}));
    EXPECT_EQ(window.status().toStdString(), "the widget's answer has no entries");
    EXPECT_EQ(window.shownSummary(), "call 1");
    dispatch::manualClock().advance(widgethost::HostWindow::retrySeconds);
    EXPECT_EQ(window.reloadCount(), reloads + 2);
}

// When a timeline is reloaded: what it asks, never sooner than a minute after the request that gave it, but a
// day's start still to come exactly then.
TEST(WidgetHostWindow, ReloadsWhenTheTimelineAsksButNeverSoonerThanAMinuteAfterAskingButAtMidnight) {
    using widgets::ReloadPolicy;
    const core::Date asked = core::Date::fromSecondsSince1970(1'709'647'629.0);
    // 2024-03-06 00:00:00 in the pinned time zone (UTC), and 30 s before it.
    const core::Date midnight = core::Date::fromSecondsSince1970(1'709'683'200.0);
    const core::Date beforeMidnight = midnight.addingSeconds(-30);
    const auto entryAt = [](core::Date date) { return widgethost::RenderedEntry{date, {}, {}, {}}; };
    struct Case {
        const char* what;
        ReloadPolicy policy;
        std::vector<widgethost::RenderedEntry> entries;
        std::optional<core::Date> expected;
        std::optional<core::Date> askedAt = std::nullopt;  // `asked` when none
    };
    const std::vector<Case> cases = {
        {"after a later date",
         ReloadPolicy::after(asked.addingSeconds(3600)),
         {entryAt(asked)},
         asked.addingSeconds(3600)},
        {"after a date already past",
         ReloadPolicy::after(asked.addingSeconds(-0.5)),
         {entryAt(asked)},
         asked.addingSeconds(60)},
        {"after a date within the minute",
         ReloadPolicy::after(asked.addingSeconds(20)),
         {entryAt(asked)},
         asked.addingSeconds(60)},
        {"at the end of entries dated now",
         ReloadPolicy::atEnd(),
         {entryAt(asked), entryAt(asked)},
         asked.addingSeconds(60)},
        {"at the end of later entries",
         ReloadPolicy::atEnd(),
         {entryAt(asked), entryAt(asked.addingSeconds(600))},
         asked.addingSeconds(600)},
        {"never", ReloadPolicy::never(), {entryAt(asked)}, std::nullopt},
        // The day's change, asked for 30 s before midnight, is kept to the second; a midnight already past, or
        // a time within the minute that is no day's start, is not.
        {"after the next midnight, within the minute",
         ReloadPolicy::after(midnight),
         {entryAt(beforeMidnight)},
         midnight,
         beforeMidnight},
        {"at the end of entries ending at the next midnight",
         ReloadPolicy::atEnd(),
         {entryAt(beforeMidnight), entryAt(midnight)},
         midnight,
         beforeMidnight},
        {"after a midnight just past",
         ReloadPolicy::after(midnight),
         {entryAt(midnight)},
         midnight.addingSeconds(61),
         midnight.addingSeconds(1)},
        {"after a second past midnight, within the minute",
         ReloadPolicy::after(midnight.addingSeconds(1)),
         {entryAt(beforeMidnight)},
         beforeMidnight.addingSeconds(60),
         beforeMidnight},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(widgethost::HostWindow::reloadDate({c.entries, c.policy}, c.askedAt.value_or(asked)), c.expected)
            << c.what;
    }
}

// The window with a real worker on the manual clock, its test plug-in answering as the mode file says.
class WidgetHostWindowWorker : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PLIMSET_TEST_WIDGET_MODE", modeFile.c_str(), 1);
        window = std::make_unique<widgethost::HostWindow>(WIDGET_HOST, TEST_PLUGIN, "TestWidget", false);
    }
    void TearDown() override {
        window.reset();
        setenv("PLIMSET_TEST_WIDGET_MODE", "", 1);
    }
    void setMode(const char* word, double secondsFromNow) {
        std::ofstream(modeFile) << word << ' ' << std::fixed
                                << core::Date::now().addingSeconds(secondsFromNow).secondsSince1970();
    }
    bool answered(const char* summary) {
        return plimset::test::runEventLoopUntil([&] { return window->shownSummary() == summary; }, {.seconds = 30});
    }

    plimset::test::TemporaryFolder folder{"plimset-hostwake"};
    std::filesystem::path modeFile = folder.path() / "mode";
    std::unique_ptr<widgethost::HostWindow> window;
    dispatch::ManualClock& clock = dispatch::manualClock();
};

// A timeline that asks to reload at its last entry, dated now, is asked for again a minute later, not every second.
TEST_F(WidgetHostWindowWorker, ATimelineDatedNowIsNotAskedForAgainEverySecond) {
    setMode("atEnd", 0);
    window->reload();
    ASSERT_TRUE(answered("call 1")) << window->status().toStdString();
    clock.advance(5);
    EXPECT_EQ(window->reloadCount(), 1);
    clock.advance(widgethost::HostWindow::minimumReloadSeconds);
    EXPECT_EQ(window->reloadCount(), 2);
    ASSERT_TRUE(answered("call 2"));
}

// A reload date passed while the machine slept (the wall clock moved, the timers' clock did not) reloads at the
// next wall-clock check, or at once on the resume; a resume before the date does nothing.
TEST_F(WidgetHostWindowWorker, AReloadDatePassedInASleepReloadsAtTheNextCheckOrOnTheResume) {
    // Reload in an hour; the machine sleeps two hours.
    setMode("after", 3600);
    window->reload();
    ASSERT_TRUE(answered("call 1")) << window->status().toStdString();
    const int before = window->reloadCount();
    clock.setWallTime(core::Date::now().addingSeconds(7200).secondsSince1970());
    clock.advance(widgethost::HostWindow::wallClockCheckSeconds);
    EXPECT_EQ(window->reloadCount(), before + 1);
    ASSERT_TRUE(answered("call 2"));

    window->checkWallClock();
    EXPECT_EQ(window->reloadCount(), before + 1);
    clock.setWallTime(core::Date::now().addingSeconds(7200).secondsSince1970());
    window->checkWallClock();
    EXPECT_EQ(window->reloadCount(), before + 2);
    ASSERT_TRUE(answered("call 3"));
}

}  // namespace
