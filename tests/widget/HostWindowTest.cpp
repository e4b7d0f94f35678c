// The widget host's window with a real worker process: it shows the entry, keeps it and says so when the
// plug-in crashes or hangs, comes back on the next reload, opens the entry's link when clicked and remembers where it
// was dragged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "HostWindow.h"
#include "TestEnvironment.h"

namespace {

// Runs the event loop until `done`, at most `seconds` of real time (the worker is another process).
bool runUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return done();
}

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
    ASSERT_TRUE(runUntil([&] { return !window.shownSummary().empty(); }, 30)) << window.status().toStdString();
    EXPECT_EQ(window.shownSummary(), "call 1");
    EXPECT_TRUE(window.status().isEmpty());

    std::ofstream(modeFile) << "crash";
    window.reload();
    ASSERT_TRUE(runUntil([&] { return !window.status().isEmpty(); }, 30));
    EXPECT_NE(window.status().toStdString().find("stopped"), std::string::npos) << window.status().toStdString();
    EXPECT_EQ(window.shownSummary(), "call 1");

    // A new worker on the next reload.
    std::ofstream(modeFile) << "ok";
    window.reload();
    ASSERT_TRUE(runUntil([&] { return window.status().isEmpty(); }, 30)) << window.status().toStdString();
    EXPECT_EQ(window.shownSummary(), "call 1");  // the first call of the new worker

    // A plug-in that hangs: the worker gives up on it and ends; the window says so and keeps the entry.
    std::ofstream(modeFile) << "hang";
    window.reload();
    ASSERT_TRUE(runUntil([&] { return !window.status().isEmpty(); }, 40));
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

}  // namespace
