// One workout from launch to the stored record, through the real program and its script language: the same
// road by tap, by the proximity sensor, by face tracking and by bursts of taps with duplicate prevention.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "AppProcesses.h"
#include "TestEnvironment.h"

namespace {

using nlohmann::json;

struct Road {
    const char* name;
    const char* detectionMethod;
    bool duplicatePrevention;
    std::vector<std::string> trigger;  // the lines of one push-up
    double triggerSeconds;             // how far the trigger moves the clock
    // Seconds from the workout's start to the rest's start and end and to the workout's end; the workout
    // clock's value at the end.
    double restStart;
    double restEnd;
    double end;
    double clockSeconds;
};

std::string faceFrames() {
    // One second of frames: at the top, down, back up.
    std::string line = "face";
    for (int i = 0; i < 60; ++i) line += i < 20 || i >= 40 ? " 40" : " 20";
    return line;
}

// Taps at seconds 0 to 8 and 9.5, ten seconds without a push-up (the automatic rest), the rest stopped at
// 40 seconds, five more push-ups a second apart, the end, the summary saved.
std::string script(const Road& road) {
    std::ostringstream out;
    const auto wait = [&](double seconds) {
        if (seconds > 1e-9) out << "wait " << seconds << '\n';
    };
    const auto push = [&] {
        for (const std::string& line : road.trigger) out << line << '\n';
    };
    out << "set game_center_enabled false\nset hasOnboarded true\nset countdownTimer true\n"
        << "set hasPromptedHealthKit true\n"
        << "set dailyGoalEnabled true\nset dailyGoal 12\nset weeklyGoalEnabled true\nset weeklyGoal 100\n"
        << "set pushUpDetectionMethod " << road.detectionMethod << '\n'
        << "set duplicatePushUpPrevention " << (road.duplicatePrevention ? "true" : "false") << '\n'
        << "wait 0.5\ntap startButton\n"
        << "expect countdownLabel 3\nwait 1\nexpect countdownLabel 2\nwait 1\nexpect countdownLabel 1\nwait 1.5\n";
    for (int i = 0; i < 9; ++i) {
        push();
        wait(1 - road.triggerSeconds);
    }
    wait(0.5);
    push();
    wait(0.2);
    out << "expect totalRepsCountLabel 10\nexpect setCountLabel 1\n";
    wait(10.3 - road.triggerSeconds);
    out << "wait 20\ntap stopButton\nwait 1\n";
    for (int i = 0; i < 5; ++i) {
        push();
        wait(1 - road.triggerSeconds);
    }
    out << "expect totalRepsCountLabel 15\nexpect setCountLabel 2\nwait 1\ntap endButton\nwait 1\n"
        << "expect pushUpsCountLabel 15\nexpect setsCountLabel 2\nexpect allSetsCountsLabel 10-5\n"
        << "expect goalValueLabel 15/12\n"
        << "tap saveButton\nwait 1\ndump\n";
    return out.str();
}

struct ProgramRun {
    int exitCode = -1;
    std::string output;
    std::string errors;
};

ProgramRun runProgram(const std::filesystem::path& home, const std::filesystem::path& scriptFile) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PLIMSET_HOME", QString::fromStdString(home.string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(PLIMSET_PRO, {"--script", QString::fromStdString(scriptFile.string())});
    // A program that hangs or crashes after printing its dump has not passed: only a normal exit counts.
    const bool finished = process.waitForFinished(plimset::test::kProgramGuardMs);
    if (!finished) process.kill();
    const bool normalExit = finished && process.exitStatus() == QProcess::NormalExit;
    return {normalExit ? process.exitCode() : -1, process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString() + (finished ? "" : "[no exit within the guard]")};
}

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '{') lines.push_back(json::parse(line));
    }
    return lines;
}

std::vector<json> fileJsonLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return jsonLines(buffer.str());
}

class RoadTest : public ::testing::TestWithParam<Road> {};

TEST_P(RoadTest, AWorkoutIsCountedRestedEndedAndStored) {
    const Road& road = GetParam();
    plimset::test::TemporaryFolder home("plimset-road");
    const auto scriptFile = home.path() / "road.script";
    std::ofstream(scriptFile) << script(road);

    const ProgramRun run = runProgram(home.path() / "data", scriptFile);
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    // The stored workout: two sets, the automatic rest, the goal settings at the end.
    const std::vector<json> workouts = jsonLines(run.output);
    ASSERT_EQ(workouts.size(), 1u) << run.output;
    const json& workout = workouts.front();
    EXPECT_EQ(workout["type"], "openGoal");
    EXPECT_EQ(workout["sets"], json::array({10, 5}));
    EXPECT_EQ(workout["goal"], json({{"daily", 12}, {"weekly", 100}, {"monthly", 0}, {"yearly", 0}}));
    ASSERT_EQ(workout["rests"].size(), 1u);
    const double start = workout["start"];
    const double restStart = workout["rests"][0][0];
    const double restEnd = workout["rests"][0][1];
    const double end = workout["end"];
    // The rest follows ten seconds without a push-up and lasts until its stop; each road's times are exact on
    // the manual clock (by tap: the tenth push-up at 9.5 s, the rest from 19.5 s, stopped at 40 s and closed
    // when its 0.5 s animation is done).
    EXPECT_NEAR(restStart - start, road.restStart, 1e-6) << road.name;
    EXPECT_NEAR(restEnd - start, road.restEnd, 1e-6) << road.name;
    EXPECT_NEAR(end - start, road.end, 1e-6) << road.name;

    // The event of the end, with its parameters.
    int finished = 0;
    for (const json& line : fileJsonLines(home.path() / "data" / "analytics.jsonl")) {
        if (line.value("event", "") != "finishedWorkout") continue;
        ++finished;
        EXPECT_EQ(line["parameters"]["push_ups"], 15);
        EXPECT_EQ(line["parameters"]["sets"], 2);
        // The workout clock counts whole seconds without the rest.
        EXPECT_EQ(line["parameters"]["timeInterval"], road.clockSeconds) << road.name;
    }
    EXPECT_EQ(finished, 1);

    // The unfinished-workout snapshot is cleared from both settings files.
    for (const auto& file :
         {home.path() / "data" / "settings" / "standard.json", home.path() / "data" / "group" / "settings.json"}) {
        std::ifstream in(file);
        ASSERT_TRUE(in) << file;
        const json settings = json::parse(in);
        EXPECT_FALSE(settings.contains("restorableWorkout")) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RoadTest,
    // A face push-up counts two thirds into its second of frames, so that road's workout starts later; a burst
    // takes 0.1 s of clock per push-up.
    ::testing::Values(
        Road{"tap", "none", false, {"tap pushUpButtonView"}, 0, 19.5, 40.5, 47.0, 25},
        Road{"proximity", "proximitySensor", false, {"proximity near", "proximity far"}, 0, 19.5, 40.5, 47.0, 25},
        Road{"face", "faceDetection", false, {faceFrames()}, 1.0, 19.5, 39.8333333, 46.3333333, 25},
        Road{"burst",
             "none",
             true,
             {"tap pushUpButtonView", "wait 0.05", "tap pushUpButtonView", "wait 0.05", "tap pushUpButtonView"},
             0.1,
             19.5,
             40.25,
             46.75,
             25}),
    [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

}  // namespace
