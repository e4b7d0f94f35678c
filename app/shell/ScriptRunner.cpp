/*
 * Runs parsed script commands against the live window, each through its entry in the
 * ScriptCommands registry, turning the first failure into "file:line: message" and stopping there.
 * The constructor fills empty hooks with defaults: the manual clock's advance or a capped
 * real-time wait, and the store dump. When recordScreens has named a folder, the window is
 * rendered after every command to a numbered PNG per screen passed. Static helpers serve the
 * commands and the before-launch step: preferences, local date-times, inserted workouts, controls
 * in front and JSON lines of saved workouts.
 */
#include "ScriptRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Registry.h"
#include "Router.h"
#include "ScriptCommands.h"
#include "core/Calendar.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "model/Goal.h"
#include "model/Preferences.h"
#include "model/PushUpSet.h"
#include "model/Rest.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "session/WorkoutContext.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace shell {
namespace {

// A date as seconds since 2001, or null.
nlohmann::json seconds(const std::optional<core::Date>& date) {
    // Missing dates become JSON null; the same values also serve as the sort keys of sets and
    // rests below.
    return date ? nlohmann::json(date->secondsSince2001()) : nlohmann::json(nullptr);
}

QWidget* visibleNamed(QWidget* root, const QString& name) {
    if (!root) return nullptr;
    // The root counts first; then findChildren searches every descendant by name and the first
    // visible one wins, passing over hidden namesakes.
    if (root->objectName() == name && root->isVisible()) return root;
    for (QWidget* child : root->findChildren<QWidget*>(name)) {
        if (child->isVisible()) return child;
    }
    return nullptr;
}

}  // namespace

ScriptRunner::ScriptRunner(ui::Window& window, std::string fileName, std::ostream& out, Hooks hooks)
    : window_(window), fileName_(std::move(fileName)), out_(out), hooks_(std::move(hooks)) {
    // Hooks given by the caller are kept; only empty ones get defaults, chosen once here by
    // whether the manual clock is in force.
    if (!hooks_.advanceClock) {
        if (dispatch::isManualClock()) {
            hooks_.advanceClock = [](double s) { dispatch::manualClock().advance(s); };
        } else {
            hooks_.advanceClock = &ScriptRunner::waitInRealTime;
        }
    }
    if (!hooks_.dump) hooks_.dump = &ScriptRunner::dumpStoredWorkouts;
}

std::string ScriptRunner::fail(const ScriptCommand& command, const std::string& message) const {
    return fileName_ + ":" + std::to_string(command.line) + ": " + message;
}

