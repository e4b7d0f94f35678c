#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <sstream>

#include "dispatch/Clock.h"
#include "face/Recording.h"
#include "face/Session.h"
#include "model/Preferences.h"
#include "shell/ScriptRunner.h"
#include "ui/Device.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

using shell::ScriptCommand;
using shell::ScriptRunner;
using Kind = ScriptCommand::Kind;

std::vector<ScriptCommand> parsed(std::string_view text) {
    auto result = ScriptRunner::parse(text, "t.script");
    if (auto* error = std::get_if<std::string>(&result)) ADD_FAILURE() << *error;
    auto* commands = std::get_if<std::vector<ScriptCommand>>(&result);
    return commands ? *commands : std::vector<ScriptCommand>{};
}

std::string parseError(std::string_view text) {
    auto result = ScriptRunner::parse(text, "t.script");
    auto* error = std::get_if<std::string>(&result);
    return error ? *error : std::string("(parsed)");
}

TEST(ScriptParsing, EveryCommandWithItsArguments) {
    const auto commands = parsed(
        "# a demo\n"
        "\n"
        "tap startButton   # comment\n"
        "wait 2.5\n"
        "proximity near\n"
        "proximity far\n"
        "face 45 30.5 20\n"
        "set countdownTimer false\n"
        "set voiceIdentifier en us voice\n"
        "screenshot out/start screen.png\n"
        "expect workoutLabel Workout #1  \n"
        "dump\n");
    ASSERT_EQ(commands.size(), 10u);
    EXPECT_EQ(commands[0].kind, Kind::tap);
    EXPECT_EQ(commands[0].name, QStringLiteral("startButton"));
    EXPECT_EQ(commands[0].line, 3);
    EXPECT_EQ(commands[1].kind, Kind::wait);
    EXPECT_DOUBLE_EQ(commands[1].seconds, 2.5);
    EXPECT_TRUE(commands[2].near);
    EXPECT_FALSE(commands[3].near);
    EXPECT_EQ(commands[4].distances, (std::vector<double>{45, 30.5, 20}));
    EXPECT_EQ(commands[5].name, QStringLiteral("countdownTimer"));
    EXPECT_EQ(commands[5].text, QStringLiteral("false"));
    EXPECT_EQ(commands[6].text, QStringLiteral("en us voice"));
    EXPECT_EQ(commands[7].text, QStringLiteral("out/start screen.png"));
    EXPECT_EQ(commands[8].kind, Kind::expect);
    EXPECT_EQ(commands[8].text, QStringLiteral("Workout #1"));  // '#' inside the text is no comment
    EXPECT_EQ(commands[9].kind, Kind::dump);
    EXPECT_EQ(commands[9].line, 12);
}

TEST(ScriptParsing, ErrorsNameTheFileAndLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tap a\nfly away\n", "t.script:2: unknown command fly"},
        {"tap\n", "t.script:1: tap takes one control name"},
        {"tap a b\n", "t.script:1: tap takes one control name"},
        {"wait soon\n", "t.script:1: wait takes a number of seconds (0 or more)"},
        {"wait -1\n", "t.script:1: wait takes a number of seconds (0 or more)"},
        {"wait inf\n", "t.script:1: wait takes a number of seconds (0 or more)"},
        {"wait nan\n", "t.script:1: wait takes a number of seconds (0 or more)"},
        {"wait 1e22\n", "t.script:1: wait: 1e22 seconds is more than 10 years (315360000 seconds)"},
        {"wait 315360000.5\n", "t.script:1: wait: 315360000.5 seconds is more than 10 years (315360000 seconds)"},
        {"proximity close\n", "t.script:1: proximity takes near or far"},
        {"face\n", "t.script:1: face takes one or more eye distances in centimetres"},
        {"face 40 x\n", "t.script:1: face: not a distance in centimetres: x"},
        {"face 0\n", "t.script:1: face: not a distance in centimetres: 0"},
        {"set sound\n", "t.script:1: set takes a preference key and a value"},
        {"set volume 3\n", "t.script:1: set: unknown preference volume"},
        {"screenshot\n", "t.script:1: screenshot takes a file path"},
        {"expect\n", "t.script:1: expect takes a label name and its text"},
        {"dump all\n", "t.script:1: dump takes nothing"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(parseError(text), message) << text;
    // The longest wait itself is fine.
    const auto longest = parsed("wait 315360000\n");
    ASSERT_EQ(longest.size(), 1u);
    EXPECT_DOUBLE_EQ(longest[0].seconds, 315360000.0);
}

// A screen with a button that counts taps into a label, and a hidden button.
class CounterScreen : public ui::ViewController {
protected:
    void loadView() override {
        auto* view = new QWidget;
        auto* layout = new QVBoxLayout(view);
        auto* label = new QLabel(QStringLiteral("0"), view);
        label->setObjectName(QStringLiteral("countLabel"));
        auto* button = new QPushButton(QStringLiteral("Count"), view);
        button->setObjectName(QStringLiteral("countButton"));
        auto* hidden = new QPushButton(QStringLiteral("Hidden"), view);
        hidden->setObjectName(QStringLiteral("hiddenButton"));
        hidden->hide();
        auto* disabled = new QPushButton(QStringLiteral("Disabled"), view);
        disabled->setObjectName(QStringLiteral("disabledButton"));
        disabled->setEnabled(false);
        layout->addWidget(label);
        layout->addWidget(button);
        layout->addWidget(disabled);
        QObject::connect(button, &QPushButton::clicked, label,
                         [label] { label->setText(QString::number(label->text().toInt() + 1)); });
        setView(view);
    }
};

class ScriptRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.setRootViewController(std::make_unique<CounterScreen>());
        window_.makeKeyAndVisible();
    }
    std::optional<std::string> run(std::string_view text) {
        auto commands = std::get<std::vector<ScriptCommand>>(ScriptRunner::parse(text, "run.script"));
        ScriptRunner::Hooks hooks;
        hooks.dump = [](std::ostream& out) { out << "{}\n"; };
        ScriptRunner runner(window_, "run.script", out_, hooks);
        return runner.run(commands);
    }

    ui::Window window_;
    std::ostringstream out_;
};

