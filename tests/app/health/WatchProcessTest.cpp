// The real program and the watch simulator in two processes over the watch socket: a scripted workout reaches
// the watch as "0", the running counts, the summary and "5", in that order; and a "4" from the watch ends the
// workout and shows the summary.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "AppProcesses.h"
#include "TestEnvironment.h"

namespace {

// 2024-03-05T10:00:00 UTC, the scripts' clock.
constexpr long long kStart = 1709632800;

// Collects what runBoth gathers from both processes; each status stays -1 when that process
// crashed or was killed.
struct Run {
    int appStatus = -1;
    std::string appOutput;
    std::string appErrors;
    int simulatorStatus = -1;
    std::string simulatorErrors;
    std::vector<nlohmann::json> record;  // what the watch received, one frame a line

    // The keys of the messages received, in order.
    std::vector<std::string> messageKinds() const {
        std::vector<std::string> kinds;
        for (const auto& frame : record) {
            if (frame["type"] == "message") kinds.push_back(frame["body"].begin().key());
        }
        return kinds;
    }
    // Returns every payload under kind, in the order the watch received them.
    std::vector<nlohmann::json> payloads(const std::string& kind) const {
        std::vector<nlohmann::json> out;
        for (const auto& frame : record) {
            if (frame["type"] == "message" && frame["body"].contains(kind)) out.push_back(frame["body"][kind]);
        }
        return out;
    }
};

// Runs the app on the script, and the simulator recording every frame into a file. Both are given
// the same environment, which points at one socket path inside a temporary folder. The record is
// read back before returning.
Run runBoth(const std::string& script, const QStringList& simulatorArguments) {
    plimset::test::TemporaryFolder folder("plimset-watch-run");
    const auto scriptPath = folder.path() / "run.script";
    std::ofstream(scriptPath) << script;
    const auto socket = folder.path() / "link" / "watch.sock";
    const auto recordPath = folder.path() / "record.jsonl";

    const QProcessEnvironment environment = plimset::test::appEnvironment(
        folder.path() / "home", {{"PLIMSET_WATCH_SOCKET", QString::fromStdString(socket.string())}});

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(PLIMSET_PRO, {"--script", QString::fromStdString(scriptPath.string())});
    QProcess simulator;
    simulator.setProcessEnvironment(environment);
    // The companion tries to connect until the app listens: the sanitized app, beside a build, took longer to start
    // than the simulator's own 10 s.
    simulator.start(WATCH_SIMULATOR, QStringList{"--record", QString::fromStdString(recordPath.string()), "--wait",
                                                 QString::number(plimset::test::kProgramGuardSeconds)} +
                                         simulatorArguments);

    Run run;
    // Waits up to the guard time, then kills the process. The second wait lets a killed process
    // finish before its status and output are read.
    if (!app.waitForFinished(plimset::test::kProgramGuardMs)) app.kill();
    app.waitForFinished(10'000);
    // A crash or a kill is reported as -1 rather than as an exit code.
    run.appStatus = app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
    run.appOutput = app.readAllStandardOutput().toStdString();
    run.appErrors = app.readAllStandardError().toStdString();
    // The app closed the link: the simulator ends on its own.
    if (!simulator.waitForFinished(plimset::test::kProgramGuardMs)) simulator.kill();
    simulator.waitForFinished(10'000);
    run.simulatorStatus = simulator.exitStatus() == QProcess::NormalExit ? simulator.exitCode() : -1;
    run.simulatorErrors = simulator.readAllStandardError().toStdString();

    // Blank lines are skipped; a malformed line makes the JSON parser throw, which fails the test.
    std::ifstream record(recordPath);
    for (std::string line; std::getline(record, line);) {
        if (!line.empty()) run.record.push_back(nlohmann::json::parse(line));
    }
    return run;
}

// Every scripted run starts with this header: a fixed clock, the stored settings it lists, the
// watch activated and start tapped.
const std::string kHeader =
    "clock 2024-03-05T10:00:00\n"
    "set game_center_enabled false\n"
    "set hasPromptedHealthKit true\n"
    "set hasOnboarded true\n"
    "set countdownTimer false\n"
    "watch activated\n"
    "tap startButton\n";

TEST(WatchProcesses, AScriptedWorkoutReachesTheWatchInOrder) {
    // Three push-ups a second apart, then end, the summary screen and save. The first wait of 0.9
    // s offsets the push-ups from whole seconds.
    const auto run = runBoth(kHeader +
                                 "wait 0.9\n"
                                 "tap pushUpButtonView\n"
                                 "wait 1\n"
                                 "tap pushUpButtonView\n"
                                 "wait 1\n"
                                 "tap pushUpButtonView\n"
                                 "wait 1\n"
                                 "tap endButton\n"
                                 "wait 1\n"
                                 "expect-screen SummaryTableViewController\n"
                                 "tap saveButton\n"
                                 "wait 1\n",
                             {});
    ASSERT_EQ(run.appStatus, 0) << run.appErrors;
    EXPECT_EQ(run.simulatorStatus, 0) << run.simulatorErrors;

    // The expected order is start, one count per push-up, the summary, and then 5 once the summary
    // is saved.
    EXPECT_EQ(run.messageKinds(), (std::vector<std::string>{"0", "2", "2", "2", "3", "5"}));
    EXPECT_EQ(run.payloads("0"), std::vector<nlohmann::json>{""});
    EXPECT_EQ(run.payloads("5"), std::vector<nlohmann::json>{""});
    // Total, calories, whole seconds since 1970 cut toward zero: the first push-up came at 10:00:00.9.
    const auto counts = run.payloads("2");
    ASSERT_EQ(counts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(counts[i][0], i + 1);
        EXPECT_TRUE(counts[i][1].is_number_integer());
        // The push-ups came at 10:00:00.9, 10:00:01.9 and 10:00:02.9, so cutting toward zero gives
        // kStart, kStart+1 and kStart+2.
        EXPECT_EQ(counts[i][2], kStart + i) << "push-up " << i + 1;
    }
    // The summary travels as data holding its JSON text.
    const auto summaries = run.payloads("3");
    ASSERT_EQ(summaries.size(), 1u);
    ASSERT_TRUE(summaries[0].contains("$data"));
    // Decodes the $data text from base64 back into the summary's JSON.
    const QByteArray text = QByteArray::fromBase64(QByteArray::fromStdString(summaries[0]["$data"].get<std::string>()));
    const auto summary = nlohmann::json::parse(text.toStdString());
    EXPECT_EQ(summary["pushUps"], 3);
    EXPECT_EQ(summary["setCount"], 1);
    EXPECT_EQ(summary["workoutNumber"], 1);
    // The constant subtracted moves kStart + 0.9 to the 2001 base named in the message; 1e-6
    // allows for floating-point rounding.
    EXPECT_NEAR(summary["startDate"].get<double>(), kStart + 0.9 - 978307200.0, 1e-6) << "seconds since 2001";

    // Today's total as the application context, with a date.
    bool context = false;
    // Every context frame must carry three push-ups and a tagged date, and at least one such frame
    // must appear.
    for (const auto& frame : run.record) {
        if (frame["type"] != "applicationContext") continue;
        context = true;
        EXPECT_EQ(frame["body"]["pushUps"], 3);
        EXPECT_TRUE(frame["body"]["date"].contains("$date"));
    }
    EXPECT_TRUE(context);
}

TEST(WatchProcesses, TheWatchEndsTheWorkoutAndTheSummaryShows) {
    // The simulator ends the workout after two counts; the script waits until the watch's 4 has
    // been received before it expects the summary.
    const auto run = runBoth(kHeader +
                                 "tap pushUpButtonView\n"
                                 "wait 1\n"
                                 "tap pushUpButtonView\n"
                                 "watch received 4\n"
                                 "wait 1\n"
                                 "expect-screen SummaryTableViewController\n"
                                 "tap saveButton\n"
                                 "wait 1\n"
                                 "dump\n",
                             {"--end-after-counts", "2"});
    ASSERT_EQ(run.appStatus, 0) << run.appErrors;
    EXPECT_EQ(run.simulatorStatus, 0) << run.simulatorErrors;
    // No third count is sent: the watch's end leads straight to summary 3, and then 5 after
    // saving.
    EXPECT_EQ(run.messageKinds(), (std::vector<std::string>{"0", "2", "2", "3", "5"}));
    // The first line of the app's output is read as the stored workout, whose sets hold one set of
    // two.
    std::istringstream stored(run.appOutput);
    std::string line;
    ASSERT_TRUE(std::getline(stored, line));
    EXPECT_EQ(nlohmann::json::parse(line)["sets"], nlohmann::json::array({2})) << "the workout was stored";
}

// With no simulator, the app exits with 1 and names the script's first line in its error.
TEST(WatchProcesses, WithoutACompanionTheScriptSaysSo) {
    plimset::test::TemporaryFolder folder("plimset-watch-run");
    const auto scriptPath = folder.path() / "run.script";
    std::ofstream(scriptPath) << "watch activated\n";
    QProcess app;
    // Built by hand rather than with appEnvironment, setting only the home folder and the socket
    // path.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PLIMSET_HOME", QString::fromStdString((folder.path() / "home").string()));
    environment.insert("PLIMSET_WATCH_SOCKET", QString::fromStdString((folder.path() / "watch.sock").string()));
    app.setProcessEnvironment(environment);
    app.start(PLIMSET_PRO, {"--script", QString::fromStdString(scriptPath.string())});
    ASSERT_TRUE(app.waitForFinished(plimset::test::kProgramGuardMs));
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_NE(app.readAllStandardError().toStdString().find("run.script:1: no watch activated the link"),
              std::string::npos);
}

}  // namespace
