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