TEST_F(ScriptRunTest, TapsWaitsSetsAndReads) {
    const double before = dispatch::Clock::current().uptime();
    ui::Device::setProximityMonitoringEnabled(true);
    EXPECT_EQ(run("tap countButton\ntap countButton\nexpect countLabel 2\nwait 1.25\n"
                  "proximity near\nset dailyGoal 150\nset voiceIdentifier alex\nset countdownTimer false\ndump\n"),
              std::nullopt);
    EXPECT_DOUBLE_EQ(dispatch::Clock::current().uptime() - before, 1.25);
    EXPECT_TRUE(ui::Device::proximityState());
    ui::Device::setProximityState(false);
    ui::Device::setProximityMonitoringEnabled(false);
    EXPECT_EQ(Preferences::shared().integer(Preferences::PreferenceType::dailyGoal), 150);
    EXPECT_EQ(Preferences::shared().string(Preferences::PreferenceType::voiceIdentifier), "alex");
    EXPECT_FALSE(Preferences::shared().boolValue(Preferences::PreferenceType::countdownTimer));
    EXPECT_EQ(out_.str(), "{}\n");
}

TEST_F(ScriptRunTest, FaceFramesReachTheRunningSessionOneSixtiethApart) {
    face::Session session(std::make_shared<const face::Recording>());
    std::vector<double> distances;
    std::vector<double> times;
    session.setHandlers({[&](const face::Frame& frame) {
                             distances.push_back(std::round(frame.eyes.left.length() * 100.0));
                             times.push_back(frame.timestamp);
                         },
                         {}});
    EXPECT_EQ(run("face 40\n"), std::nullopt);  // no session running: the frame goes nowhere
    EXPECT_TRUE(distances.empty());
    session.start();
    EXPECT_EQ(run("face 45 30 20\n"), std::nullopt);
    session.stop();
    EXPECT_EQ(distances, (std::vector<double>{45, 30, 20}));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[1] - times[0], 1.0 / 60.0, 1e-9);
    EXPECT_NEAR(times[2] - times[1], 1.0 / 60.0, 1e-9);
}

TEST_F(ScriptRunTest, FailuresStopTheRunWithTheLine) {
    EXPECT_EQ(run("tap countButton\ntap noButton\ntap countButton\n"),
              "run.script:2: no control noButton on CounterScreen");
    EXPECT_EQ(ui::text(ui::findControl(window_.rootViewController()->view(), QStringLiteral("countLabel"))),
              QStringLiteral("1"));  // the run stopped at line 2
    EXPECT_EQ(run("tap hiddenButton\n"), "run.script:1: no control hiddenButton on CounterScreen");
    EXPECT_EQ(run("tap disabledButton\n"), "run.script:1: control disabledButton is disabled");
    EXPECT_EQ(run("expect countLabel 7\n"), "run.script:1: label countLabel shows \"1\", expected \"7\"");
    EXPECT_EQ(run("expect nothingHere 7\n"), "run.script:1: no label nothingHere on CounterScreen");
    EXPECT_EQ(run("screenshot /proc/no/such/folder/x.png\n"), "run.script:1: cannot write /proc/no/such/folder/x.png");
}

}  // namespace
