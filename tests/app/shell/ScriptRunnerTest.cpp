/*
 * Tests the script language that drives the app from a text file. `ScriptRunner::parse` turns
 * lines into `ScriptCommand` values or a single "file:line: message" error, and `ScriptRunner`
 * runs the commands against a `ui::Window`, stopping at the first failure and naming its line. The
 * parse tests cover each built-in command's arguments and errors. The run tests use small screens
 * built here, registered by identifier in the shared registry: a counter, a form with selectable
 * and editable controls, a pushing detail screen and a stored-workout screen. Other tests cover
 * registered commands, the clock and store commands that may run before launch, links and share
 * sheets.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "controls/ScrollingLabel.h"
#include "core/Date.h"
#include "core/TimeZone.h"
#include "dispatch/Clock.h"
#include "face/Recording.h"
#include "face/Session.h"
#include "model/Preferences.h"
#include "shell/LinkHandling.h"
#include "shell/Registry.h"
#include "shell/ScriptCommands.h"
#include "shell/ScriptRunner.h"
#include "shell/ShellSubsystem.h"
#include "shell/ShowsStoredWorkout.h"
#include "ui/AlertController.h"
#include "ui/Device.h"
#include "ui/NavigationController.h"
#include "ui/ShareSheet.h"
#include "ui/TabBarController.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

using shell::ScriptCommand;
using shell::ScriptRunner;
using Kind = ScriptCommand::Kind;

// Parses under the name t.script; a parse error becomes a test failure and an empty list, so a
// caller's size assertion also fails instead of reading a missing variant.
std::vector<ScriptCommand> parsed(std::string_view text) {
    auto result = ScriptRunner::parse(text, "t.script");
    if (auto* error = std::get_if<std::string>(&result)) ADD_FAILURE() << *error;
    auto* commands = std::get_if<std::vector<ScriptCommand>>(&result);
    return commands ? *commands : std::vector<ScriptCommand>{};
}

// Returns the error text, or "(parsed)" when the text parsed, so an unexpected success shows in
// the failure message.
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
    // face keeps each distance as written, fractions included.
    EXPECT_EQ(commands[4].distances, (std::vector<double>{45, 30.5, 20}));
    EXPECT_EQ(commands[5].name, QStringLiteral("countdownTimer"));
    EXPECT_EQ(commands[5].text, QStringLiteral("false"));
    // set keeps everything after the key as its value, spaces included.
    EXPECT_EQ(commands[6].text, QStringLiteral("en us voice"));
    // screenshot takes the rest of the line as the path, so spaces in it need no quoting.
    EXPECT_EQ(commands[7].text, QStringLiteral("out/start screen.png"));
    // The trailing spaces after expect's text are trimmed.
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
        {"set hasPromptedHealthKit 1\n", "t.script:1: set: hasPromptedHealthKit takes true or false"},
        {"screenshot\n", "t.script:1: screenshot takes a file path"},
        {"share\n", "t.script:1: share takes a file path"},
        {"expect\n", "t.script:1: expect takes a label name and its text"},
        {"dump all\n", "t.script:1: dump takes nothing"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(parseError(text), message) << text;
    // The longest wait itself is fine.
    const auto longest = parsed("wait 315360000\n");
    ASSERT_EQ(longest.size(), 1u);
    EXPECT_DOUBLE_EQ(longest[0].seconds, 315360000.0);
}

TEST(ScriptParsing, TheCommandsForHistoriesAndEveryScreen) {
    const auto commands = parsed(
        "set dailyGoal 5\n"
        "clock 2024-03-05T08:30\n"
        "insert 2024-03-04T07:15 25 3\n"
        "insert 2024-02-29T18:00:30 10   # leap day\n"
        "tab Leaderboard\n"
        "select Last 7 days   # comment\n"
        "show StatsViewController\n"
        "type nameField  Ada # Lovelace \n"
        "type nameField\n"
        "alert Don't Allow\n"
        "back\n"
        "expect-screen StatsViewController\n");
    ASSERT_EQ(commands.size(), 12u);
    // `countBeforeLaunch` counts the leading run of set, clock and insert: the first four lines
    // here, stopping at tab.
    EXPECT_EQ(ScriptRunner::countBeforeLaunch(commands), 4u);
    EXPECT_EQ(commands[1].kind, Kind::clock);
    // Seconds default to 0 when the time gives only hours and minutes.
    EXPECT_EQ(commands[1].dateTime, (shell::ScriptDateTime{2024, 3, 5, 8, 30, 0}));
    EXPECT_EQ(commands[2].kind, Kind::insert);
    EXPECT_EQ(commands[2].dateTime, (shell::ScriptDateTime{2024, 3, 4, 7, 15, 0}));
    EXPECT_EQ(commands[2].count, 25);
    EXPECT_EQ(commands[2].sets, 3);
    // The leap day 2024-02-29 is accepted, here with seconds given.
    EXPECT_EQ(commands[3].dateTime, (shell::ScriptDateTime{2024, 2, 29, 18, 0, 30}));
    EXPECT_EQ(commands[3].count, 10);
    // The number of sets defaults to 1 when omitted.
    EXPECT_EQ(commands[3].sets, 1);
    EXPECT_EQ(commands[4].kind, Kind::tab);
    EXPECT_EQ(commands[4].text, QStringLiteral("Leaderboard"));
    EXPECT_EQ(commands[5].kind, Kind::select);
    // select's text has its trailing comment and spaces removed.
    EXPECT_EQ(commands[5].text, QStringLiteral("Last 7 days"));
    EXPECT_EQ(commands[6].kind, Kind::show);
    EXPECT_EQ(commands[6].text, QStringLiteral("StatsViewController"));
    EXPECT_EQ(commands[7].kind, Kind::type);
    EXPECT_EQ(commands[7].name, QStringLiteral("nameField"));
    EXPECT_EQ(commands[7].text, QStringLiteral("Ada # Lovelace"));  // the rest of the line as it stands
    EXPECT_EQ(commands[8].text, QString());                         // clears the field
    EXPECT_EQ(commands[9].kind, Kind::alert);
    // An alert title may hold an apostrophe and spaces.
    EXPECT_EQ(commands[9].text, QStringLiteral("Don't Allow"));
    EXPECT_EQ(commands[10].kind, Kind::back);
    EXPECT_EQ(commands[11].kind, Kind::expectScreen);
    EXPECT_EQ(commands[11].text, QStringLiteral("StatsViewController"));
    // A tap first means nothing counts as runnable before launch, not even the insert after it.
    EXPECT_EQ(ScriptRunner::countBeforeLaunch(parsed("tap a\ninsert 2024-03-04T07:15 5\n")), 0u);
}

TEST(ScriptParsing, ErrorsOfTheCommandsForHistoriesAndEveryScreen) {
    const std::string clockUsage = "clock takes a date and time YYYY-MM-DDTHH:MM[:SS]";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"clock\n", "t.script:1: " + clockUsage},
        {"clock 2024-03-05T08:30 now\n", "t.script:1: " + clockUsage},
        {"clock 2024-03-05 08:30\n", "t.script:1: " + clockUsage},
        {"clock 2024-3-05T08:30\n", "t.script:1: " + clockUsage},
        {"clock 2024-13-01T08:30\n", "t.script:1: " + clockUsage},
        {"clock 2024-04-31T08:30\n", "t.script:1: " + clockUsage},
        {"clock 2023-02-29T08:30\n", "t.script:1: " + clockUsage},
        {"clock 2024-03-05T24:00\n", "t.script:1: " + clockUsage},
        {"clock 2024-03-05T08:60\n", "t.script:1: " + clockUsage},
        {"clock 2024-03-05T08:30:60\n", "t.script:1: " + clockUsage},
        {"clock 2024-03-05T08:30:5\n", "t.script:1: " + clockUsage},
        {"tap a\nclock 2024-03-05T08:30\n",
         "t.script:2: clock belongs at the top, before every command but set and insert"},
        {"clock 2024-03-05T08:30\nset dailyGoal 5\nclock 2024-03-06T08:30\n",
         "t.script:3: clock is already set on line 1"},
        {"insert\n", "t.script:1: insert takes a start YYYY-MM-DDTHH:MM, a number of push-ups and optionally of sets"},
        {"insert 2024-03-05T08:30\n",
         "t.script:1: insert takes a start YYYY-MM-DDTHH:MM, a number of push-ups and optionally of sets"},
        {"insert 2024-03-05T08:30 10 2 1\n",
         "t.script:1: insert takes a start YYYY-MM-DDTHH:MM, a number of push-ups and optionally of sets"},
        {"insert yesterday 10\n", "t.script:1: insert: not a date and time YYYY-MM-DDTHH:MM: yesterday"},
        {"insert 2024-03-05T08:30 ten\n", "t.script:1: insert: not a number of push-ups: ten"},
        {"insert 2024-03-05T08:30 0\n", "t.script:1: insert: not a number of push-ups: 0"},
        {"insert 2024-03-05T08:30 2.5\n", "t.script:1: insert: not a number of push-ups: 2.5"},
        {"insert 2024-03-05T08:30 10 0\n", "t.script:1: insert: not a number of sets: 0"},
        {"insert 2024-03-05T08:30 10 x\n", "t.script:1: insert: not a number of sets: x"},
        {"insert 2024-03-05T08:30 3 4\n", "t.script:1: insert: more sets than push-ups"},
        {"tab\n", "t.script:1: tab takes a tab title"},
        {"select   # nothing\n", "t.script:1: select takes the text of what to select"},
        {"alert\n", "t.script:1: alert takes an action title"},
        {"show\n", "t.script:1: show takes a screen identifier"},
        {"show Some Screen\n", "t.script:1: show takes a screen identifier"},
        {"expect-screen\n", "t.script:1: expect-screen takes a screen identifier"},
        {"type\n", "t.script:1: type takes a text field name and the text"},
        {"back now\n", "t.script:1: back takes nothing"},
        {"watch\n", "t.script:1: watch takes activated, or received, a message kind 0 to 5 and a count"},
        {"watch received 6\n", "t.script:1: watch takes activated, or received, a message kind 0 to 5 and a count"},
        {"watch received 4 0\n", "t.script:1: watch takes activated, or received, a message kind 0 to 5 and a count"},
        {"watch activated 4\n", "t.script:1: watch takes activated, or received, a message kind 0 to 5 and a count"},
        {"activity\n", "t.script:1: activity takes one type"},
        {"quick-action a b\n", "t.script:1: quick-action takes one type"},
        {"deliveries\n", "t.script:1: deliveries takes a count from 1 to 1000"},
        {"deliveries 0\n", "t.script:1: deliveries takes a count from 1 to 1000"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(parseError(text), message) << text;
}

TEST(ScriptParsing, TheEntryPointCommands) {
    const auto commands = parsed(
        "activity org.plimset.openWorkoutActivity\n"
        "quick-action org.plimset.app.feedback   # the mail\n"
        "deliveries 2\n");
    // Each entry-point command takes one word; the comment after the quick action is dropped.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].kind, Kind::activity);
    EXPECT_EQ(commands[0].text, QStringLiteral("org.plimset.openWorkoutActivity"));
    EXPECT_EQ(commands[1].kind, Kind::quickAction);
    EXPECT_EQ(commands[1].text, QStringLiteral("org.plimset.app.feedback"));
    EXPECT_EQ(commands[2].kind, Kind::deliveries);
    EXPECT_EQ(commands[2].count, 2);
}

// A screen in an olive of its own (for pictures) with a button that counts taps into a label, and a hidden button.
class CounterScreen : public ui::ViewController {
public:
    // The fixed colour the screenshot test looks for in the window's picture.
    static constexpr QColor background{96, 128, 32};

protected:
    void loadView() override {
        auto* view = new QWidget;
        // Auto-fill makes the palette colour paint the view, so the colour shows in a screenshot.
        view->setAutoFillBackground(true);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, background);
        view->setPalette(palette);
        auto* layout = new QVBoxLayout(view);
        auto* label = new QLabel(QStringLiteral("0"), view);
        label->setObjectName(QStringLiteral("countLabel"));
        auto* button = new QPushButton(QStringLiteral("Count"), view);
        button->setObjectName(QStringLiteral("countButton"));
        // Hidden and kept out of the layout, so tapping it must fail as if there were no such
        // control.
        auto* hidden = new QPushButton(QStringLiteral("Hidden"), view);
        hidden->setObjectName(QStringLiteral("hiddenButton"));
        hidden->hide();
        auto* disabled = new QPushButton(QStringLiteral("Disabled"), view);
        disabled->setObjectName(QStringLiteral("disabledButton"));
        // Disabled but visible, so tapping it fails with its own message.
        disabled->setEnabled(false);
        layout->addWidget(label);
        layout->addWidget(button);
        layout->addWidget(disabled);
        // Each tap adds one to the number in the label: "0" becomes "1", then "2".
        QObject::connect(button, &QPushButton::clicked, label,
                         [label] { label->setText(QString::number(label->text().toInt() + 1)); });
        setView(view);
    }
};

class ScriptRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty factory gives the screen an identifier that failure messages can name, without
        // letting show make it.
        shell::Registry::shared().registerScreen<CounterScreen>(QStringLiteral("CounterScreen"), {});
        window_.setRootViewController(std::make_unique<CounterScreen>());
        window_.makeKeyAndVisible();
    }
    // Parsing uses `std::get`, so a script that fails to parse throws `std::bad_variant_access`
    // here; the hooks replace dump's output with {} and record each screenshot path.
    std::optional<std::string> run(std::string_view text) {
        auto commands = std::get<std::vector<ScriptCommand>>(ScriptRunner::parse(text, "run.script"));
        ScriptRunner::Hooks hooks;
        hooks.dump = [](std::ostream& out) { out << "{}\n"; };
        hooks.screenshotWritten = [this](const std::filesystem::path& path) { written_.push_back(path); };
        // A new runner for each call, while `out_` and `written_` keep collecting across every
        // call in one test.
        ScriptRunner runner(window_, "run.script", out_, hooks);
        return runner.run(commands);
    }

    ui::Window window_;
    std::ostringstream out_;
    std::vector<std::filesystem::path> written_;
};

TEST_F(ScriptRunTest, AScreenshotIsThePictureOfTheWindowInItsOwnFolder) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A folder that does not exist yet, and names with spaces.
    const std::filesystem::path path = std::filesystem::path(folder.path().toStdString()) / "new folder" / "a shot.png";
    EXPECT_EQ(run("tap countButton\nscreenshot " + path.string() + "\n"), std::nullopt);
    EXPECT_EQ(written_, std::vector<std::filesystem::path>{path});
    const QImage image(QString::fromStdString(path.string()));
    ASSERT_FALSE(image.isNull()) << "the missing folder is made";
    // The picture is in device pixels: the window's size times the ratio.
    EXPECT_EQ(image.size(), window_.size() * image.devicePixelRatio());
    QWidget* view = window_.rootViewController()->view();
    // Device pixels per window pixel, for example 2.0 at double density, used to map window points
    // into the image.
    const double scale = double(image.width()) / window_.width();
    const auto at = [&](QPoint local) {
        const QPoint p = view->mapTo(&window_, local);
        return image.pixelColor(qRound(p.x() * scale), qRound(p.y() * scale));
    };
    // A point near the bottom-left with no child widget, where only the screen's own background is
    // drawn.
    const QPoint corner(2, view->height() - 3);
    ASSERT_EQ(view->childAt(corner), nullptr);
    EXPECT_EQ(at(corner), CounterScreen::background) << "the screen's own background";
    // The button is drawn over it: its face is not the background.
    auto* button = view->findChild<QPushButton*>(QStringLiteral("countButton"));
    ASSERT_NE(button, nullptr);
    // Sampled below the button's centre, still inside the button.
    EXPECT_NE(at(button->geometry().center() + QPoint(0, button->height() / 4)), CounterScreen::background);
}

TEST_F(ScriptRunTest, TapsWaitsSetsAndReads) {
    // wait 1.25 must move the dispatch clock's uptime by exactly 1.25 seconds.
    const double before = dispatch::Clock::current().uptime();
    // Monitoring must be on for proximity near to take effect; the state and the monitoring are
    // both reset after the run.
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
    // The only output is the dump hook's line.
    EXPECT_EQ(out_.str(), "{}\n");
}

// A subsystem's own command, registered beside its screens: parsed and run like the shell's, its failures with
// the line; a word already taken stays with its first command.
TEST_F(ScriptRunTest, ACommandAddedThroughTheRegistryParsesAndRunsLikeTheShellsOwn) {
    auto& commands = shell::ScriptCommands::shared();
    // `add` returns false for a word that is already taken; when tests repeat in one process the
    // command is left from an earlier round, hence the `find` check.
    const bool added = commands.add(
        {"press-count", Kind::registered,
         [](const shell::ScriptArguments& arguments, ScriptCommand& command) -> std::optional<std::string> {
             const auto words = arguments.words();
             // Exactly one integer word of at least 1, or else the usage message.
             const auto times = words.size() == 1 ? shell::scriptInteger(words[0]) : std::nullopt;
             if (!times || *times < 1) return std::string("press-count takes a number of presses");
             command.count = *times;
             return std::nullopt;
         },
         [](ScriptRunner& runner, const ScriptCommand& command) -> std::optional<std::string> {
             // Finds the count button on the screen in front, taps it `command.count` times and
             // lets the runner settle before the next command.
             QWidget* button = ScriptRunner::controlInFront(runner.window(), QStringLiteral("countButton"));
             if (!button) return std::string("no count button");
             for (long long i = 0; i < command.count; ++i) ui::tap(button);
             runner.settle();
             return std::nullopt;
         }});
    if (!added) {
        ASSERT_NE(commands.find("press-count"), nullptr) << "added by an earlier repetition";
    }
    // A word the shell already uses cannot be taken by a registered command.
    EXPECT_FALSE(
        commands.add({"tap", Kind::registered,
                      [](const shell::ScriptArguments&, ScriptCommand&) { return std::optional<std::string>(); },
                      [](ScriptRunner&, const ScriptCommand&) { return std::optional<std::string>(); }}))
        << "the shell's tap stays";

    const auto parsedCommands = parsed("press-count 3 # three presses\n");
    ASSERT_EQ(parsedCommands.size(), 1u);
    EXPECT_EQ(parsedCommands[0].kind, Kind::registered);
    EXPECT_EQ(parsedCommands[0].word, "press-count");
    EXPECT_EQ(parsedCommands[0].count, 3);
    EXPECT_EQ(parseError("tap a\npress-count none\n"), "t.script:2: press-count takes a number of presses");
    // Registered commands are not counted as runnable before launch.
    EXPECT_EQ(ScriptRunner::countBeforeLaunch(parsed("press-count 1\n")), 0u) << "it runs once the app is up";

    EXPECT_EQ(run("press-count 3\nexpect countLabel 3\n"), std::nullopt);
    // print writes a name and its text; locate writes a name, then x, y, width and height in
    // window coordinates.
    EXPECT_EQ(run("print countLabel\nlocate countButton\n"), std::nullopt);
    std::istringstream printed(out_.str());
    std::string label, name;
    int x = -1, y = -1, width = 0, height = 0;
    std::getline(printed, label);
    EXPECT_EQ(label, "countLabel 3");
    printed >> name >> x >> y >> width >> height;
    QWidget* button = ScriptRunner::controlInFront(window_, QStringLiteral("countButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(name, "countButton");
    EXPECT_EQ(QRect(x, y, width, height), QRect(button->mapTo(&window_, QPoint(0, 0)), button->size()))
        << "locate gives the control's place in the window";
}

// The window's size as a person drags it, never below its smallest; `window` says it; `expect-reachable` judges the
// controls in the window as it is, naming one that lies below it.
TEST_F(ScriptRunTest, TheWindowTakesTheSizeAskedDownToItsSmallestAndEveryControlIsJudgedInIt) {
    // 100 by 200 is below the window's smallest size, so the second window line reports
    // `minimumSize` instead.
    EXPECT_EQ(run("window-size 400 700\nwindow\nwindow-size 100 200\nwindow\nexpect-reachable\n"), std::nullopt);
    EXPECT_EQ(out_.str(), "window 400 700\nwindow " + std::to_string(ui::Window::minimumSize.width()) + " " +
                              std::to_string(ui::Window::minimumSize.height()) + "\n");
    auto* low = new QPushButton(QStringLiteral("Low"), window_.rootViewController()->view());
    low->setObjectName(QStringLiteral("lowButton"));
    // Spans y 650 to 680: below a 640-high window, inside a 700-high one.
    low->setGeometry(10, 650, 80, 30);
    low->show();
    const auto failed = run("window-size 390 640\nexpect-reachable\n");
    ASSERT_TRUE(failed.has_value());
    EXPECT_NE(failed->find("lowButton"), std::string::npos) << *failed;
    EXPECT_EQ(run("window-size 390 700\nexpect-reachable\n"), std::nullopt) << "all of it inside";
    // window-size takes exactly two integers from 1 to 10000.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"window-size 390\n", "t.script:1: window-size takes a width and a height in pixels, 1 to 10000"},
             {"window-size 0 600\n", "t.script:1: window-size takes a width and a height in pixels, 1 to 10000"},
             {"window-size 390 tall\n", "t.script:1: window-size takes a width and a height in pixels, 1 to 10000"},
             {"window-size 390 10001\n", "t.script:1: window-size takes a width and a height in pixels, 1 to 10000"},
             {"window now\n", "t.script:1: window takes nothing"},
         }) {
        EXPECT_EQ(parseError(text), message) << text;
    }
}

TEST_F(ScriptRunTest, FaceFramesReachTheRunningSessionOneSixtiethApart) {
    // An empty recording, so the handlers see only the frames the script sends.
    face::Session session(std::make_shared<const face::Recording>());
    std::vector<double> distances;
    std::vector<double> times;
    session.setHandlers({[&](const face::Frame& frame) {
                             // Multiplies the left eye vector's length by 100 and rounds, so a
                             // script distance comes back as a whole number: 45 for face 45.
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
    // The frames of one face command are stamped 1/60 s apart, about 0.0167 s.
    EXPECT_NEAR(times[1] - times[0], 1.0 / 60.0, 1e-9);
    EXPECT_NEAR(times[2] - times[1], 1.0 / 60.0, 1e-9);
}

TEST_F(ScriptRunTest, FailuresStopTheRunWithTheLine) {
    EXPECT_EQ(run("tap countButton\ntap noButton\ntap countButton\n"),
              "run.script:2: no control noButton on CounterScreen");
    EXPECT_EQ(ui::text(ui::findControl(window_.rootViewController()->view(), QStringLiteral("countLabel"))),
              QStringLiteral("1"));  // the run stopped at line 2
    // A hidden control is treated as missing.
    EXPECT_EQ(run("tap hiddenButton\n"), "run.script:1: no control hiddenButton on CounterScreen");
    EXPECT_EQ(run("tap disabledButton\n"), "run.script:1: control disabledButton is disabled");
    EXPECT_EQ(run("expect countLabel 7\n"), "run.script:1: label countLabel shows \"1\", expected \"7\"");
    EXPECT_EQ(run("expect nothingHere 7\n"), "run.script:1: no label nothingHere on CounterScreen");
    // The folder under /proc cannot be made, so the write fails with the path in the message.
    EXPECT_EQ(run("screenshot /proc/no/such/folder/x.png\n"), "run.script:1: cannot write /proc/no/such/folder/x.png");
}

// A screen with what the script language selects, types into and reads: a list, a tab bar, a combo box, two
// segments, a menu, text fields, an alert; each choice shows in a label.
class FormScreen : public ui::ViewController {
protected:
    void loadView() override {
        auto* view = new QWidget;
        auto* layout = new QVBoxLayout(view);
        // Makes a named label in the layout; each label shows one control's last choice.
        const auto label = [&](const char* name) {
            auto* l = new QLabel(view);
            l->setObjectName(QString::fromLatin1(name));
            layout->addWidget(l);
            return l;
        };
        QLabel* picked = label("pickedLabel");
        QLabel* period = label("periodLabel");
        QLabel* size = label("sizeLabel");
        QLabel* segment = label("segmentLabel");
        QLabel* menuChoice = label("menuLabel");
        QLabel* echo = label("echoLabel");
        QLabel* alertChoice = label("alertLabel");

        auto* list = new QListWidget(view);
        list->setObjectName(QStringLiteral("dayList"));
        list->addItems({QStringLiteral("Monday: 10"), QStringLiteral("Tuesday: 20"), QStringLiteral("Sunday: 0")});
        // Without flags the Sunday row cannot be selected, and select Sunday fails.
        list->item(2)->setFlags(Qt::NoItemFlags);  // disabled: never selected
        QObject::connect(list, &QListWidget::itemClicked, picked,
                         [picked](QListWidgetItem* item) { picked->setText(item->text()); });
        layout->addWidget(list);

        auto* bar = new QTabBar(view);
        bar->addTab(QStringLiteral("Week"));
        // The & marks a mnemonic; the label strips it, and the script selects this tab as Month.
        bar->addTab(QStringLiteral("Mo&nth"));
        QObject::connect(bar, &QTabBar::currentChanged, period,
                         [bar, period](int index) { period->setText(bar->tabText(index).remove(QLatin1Char('&'))); });
        layout->addWidget(bar);

        auto* combo = new QComboBox(view);
        combo->setObjectName(QStringLiteral("sizeCombo"));
        combo->addItems({QStringLiteral("Small"), QStringLiteral("Large")});
        // `activated` fires only for a user's choice, so the label shows what the script selected
        // and not the initial entry.
        QObject::connect(combo, &QComboBox::activated, size,
                         [combo, size](int index) { size->setText(combo->itemText(index)); });
        layout->addWidget(combo);

        // Two checkable buttons in a group act as segments; the clicked one's text goes to the
        // label.
        auto* segments = new QButtonGroup(view);
        for (const QString& title : {QStringLiteral("Push-ups"), QStringLiteral("Sets")}) {
            auto* button = new QPushButton(title, view);
            button->setCheckable(true);
            segments->addButton(button);
            layout->addWidget(button);
        }
        QObject::connect(segments, &QButtonGroup::buttonClicked, segment,
                         [segment](QAbstractButton* button) { segment->setText(button->text()); });

        auto* menuButton = new QPushButton(QStringLiteral("Menu"), view);
        menuButton->setObjectName(QStringLiteral("menuButton"));
        auto* menu = new QMenu(view);
        for (const QString& title : {QStringLiteral("&Share"), QStringLiteral("Delete")}) {
            QObject::connect(menu->addAction(title), &QAction::triggered, menuChoice,
                             [menuChoice, title] { menuChoice->setText(QString(title).remove(QLatin1Char('&'))); });
        }
        // The menu pops up on a tap, and select then picks its entry by its text without the &.
        QObject::connect(menuButton, &QPushButton::clicked, menu, [menu] { menu->popup(QPoint(10, 10)); });
        layout->addWidget(menuButton);

        auto* name = new QLineEdit(QStringLiteral("Jane"), view);
        name->setObjectName(QStringLiteral("nameField"));
        // `textEdited` fires for edits but not for `setText`, so the echo label shows that type
        // acts as keys would.
        QObject::connect(name, &QLineEdit::textEdited, echo, [echo](const QString& text) { echo->setText(text); });
        layout->addWidget(name);
        auto* notes = new QPlainTextEdit(QStringLiteral("old notes"), view);
        notes->setObjectName(QStringLiteral("notesEdit"));
        layout->addWidget(notes);
        auto* locked = new QLineEdit(QStringLiteral("fixed"), view);
        locked->setObjectName(QStringLiteral("lockedField"));
        // Read-only: type must refuse it and leave its text as it is.
        locked->setReadOnly(true);
        layout->addWidget(locked);
        // A named widget with no text, for expect's refusal.
        auto* plain = new QWidget(view);
        plain->setObjectName(QStringLiteral("plainWidget"));
        layout->addWidget(plain);

        auto* alertButton = new QPushButton(QStringLiteral("Delete…"), view);
        alertButton->setObjectName(QStringLiteral("alertButton"));
        // Presents a two-action alert; each action writes its title into the alert label.
        QObject::connect(alertButton, &QPushButton::clicked, this, [this, alertChoice] {
            auto alert = std::make_unique<ui::AlertController>(QStringLiteral("Delete Workout"), QString());
            alert->addAction(QStringLiteral("Keep"), ui::AlertController::ActionStyle::cancel,
                             [alertChoice] { alertChoice->setText(QStringLiteral("Keep")); });
            alert->addAction(QStringLiteral("Delete"), ui::AlertController::ActionStyle::destructive,
                             [alertChoice] { alertChoice->setText(QStringLiteral("Delete")); });
            present(std::move(alert), false);
        });
        layout->addWidget(alertButton);
        setView(view);
    }
};

// A screen that pushes another of its kind.
class DetailScreen : public ui::ViewController {
protected:
    void loadView() override {
        auto* view = new QWidget;
        auto* more = new QPushButton(QStringLiteral("More"), view);
        more->setObjectName(QStringLiteral("moreButton"));
        // Each tap pushes a new DetailScreen onto the stack the screen sits in; the screen must
        // have a navigation controller.
        QObject::connect(more, &QPushButton::clicked, this, [this] {
            navigationController()->pushViewController(std::make_unique<DetailScreen>(), false);
        });
        setView(view);
    }
};

// A screen that shows one stored workout: it knows a single start and keeps the one it was given.
class StoredWorkoutScreen : public ui::ViewController, public shell::ShowsStoredWorkout {
public:
    static constexpr double kKnownStart = 1709622300;  // 2024-03-05 07:05:00 UTC
    // Null on success, or else a message that the runner prefixes with "workout:".
    std::optional<std::string> showStoredWorkout(core::Date start) override {
        // Only `kKnownStart` is accepted; any other start leaves `shown` unchanged.
        if (start.secondsSince1970() != kKnownStart) return "no stored workout starts then";
        shown = start;
        if (auto* label = view()->findChild<QLabel*>(QStringLiteral("startLabel"))) {
            // The label shows whole seconds since 1970, with no decimals.
            label->setText(QString::number(start.secondsSince1970(), 'f', 0));
        }
        return std::nullopt;
    }
    std::optional<core::Date> shown;

protected:
    void loadView() override {
        auto* view = new QWidget;
        (new QLabel(view))->setObjectName(QStringLiteral("startLabel"));
        setView(view);
    }
};

// Tabs "Form" and "Detail", each a navigation stack; the screens registered by identifier.
class ScriptScreensTest : public ::testing::Test {
protected:
    // Clears the registry, registers the shell's own part and three screens by identifier, then
    // builds a two-tab window directly instead of the shell's root.
    void SetUp() override {
        shell::Registry& registry = shell::Registry::shared();
        registry.clear();
        shell::registerSubsystem(registry);
        registry.registerScreen<FormScreen>(QStringLiteral("FormScreen"),
                                            [] { return std::make_unique<FormScreen>(); });
        registry.registerScreen<DetailScreen>(QStringLiteral("DetailScreen"),
                                              [] { return std::make_unique<DetailScreen>(); });
        registry.registerScreen<StoredWorkoutScreen>(QStringLiteral("StoredWorkoutScreen"),
                                                     [] { return std::make_unique<StoredWorkoutScreen>(); });
        auto tabs = std::make_unique<ui::TabBarController>();
        std::vector<std::unique_ptr<ui::ViewController>> screens;
        screens.push_back(std::make_unique<ui::NavigationController>(std::make_unique<FormScreen>()));
        // These titles are what the tab command matches.
        screens.back()->setTabBarItem({QStringLiteral("Form"), QImage()});
        screens.push_back(std::make_unique<ui::NavigationController>(std::make_unique<DetailScreen>()));
        screens.back()->setTabBarItem({QStringLiteral("Detail"), QImage()});
        tabs->setViewControllers(std::move(screens));
        tabs->setSelectedIndex(0);
        // Non-owning pointer; after the move the window owns the tab controller.
        tabs_ = tabs.get();
        window_ = std::make_unique<ui::Window>();
        window_->setRootViewController(std::move(tabs));
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        window_.reset();
        ui::flushDeferredDeletes();
        shell::Registry::shared().clear();
    }
    std::optional<std::string> run(std::string_view text) {
        auto parsed = ScriptRunner::parse(text, "run.script");
        // A parse error is returned with a "parse:" prefix, and nothing runs.
        if (auto* error = std::get_if<std::string>(&parsed)) return "parse: " + *error;
        ScriptRunner runner(*window_, "run.script", out_);
        return runner.run(std::get<std::vector<ScriptCommand>>(parsed));
    }
    // Looks only at the screen in front, as the runner does.
    QWidget* control(const char* name) const {
        return ScriptRunner::controlInFront(*window_, QString::fromLatin1(name));
    }

    std::unique_ptr<ui::Window> window_;
    ui::TabBarController* tabs_ = nullptr;
    std::ostringstream out_;
};

TEST_F(ScriptScreensTest, TabSelectsTheTabWithThatTitle) {
    EXPECT_EQ(run("tab Detail\nexpect-screen DetailScreen\ntab Form\nexpect-screen FormScreen\n"), std::nullopt);
    // The run ends on Form, index 0.
    EXPECT_EQ(tabs_->selectedIndex(), 0);
    EXPECT_EQ(run("tab Nowhere\n"), "run.script:1: no tab Nowhere (the tabs: Form, Detail)");
    EXPECT_EQ(run("tab Deta\n"), "run.script:1: no tab Deta (the tabs: Form, Detail)");  // whole titles only
    // A screen presented over the tabs hides their bar.
    EXPECT_EQ(run("show DetailScreen\ntab Form\n"), "run.script:2: no tab bar around DetailScreen");
}

TEST_F(ScriptScreensTest, SelectTapsRowsTabsEntriesSegmentsAndMenuEntries) {
    // Each select finds a visible item by its text: a list row, a tab, a combo entry, a segment, a
    // menu entry, and finally a tab of the tab bar itself.
    EXPECT_EQ(run("select Tuesday\nexpect pickedLabel Tuesday: 20\n"
                  "select Month\nexpect periodLabel Month\n"
                  "select Large\nexpect sizeLabel Large\nexpect sizeCombo Large\n"
                  "select Sets\nexpect segmentLabel Sets\n"
                  "tap menuButton\nselect Share\nexpect menuLabel Share\n"
                  "select Detail\nexpect-screen DetailScreen\n"),
              std::nullopt);
    EXPECT_EQ(tabs_->selectedIndex(), 1);  // the tab bar's items are segments too
    // The disabled row shows Sunday but is not selectable, so it counts as nothing showing it.
    EXPECT_EQ(run("tab Form\nselect Sunday\n"), "run.script:2: nothing showing \"Sunday\" on FormScreen");
    EXPECT_EQ(run("select Saturday\n"), "run.script:1: nothing showing \"Saturday\" on FormScreen");
}

TEST_F(ScriptScreensTest, TypeReplacesWhatAFieldHoldsAsKeysWould) {
    // type replaces the whole content; the # part stays because type takes the rest of the line.
    EXPECT_EQ(run("type nameField Ada # Lovelace\nexpect nameField Ada # Lovelace\nexpect echoLabel Ada # Lovelace\n"
                  "type notesEdit new notes\nexpect notesEdit new notes\n"
                  "type nameField\nexpect nameField \n"),
              std::nullopt);
    EXPECT_EQ(ui::text(control("echoLabel")), QString());  // clearing is an edit too
    EXPECT_EQ(run("type missingField x\n"), "run.script:1: no text field missingField on FormScreen");
    EXPECT_EQ(run("type pickedLabel x\n"), "run.script:1: pickedLabel is no text field");
    EXPECT_EQ(run("type lockedField x\n"), "run.script:1: text field lockedField takes no typing");
    // The read-only field kept its text.
    EXPECT_EQ(qobject_cast<QLineEdit*>(control("lockedField"))->text(), QStringLiteral("fixed"));
}

TEST_F(ScriptScreensTest, ExpectReadsLabelsButtonsAndFields) {
    // expect reads buttons, line edits, combo boxes and read-only fields as well as labels;
    // failure messages name the kind of control.
    EXPECT_EQ(run("expect menuButton Menu\nexpect nameField Jane\nexpect sizeCombo Small\nexpect lockedField fixed\n"),
              std::nullopt);
    EXPECT_EQ(run("expect nameField Bob\n"), "run.script:1: field nameField shows \"Jane\", expected \"Bob\"");
    EXPECT_EQ(run("expect menuButton Go\n"), "run.script:1: button menuButton shows \"Menu\", expected \"Go\"");
    EXPECT_EQ(run("expect plainWidget x\n"), "run.script:1: plainWidget is no label, button or field");
}

TEST_F(ScriptScreensTest, ShowPresentsARegisteredScreenAndBackPopsItsStack) {
    // show presents the registered screen inside a new navigation controller, so moreButton pushes
    // onto that presented stack.
    EXPECT_EQ(run("show DetailScreen\nexpect-screen DetailScreen\ntap moreButton\n"), std::nullopt);
    ui::ViewController* inFront = ui::topViewController(window_->rootViewController());
    ASSERT_NE(inFront, nullptr);
    ui::NavigationController* presented = inFront->navigationController();
    ASSERT_NE(presented, nullptr);
    EXPECT_TRUE(presented->isBeingPresented());
    EXPECT_EQ(presented->viewControllers().size(), 2u);
    // back pops the pushed DetailScreen, leaving the presented one in front.
    EXPECT_EQ(run("back\nexpect-screen DetailScreen\n"), std::nullopt);
    EXPECT_EQ(presented->viewControllers().size(), 1u);
    // With one screen left, back has nothing to pop.
    EXPECT_EQ(run("back\n"), "run.script:1: nothing to go back to from DetailScreen");
    EXPECT_EQ(run("show NoSuchScreen\n"), "run.script:1: no registered screen NoSuchScreen to show");
    // AlertController has no registered identifier, so it cannot be shown.
    EXPECT_EQ(run("show AlertController\n"), "run.script:1: no registered screen AlertController to show");
    EXPECT_EQ(run("expect-screen FormScreen\n"),
              "run.script:1: the screen in front is DetailScreen, expected FormScreen");

    // A screen whose class is not registered.
    presented->pushViewController(std::make_unique<ui::ViewController>(), false);
    EXPECT_EQ(run("expect-screen DetailScreen\n"),
              "run.script:1: the screen in front is an unregistered screen, expected DetailScreen");
    // back also pops a screen whose class is unregistered.
    EXPECT_EQ(run("back\nexpect-screen DetailScreen\n"), std::nullopt);
}

TEST_F(ScriptScreensTest, WorkoutHandsAStoredWorkoutToTheScreenInFront) {
    // workout hands the start to the screen in front; 07:05 matches `kKnownStart`, and the label
    // shows 1709622300.
    EXPECT_EQ(run("show StoredWorkoutScreen\nworkout 2024-03-05T07:05\nexpect startLabel 1709622300\n"), std::nullopt);
    // One minute later is refused with the screen's own message.
    EXPECT_EQ(run("workout 2024-03-05T07:06\n"), "run.script:1: workout: no stored workout starts then");
    // A screen that shows no workout refuses it.
    EXPECT_EQ(run("show DetailScreen\nworkout 2024-03-05T07:05\n"),
              "run.script:2: DetailScreen shows no stored workout");
}

TEST(ScriptParsing, WorkoutTakesAStart) {
    const auto commands = parsed("workout 2024-03-05T07:05\nworkout 2024-02-29T18:00:30  # leap day\n");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].kind, Kind::workout);
    EXPECT_EQ(commands[0].dateTime, (shell::ScriptDateTime{2024, 3, 5, 7, 5, 0}));
    EXPECT_EQ(commands[1].dateTime, (shell::ScriptDateTime{2024, 2, 29, 18, 0, 30}));
    EXPECT_EQ(ScriptRunner::countBeforeLaunch(commands), 0u) << "it runs once the app is up";
    const std::string usage = "t.script:1: workout takes the workout's start YYYY-MM-DDTHH:MM[:SS]";
    for (const char* text :
         {"workout\n", "workout today\n", "workout 2024-03-05 07:05\n", "workout 2024-02-30T07:05\n"}) {
        EXPECT_EQ(parseError(text), usage) << text;
    }
}

TEST(ScriptParsing, OpenTakesOneLink) {
    const auto commands = parsed("open plimset://start\nopen https://invite.plimset.app/a/b?x=1  # invite\n");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].kind, Kind::open);
    EXPECT_EQ(commands[0].text, QStringLiteral("plimset://start"));
    EXPECT_EQ(commands[1].text, QStringLiteral("https://invite.plimset.app/a/b?x=1"));
    EXPECT_EQ(ScriptRunner::countBeforeLaunch(commands), 0u) << "it runs once the app is up";
    // open needs one word with a scheme before the colon; a bare word, two links or an empty
    // scheme are refused.
    for (const char* text : {"open\n", "open stats\n", "open plimset://a plimset://b\n", "open ://x\n"}) {
        EXPECT_EQ(parseError(text), "t.script:1: open takes a link SCHEME:...") << text;
    }
}

// A link handler that takes links of one scheme and remembers them.
class RecordingLinkHandling final : public shell::LinkHandling {
public:
    // Records every link, accepted or not, and accepts only one scheme.
    bool handle(const QString& link) override {
        links.push_back(link);
        return link.startsWith(QStringLiteral("plimset:"));
    }
    std::vector<QString> links;
};

TEST_F(ScriptScreensTest, OpenDeliversTheLinkToTheRegisteredHandler) {
    // Before `setLinkHandling` there is no handler to deliver to.
    EXPECT_EQ(run("open plimset://stats\n"), "run.script:1: no link handler is registered");
    const auto handler = std::make_shared<RecordingLinkHandling>();
    shell::Registry::shared().setLinkHandling(handler);
    EXPECT_EQ(run("open plimset://stats\nopen other://stats\n"),
              "run.script:2: the app does not take the link other://stats");
    EXPECT_EQ(handler->links,
              (std::vector<QString>{QStringLiteral("plimset://stats"), QStringLiteral("other://stats")}));
}

TEST_F(ScriptScreensTest, AlertChoosesAnActionByTitle) {
    // The alert command needs an alert in front.
    EXPECT_EQ(run("alert Keep\n"), "run.script:1: no alert in front, but FormScreen");
    // An unknown action is reported with the alert's actions in order.
    EXPECT_EQ(run("tap alertButton\nexpect-screen AlertController\nalert Maybe\n"),
              "run.script:3: the alert has no action Maybe (its actions: Keep, Delete)");
    // The alert from the previous run is still up; choosing Delete runs its handler and dismisses
    // it.
    EXPECT_EQ(run("alert Delete\nexpect alertLabel Delete\nexpect-screen FormScreen\n"), std::nullopt);
}

TEST_F(ScriptScreensTest, ShareSavesWhatTheSheetInFrontSharesToANewFile) {
    QTemporaryDir folder;
    // The out folder does not exist yet; share makes it when it writes.
    const std::string path = (std::filesystem::path(folder.path().toStdString()) / "out" / "export.csv").string();
    EXPECT_EQ(run("share " + path + "\n"), "run.script:1: no share sheet in front, but FormScreen");
    const auto readBack = [&] {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };

    ui::ViewController* form = ui::topViewController(window_->rootViewController());
    // The content has quotes and a newline, which must come back byte for byte.
    form->present(std::make_unique<ui::ShareSheet>(QStringLiteral("a,\"b\"\n")), false);
    EXPECT_EQ(run("share " + path + "\n"), std::nullopt);
    EXPECT_EQ(readBack(), QByteArray("a,\"b\"\n"));
    ui::flushDeferredDeletes();
    EXPECT_EQ(run("expect-screen FormScreen\n"), std::nullopt);  // the sheet went once it had saved

    // A file that is there already stays as it is.
    auto sheet = std::make_unique<ui::ShareSheet>(QStringLiteral("other"));
    ui::ShareSheet* second = sheet.get();
    form->present(std::move(sheet), false);
    // share never overwrites a file; the sheet that failed stays in front.
    EXPECT_EQ(run("share " + path + "\n"), "run.script:1: " + path + " exists already; nothing was written");
    EXPECT_EQ(readBack(), QByteArray("a,\"b\"\n"));
    EXPECT_EQ(ui::topViewController(window_->rootViewController()), second);
}

// The clock and the store: the wall time in the time zone in force, and finished workouts through the factory.
class ScriptHistoryTest : public ScriptRunTest {
protected:
    // Restores the wall time captured at construction and drops the time zone, so clock changes do
    // not reach other tests.
    void TearDown() override {
        dispatch::manualClock().setWallTime(wallTime_);
        core::setCurrentTimeZone(std::nullopt);
    }
    // Read when the fixture is constructed, before any clock command runs.
    const double wallTime_ = dispatch::Clock::current().wallTime();
};

TEST_F(ScriptHistoryTest, ClockSetsTheWallTimeInTheTimeZone) {
    const double uptime = dispatch::Clock::current().uptime();
    // `runBeforeLaunch` runs one command without a window; with no time zone set, 08:30 gives
    // 1709627400 seconds since 1970.
    EXPECT_EQ(ScriptRunner::runBeforeLaunch(parsed("clock 2024-03-05T08:30\n").front(), "t.script"), std::nullopt);
    EXPECT_DOUBLE_EQ(core::Date::now().secondsSince1970(), 1709627400.0);  // 08:30 UTC
    ASSERT_TRUE(core::setCurrentTimeZone("Europe/Berlin"));
    EXPECT_EQ(run("clock 2024-07-01T08:30:15\n"), std::nullopt);
    // In summer the zone is two hours ahead: 08:30:15 local is 06:30:15 UTC, or 1719815415.
    EXPECT_DOUBLE_EQ(core::Date::now().secondsSince1970(), 1719815415.0);  // 06:30:15 UTC in summer
    EXPECT_DOUBLE_EQ(dispatch::Clock::current().uptime(), uptime);         // nothing ran, nothing fell due
}

TEST_F(ScriptHistoryTest, InsertAddsAFinishedWorkoutThroughTheFactory) {
    // The store is shared across tests, so only the lines added after this dump are checked.
    std::ostringstream before;
    ScriptRunner::dumpStoredWorkouts(before);
    EXPECT_EQ(ScriptRunner::runBeforeLaunch(parsed("insert 2024-03-04T07:15 25 3\n").front(), "t.script"),
              std::nullopt);
    EXPECT_EQ(run("insert 2024-03-04T18:00 10\n"), std::nullopt);
    // The date range and count limits are checked when the command runs, not when it is parsed.
    EXPECT_EQ(run("insert 1900-01-01T00:00 10\n"), "run.script:1: insert: the date is out of range");
    EXPECT_EQ(run("insert 2024-03-04T18:00 50001\n"),
              "run.script:1: insert: the count is above the most one entry may hold");
    EXPECT_EQ(ScriptRunner::runBeforeLaunch(parsed("insert 1900-01-01T00:00 10\n").front(), "t.script"),
              "t.script:1: insert: the date is out of range");

    std::ostringstream after;
    ScriptRunner::dumpStoredWorkouts(after);
    std::vector<nlohmann::json> added;
    // Each stored workout is one JSON line; skipping the earlier dump's length leaves the two new
    // workouts.
    std::istringstream lines(after.str().substr(before.str().size()));
    for (std::string line; std::getline(lines, line);) added.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(added.size(), 2u);
    // 07:15 UTC on 2024-03-04 is 1709536500 seconds since 1970; the dump gives starts in seconds
    // since 2001.
    const double start = core::Date::fromSecondsSince1970(1709536500.0).secondsSince2001();  // 07:15 UTC
    EXPECT_EQ(added[0]["start"], start);
    // An inserted workout has no duration: its end equals its start.
    EXPECT_EQ(added[0]["end"], start);
    EXPECT_EQ(added[0]["type"], "openGoal");
    auto counts = added[0]["sets"].get<std::vector<int>>();
    // 25 push-ups in 3 sets come out as 8 + 8 + 9; sorting makes the check independent of the
    // order of the sets.
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int>{8, 8, 9}));
    EXPECT_EQ(added[1]["sets"], nlohmann::json::array({10}));
}

TEST(ScriptBeforeLaunch, OnlyClockInsertAndSetRunBeforeLaunch) {
    // set changes the shared preferences even before launch.
    EXPECT_EQ(ScriptRunner::runBeforeLaunch(parsed("set dailyGoal 42\n").front(), "t.script"), std::nullopt);
    EXPECT_EQ(Preferences::shared().integer(Preferences::PreferenceType::dailyGoal), 42);
    EXPECT_EQ(ScriptRunner::runBeforeLaunch(parsed("\ntap startButton\n").front(), "t.script"),
              "t.script:2: runs only once the app is up");
}

}  // namespace

TEST_F(ScriptRunTest, ExpectAndPrintReadAScrollingLabel) {
    QWidget* view = window_.rootViewController()->view();
    // An 80-wide label holding a longer text that needs scrolling: expect and print must read its
    // whole text, not the part that fits.
    auto* title = new shell::ScrollingLabel(view);
    title->setObjectName(QStringLiteral("songTitleLabel"));
    title->setGeometry(0, 0, 80, 24);
    title->show();
    const QString text = QStringLiteral("A song title far longer than eighty points");
    title->setText(text);
    ASSERT_TRUE(title->needsScrolling());
    EXPECT_EQ(run("expect songTitleLabel " + text.toStdString() + "\nprint songTitleLabel\n"), std::nullopt);
    EXPECT_EQ(out_.str(), "songTitleLabel " + text.toStdString() + "\n");
    EXPECT_EQ(run("expect songTitleLabel Another song\n"),
              "run.script:1: label songTitleLabel shows \"" + text.toStdString() + "\", expected \"Another song\"");
}