void ScriptRunner::waitInRealTime(double seconds) {
    // The event loop runs meanwhile, as it does while a person looks at the screen: Qt's timers and the
    // dispatch timers that fall due run in their turn.
    QEventLoop loop;
    // The wait is capped at kLongestRealWait before conversion to milliseconds: 0.05 s becomes 50
    // ms, 100 s becomes 30000 ms; the loop quits when the timer fires.
    QTimer::singleShot(static_cast<int>(std::lround(std::min(seconds, kLongestRealWait) * 1000)), &loop,
                       &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until nothing more is posted: queued blocks, Qt's events and deferred deletions in the
// order they were posted, as in the running app. The clock does not move.
void ScriptRunner::settle() { dispatch::drain(); }

std::optional<std::string> ScriptRunner::run(const std::vector<ScriptCommand>& commands) {
    // Posted work is drained before the first screen is recorded, so the start screen is captured
    // after its setup ran.
    settle();
    recordScreenIfChanged();
    for (const ScriptCommand& command : commands) {
        auto error = run(command);
        // Recording comes before the error check, so the screen left by a failing command is still
        // captured.
        recordScreenIfChanged();
        if (error) return error;
    }
    return std::nullopt;
}

void ScriptRunner::recordScreens(std::filesystem::path folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    screensFolder_ = std::move(folder);
}

void ScriptRunner::recordScreenIfChanged() {
    if (!screensFolder_) return;
    // One PNG per screen passed, rewritten after each command while the screen stays in front, so that it
    // shows the screen as it was last seen (after its data arrived).
    QString screen = Registry::shared().identifier(screenInFront());
    if (screen.isEmpty()) screen = QStringLiteral("Screen");
    // Only the previous screen is compared, so returning to an earlier screen starts a new file:
    // the third screen passed writes 03-<identifier>.png.
    if (screen != lastScreen_) {
        lastScreen_ = screen;
        char number[16];
        std::snprintf(number, sizeof number, "%02d", ++screenCount_);
        lastScreenPath_ = *screensFolder_ / (std::string(number) + "-" + screen.toStdString() + ".png");
        // The hook hears only of the first write for each screen, and only when that write
        // succeeded.
        if (ui::renderToPng(&window_, lastScreenPath_) && hooks_.screenshotWritten) {
            hooks_.screenshotWritten(lastScreenPath_);
        }
        return;
    }
    // While the same screen stays in front its file is overwritten, without telling the hook.
    ui::renderToPng(&window_, lastScreenPath_);
}

QWidget* ScriptRunner::controlInFront(ui::Window& window, const QString& name) {
    // The walk goes from the top screen up through its parents, so a name on the top screen wins
    // over the same name on a container.
    for (ui::ViewController* screen = Router::topViewController(window.rootViewController()); screen;
         screen = screen->parentViewController()) {
        if (QWidget* control = visibleNamed(screen->viewIfLoaded(), name)) return control;
    }
    return nullptr;
}

ui::ViewController* ScriptRunner::screenInFront() const {
    return Router::topViewController(window_.rootViewController());
}

std::string ScriptRunner::screenName() const {
    ui::ViewController* screen = screenInFront();
    if (!screen) return "no screen";
    const QString identifier = Registry::shared().identifier(screen);
    return identifier.isEmpty() ? std::string("an unregistered screen") : identifier.toStdString();
}

std::optional<std::string> ScriptRunner::run(const ScriptCommand& command) {
    const ScriptCommandEntry* entry = ScriptCommands::shared().find(command);
    if (!entry) return fail(command, "unknown command " + command.word);
    // Both a missing entry and the runner's message get the "file:line: " prefix through fail.
    if (auto error = entry->run(*this, command)) return fail(command, *error);
    return std::nullopt;
}

void ScriptRunner::startPastOnboardingInNewDataFolder() {
    Preferences& preferences = Preferences::shared();
    const std::string key(Preferences::key(Preferences::PreferenceType::hasOnboarded));
    // A suite of its own over the same file knows no registered defaults: it sees what is stored.
    if (core::SettingsSuite(preferences.defaults().file()).value(key)) return;
    preferences.setBool(true, Preferences::PreferenceType::hasOnboarded);
}

std::optional<std::string> ScriptRunner::applySetting(const QString& key, const QString& value) {
    const std::string k = key.toStdString();
    if (isScriptPromptFlag(k)) {
        // Prompt flags bypass Preferences and go to the standard suite as booleans: any value but
        // "true" stores false.
        core::SettingsSuite::standard().setValue(k, value == QStringLiteral("true"));
        return std::nullopt;
    }
    const auto type = scriptPreferenceType(k);
    if (!type) return "unknown preference " + k;
    Preferences& preferences = Preferences::shared();
    const std::string v = value.toStdString();
    // The value's type is taken in order: "true" or "false" as a boolean, a whole integer such as
    // "-3" as an integer, anything else, "7.5" or an empty value included, as a string.
    if (v == "true" || v == "false") {
        preferences.setBool(v == "true", *type);
        return std::nullopt;
    }
    long long integer = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), integer);
    if (error == std::errc() && end == v.data() + v.size()) {
        preferences.setInteger(integer, *type);
    } else {
        preferences.setString(v, *type);
    }
    return std::nullopt;
}

