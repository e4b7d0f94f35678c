// Whole programs side by side in one data folder: the widget host follows what the app stores, the widget's link
// opens the app's statistics, and the assistant starts a workout in a running app or starts the app.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "AppProcesses.h"
#include "TestEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;
using plimset::test::Finished;
using plimset::test::kProgramGuardMs;
using plimset::test::kProgramGuardSeconds;
using plimset::test::stop;
using plimset::test::waitForLine;

QProcessEnvironment environmentFor(const std::filesystem::path& home) {
    return plimset::test::appEnvironment(home, {{"PLIMSET_PRO", PLIMSET_PRO},
                                                {"PLIMSET_WIDGET_PLUGINS", WIDGET_PLUGINS},
                                                {"PLIMSET_INTENT_PLUGINS", INTENT_PLUGINS}});
}

Finished runProgram(const std::filesystem::path& home, const QString& program, const QStringList& arguments) {
    return plimset::test::runToEnd(environmentFor(home), program, arguments);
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
    ASSERT_TRUE(waitForLine(host, "entry PushUpWidget 0 push-ups today", kProgramGuardSeconds, hostOut))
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
    ASSERT_TRUE(waitForLine(app, "\"sets\":[3]", kProgramGuardSeconds, appOut))
        << appOut << app.readAllStandardError().toStdString();
    // The host's own timeline reloads only when the day ends (or five minutes after a failed read): the entry comes
    // from the reload the app asks for as it saves. Its delay is printed, not judged: it is the machine's load.
    const auto saved = Clock::now();
    ASSERT_TRUE(waitForLine(host, "entry PushUpWidget 3 push-ups today", 50, hostOut)) << hostOut;
    std::printf("[widget processes] the widget showed the saved workout %.2f s after the app wrote it\n",
                std::chrono::duration<double>(Clock::now() - saved).count());

    // What the widget runs when clicked: the app shows its Stats tab.
    const Finished click = runProgram(home, PLIMSET_PRO, {"widget://stats"});
    EXPECT_EQ(click.status, 0) << click.errors;
    ASSERT_TRUE(app.waitForFinished(kProgramGuardMs));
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
                             "print startButton\n"
                             "deliveries 1\n"
                             "expect-screen CountdownViewController\n";
    QProcess app;
    app.setProcessEnvironment(environmentFor(home));
    app.start(PLIMSET_PRO, {"--script", QString::fromStdString(script.string())});
    // The request goes once the script has seen the start screen: the app listens on its socket before the script
    // runs, and a request taken earlier would put the workout in front before the script looks for the start.
    std::string appOut;
    ASSERT_TRUE(waitForLine(app, "startButton ", kProgramGuardSeconds, appOut))
        << appOut << app.readAllStandardError().toStdString();
    const auto socket = home / "instance.sock";
    ASSERT_TRUE(std::filesystem::exists(socket));

    const Finished understood = runProgram(home, ASSISTANT, {"--list"});
    EXPECT_EQ(understood.status, 0);
    EXPECT_NE(understood.out.find("start a push-up workout"), std::string::npos) << understood.out;
    const Finished unknown = runProgram(home, ASSISTANT, {"what is the weather"});
    EXPECT_EQ(unknown.status, 1);

    const Finished started = runProgram(home, ASSISTANT, {"start a push-up workout"});
    EXPECT_EQ(started.status, 0) << started.errors;
    EXPECT_NE(started.out.find("Starting your workout"), std::string::npos) << started.out;
    ASSERT_TRUE(app.waitForFinished(kProgramGuardMs));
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
