// Whole programs side by side in one data folder: the widget host follows what the app stores, the widget's link
// opens the app's statistics, and the assistant starts a workout in a running app or starts the app.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "TestEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;

QProcessEnvironment environmentFor(const std::filesystem::path& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PLIMSET_HOME", QString::fromStdString(home.string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("TZ", "UTC");
    environment.insert("PLIMSET_PRO", PLIMSET_PRO);
    environment.insert("PLIMSET_WIDGET_PLUGINS", WIDGET_PLUGINS);
    environment.insert("PLIMSET_INTENT_PLUGINS", INTENT_PLUGINS);
    environment.remove("PLIMSET_FACE_SOURCE");
    return environment;
}

// Reads the process's output until a line contains `text`, at most `seconds` of real time (another process).
bool waitForLine(QProcess& process, const std::string& text, double seconds, std::string& seen) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        while (process.canReadLine()) {
            const std::string line = process.readLine().toStdString();
            seen += line;
            if (line.find(text) != std::string::npos) return true;
        }
        if (process.state() == QProcess::NotRunning) return false;
        process.waitForReadyRead(100);
    }
    return false;
}

struct Finished {
    int status = -1;
    std::string out;
    std::string errors;
};

Finished runProgram(const std::filesystem::path& home, const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(environmentFor(home));
    process.start(program, arguments);
    Finished result;
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished(10'000);
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.errors = process.readAllStandardError().toStdString();
    return result;
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished(10'000);
    }
}

TEST(WidgetProcesses, TheWidgetFollowsAWorkoutSavedInTheAppAndItsLinkOpensTheStats) {
    plimset::test::TemporaryFolder folder("plimset-wproc");
    const auto home = folder.path() / "home";
    std::filesystem::create_directories(home);

    QProcess host;
    host.setProcessEnvironment(environmentFor(home));
    host.start(WIDGET_HOST, {"--print-entries"});
    std::string hostOut;
    // No store yet: the widget still shows an entry, with no push-ups.
    ASSERT_TRUE(waitForLine(host, "entry PushUpWidget 0 push-ups today", 30, hostOut))
        << hostOut << host.readAllStandardError().toStdString();

    // A workout of three push-ups counted by tap; the script writes the stored workouts once it has ended.
    const auto script = folder.path() / "workout.script";
    std::ofstream(script) << "set game_center_enabled false\n"
                             "set hasOnboarded true\n"
                             "expect-screen StartPushUpWorkoutViewController\n"
                             "tap startButton\n"
                             "wait 3.5\n"
                             "tap pushUpButtonView\n"
                             "wait 1\n"
                             "tap pushUpButtonView\n"
                             "wait 1\n"
                             "tap pushUpButtonView\n"
                             "wait 1\n"
                             "tap endButton\n"
                             "wait 1\n"
                             "tap healthPermissionDontAllow\n"
                             "wait 1\n"
                             "expect-screen SummaryTableViewController\n"
                             "tap saveButton\n"
                             "wait 1\n"
                             "expect-screen StartPushUpWorkoutViewController\n"
                             "dump\n"
                             "deliveries 1\n"
                             "expect-screen StatsViewController\n";
    QProcess app;
    app.setProcessEnvironment(environmentFor(home));
    app.start(PLIMSET_PRO, {"--script", QString::fromStdString(script.string())});
    std::string appOut;
    ASSERT_TRUE(waitForLine(app, "\"sets\":[3]", 60, appOut)) << appOut << app.readAllStandardError().toStdString();
    const auto saved = Clock::now();
    ASSERT_TRUE(waitForLine(host, "entry PushUpWidget 3 push-ups today", 10, hostOut)) << hostOut;
    const double seconds = std::chrono::duration<double>(Clock::now() - saved).count();
    EXPECT_LT(seconds, 2.0);

    // What the widget runs when clicked: the app shows its Stats tab.
    const Finished click = runProgram(home, PLIMSET_PRO, {"widget://stats"});
    EXPECT_EQ(click.status, 0) << click.errors;
    ASSERT_TRUE(app.waitForFinished(60'000));
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();

    stop(host);
}

TEST(AssistantProcesses, StartsAWorkoutInTheRunningAppAndStartsTheAppWhenNoneRuns) {
    plimset::test::TemporaryFolder folder("plimset-aproc");
    const auto home = folder.path() / "home";
    std::filesystem::create_directories(home);
    const auto script = folder.path() / "assistant.script";
    std::ofstream(script) << "set game_center_enabled false\n"
                             "set hasOnboarded true\n"
                             "expect-screen StartPushUpWorkoutViewController\n"
                             "deliveries 1\n"
                             "expect-screen CountdownViewController\n";
    QProcess app;
    app.setProcessEnvironment(environmentFor(home));
    app.start(PLIMSET_PRO, {"--script", QString::fromStdString(script.string())});
    const auto socket = home / "instance.sock";
    for (int i = 0; i < 600 && !std::filesystem::exists(socket) && app.state() != QProcess::NotRunning; ++i) {
        app.waitForFinished(100);
    }
    ASSERT_TRUE(std::filesystem::exists(socket)) << app.readAllStandardError().toStdString();

    const Finished understood = runProgram(home, ASSISTANT, {"--list"});
    EXPECT_EQ(understood.status, 0);
    EXPECT_NE(understood.out.find("start a push-up workout"), std::string::npos) << understood.out;
    const Finished unknown = runProgram(home, ASSISTANT, {"what is the weather"});
    EXPECT_EQ(unknown.status, 1);

    const Finished started = runProgram(home, ASSISTANT, {"start a push-up workout"});
    EXPECT_EQ(started.status, 0) << started.errors;
    EXPECT_NE(started.out.find("Starting your workout"), std::string::npos) << started.out;
    ASSERT_TRUE(app.waitForFinished(60'000));
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();

    // No app running: the assistant starts one and hands it the request once it listens.
    const Finished cold = runProgram(home, ASSISTANT, {"start a push-up workout"});
    std::smatch found;
    const bool hasPid = std::regex_search(cold.out, found, std::regex("process ([0-9]+)"));
    EXPECT_EQ(cold.status, 0) << cold.out << cold.errors;
    EXPECT_TRUE(hasPid) << cold.out;
    EXPECT_NE(cold.out.find("Starting your workout"), std::string::npos) << cold.out;
    EXPECT_TRUE(std::filesystem::exists(socket));
    if (hasPid) ::kill(static_cast<pid_t>(std::stol(found[1].str())), SIGTERM);
}

}  // namespace