std::optional<double> ScriptRunner::secondsSince1970(const ScriptDateTime& dateTime) {
    core::DateComponents components;
    components.year = dateTime.year;
    components.month = dateTime.month;
    components.day = dateTime.day;
    components.hour = dateTime.hour;
    components.minute = dateTime.minute;
    components.second = dateTime.second;
    // The calendar gives no date when the time zone has no such local time, and then neither does
    // this.
    const auto date = core::Calendar::current().date(components);
    if (!date) return std::nullopt;
    return date->secondsSince1970();
}

std::optional<std::string> ScriptRunner::insertWorkout(const ScriptCommand& command) {
    const auto seconds = secondsSince1970(command.dateTime);
    if (!seconds) return std::string("insert: no such time in this time zone");
    WorkoutContext& workouts = WorkoutContext::shared();
    core::Result<void> inserted;
    // The insert runs in the context's performAndWait, so `inserted` holds its result once the
    // call returns.
    workouts.context().performAndWait([&] {
        inserted = workouts.insertWithPushUps(
            WorkoutEntry{core::Date::fromSecondsSince1970(*seconds), command.count, command.sets},
            WorkoutType::openGoal);
    });
    if (!inserted) return "insert: " + inserted.error().localizedDescription;
    return std::nullopt;
}

void ScriptRunner::dumpStoredWorkouts(std::ostream& out) {
    UpdatedCoreDataStack& stack = UpdatedCoreDataStack::shared();
    std::vector<std::string> lines;
    // Fetching and formatting run inside the background context's block; the lines reach `out`
    // only after it returns, and a failed fetch writes nothing.
    stack.backgroundContext().performAndWait([&] {
        store::Context& context = stack.backgroundContext();
        auto request = Workout::fetchRequest();
        request.sortDescriptors.push_back({"start", true});
        auto workouts = context.fetch(request);
        if (!workouts) return;
        for (const auto& workout : *workouts) {
            if (workout->isInserted()) continue;  // not saved yet: the running workout
            nlohmann::json line;
            line["start"] = workout->start().secondsSince2001();
            line["end"] = seconds(workout->end());
            line["type"] = workout->workoutType() ? nlohmann::json(*workout->workoutType()) : nlohmann::json(nullptr);

            std::vector<PushUpSet*> sets(workout->sets().begin(), workout->sets().end());
            // stable_sort keeps the stored order of sets whose starts compare equal.
            std::stable_sort(sets.begin(), sets.end(),
                             [](PushUpSet* a, PushUpSet* b) { return seconds(a->start()) < seconds(b->start()); });
            nlohmann::json counts = nlohmann::json::array();
            for (PushUpSet* set : sets) counts.push_back(set->pushUps().size());
            line["sets"] = counts;

            std::vector<Rest*> rests(workout->rests().begin(), workout->rests().end());
            std::stable_sort(rests.begin(), rests.end(),
                             [](Rest* a, Rest* b) { return seconds(a->startDate()) < seconds(b->startDate()); });
            nlohmann::json restList = nlohmann::json::array();
            for (Rest* rest : rests) {
                // Each rest is a pair [start, end], with null for a missing date.
                restList.push_back({seconds(rest->startDate()), seconds(rest->endDate())});
            }
            line["rests"] = restList;

            // The goals are an object of the four targets, or null when the workout has none.
            if (const auto goal = workout->goals()) {
                line["goal"] = {{"daily", goal->dailyGoal()},
                                {"weekly", goal->weeklyGoal()},
                                {"monthly", goal->monthlyGoal()},
                                {"yearly", goal->yearlyGoal()}};
            } else {
                line["goal"] = nullptr;
            }
            lines.push_back(line.dump());
        }
    });
    for (const auto& line : lines) out << line << '\n';
}

}  // namespace shell
