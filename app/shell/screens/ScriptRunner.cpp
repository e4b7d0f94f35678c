/*
 * Parses a line-based script into ScriptCommand records and runs them one by one against the app
 * window. parse cuts the text into lines, skips blank and '#' lines, and turns each through
 * parseLine into a command, stopping at the first error as "file:line: message". run executes each
 * command, settling the dispatch queue, the Qt event loop and deferred deletes after those that
 * change state. After each command it can also write a PNG of the screen in front. Controls are
 * found by object name, from the top view controller up through its parents.
 */
#include "ScriptRunner.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Router.h"
#include "ScreenClass.h"
#include "dispatch/Clock.h"
#include "face/Frame.h"
#include "face/Session.h"
#include "shell/Goal.h"
#include "shell/Preferences.h"
#include "shell/PushUpSet.h"
#include "shell/Rest.h"
#include "shell/UpdatedCoreDataStack.h"
#include "shell/Workout.h"
#include "ui/Device.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace shell {
namespace {

using Kind = ScriptCommand::Kind;

// The cast to unsigned char keeps std::isspace defined for bytes above 127, such as parts of UTF-8
// text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The next whitespace-separated word of `rest`, which then holds what follows it (leading blanks removed).
std::string_view nextWord(std::string_view& rest) {
    // Leading blanks go first, so "  tap x" gives "tap" and leaves "x"; an all-blank rest gives an
    // empty word and an empty rest.
    rest = trim(rest);
    std::size_t end = 0;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
    const std::string_view word = rest.substr(0, end);
    rest = trim(rest.substr(end));
    return word;
}

// A trailing comment: a '#' at the start or after a blank.
std::string_view withoutComment(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A '#' glued to a word, as in "a#b", stays part of it; only a '#' at the start or after a
        // blank, as in "a #b", begins a comment.
        if (s[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(s[i - 1])))) return s.substr(0, i);
    }
    return s;
}

std::optional<double> number(std::string_view word) {
    double value = 0;
    // from_chars must use the whole word: "1.5s" fails, and so does "+2", since from_chars takes
    // no leading plus. "inf" and "nan" parse, but the finiteness check refuses them.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The explicit length means the view need not end in a terminating zero.
QString qstring(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A linear search over every preference type; the first whose key matches is returned.
std::optional<Preferences::PreferenceType> preferenceType(std::string_view key) {
    for (const auto type : Preferences::allPreferenceTypes()) {
        if (Preferences::key(type) == key) return type;
    }
    return std::nullopt;
}

// One line: the command, or why it is not one.
std::variant<ScriptCommand, std::string> parseLine(std::string_view line, int lineNumber) {
    // The first word picks the command. plain is what follows it, with any comment cut off and
    // blanks trimmed. words splits plain only for the commands that take separate arguments.
    ScriptCommand command;
    command.line = lineNumber;
    std::string_view rest = trim(line);
    const std::string word(nextWord(rest));
    const std::string_view plain = trim(withoutComment(rest));
    auto words = [&] {
        std::vector<std::string_view> list;
        std::string_view r = plain;
        while (!r.empty()) list.push_back(nextWord(r));
        return list;
    };

    if (word == "tap") {
        const auto args = words();
        if (args.size() != 1) return std::string("tap takes one control name");
        command.kind = Kind::tap;
        command.name = qstring(args[0]);
    } else if (word == "wait") {
        const auto args = words();
        const auto seconds = args.size() == 1 ? number(args[0]) : std::nullopt;
        // "wait 0" is accepted, while "wait -1" and "wait 1 2" are refused.
        if (!seconds || *seconds < 0) return std::string("wait takes a number of seconds (0 or more)");
        command.kind = Kind::wait;
        command.seconds = *seconds;
    } else if (word == "proximity") {
        const auto args = words();
        if (args.size() != 1 || (args[0] != "near" && args[0] != "far")) {
            return std::string("proximity takes near or far");
        }
        command.kind = Kind::proximity;
        command.near = args[0] == "near";
    } else if (word == "face") {
        const auto args = words();
        if (args.empty()) return std::string("face takes one or more eye distances in centimetres");
        command.kind = Kind::face;
        // One bad value fails the whole line: "face 30 0" is refused because of the 0, and the
        // command built so far is dropped.
        for (const auto arg : args) {
            const auto cm = number(arg);
            if (!cm || *cm <= 0) return "face: not a distance in centimetres: " + std::string(arg);
            command.distances.push_back(*cm);
        }
    } else if (word == "set") {
        // The value is all of plain after the key, with inner blanks kept: "set name Ann Lee" sets
        // "Ann Lee", and "set name Ann #x" sets "Ann".
        std::string_view r = plain;
        const std::string_view key = nextWord(r);
        if (key.empty() || r.empty()) return std::string("set takes a preference key and a value");
        if (!preferenceType(key)) return "set: unknown preference " + std::string(key);
        command.kind = Kind::set;
        command.name = qstring(key);
        command.text = qstring(r);
    } else if (word == "screenshot") {
        // The path is all of plain, so it may hold blanks; a '#' after a blank still ends it.
        if (plain.empty()) return std::string("screenshot takes a file path");
        command.kind = Kind::screenshot;
        command.text = qstring(plain);
    } else if (word == "expect") {
        // The text is the rest of the line as it stands: labels may hold '#'.
        const std::string_view name = nextWord(rest);
        // The text may be empty, so "expect title" needs the label to show nothing. Because
        // nextWord trims rest, the expected text loses its trailing blanks.
        if (name.empty()) return std::string("expect takes a label name and its text");
        command.kind = Kind::expect;
        command.name = qstring(name);
        command.text = qstring(rest);
    } else if (word == "print") {
        const auto args = words();
        if (args.size() != 1) return std::string("print takes one label name");
        command.kind = Kind::print;
        command.name = qstring(args[0]);
    } else if (word == "dump") {
        // Anything after "dump" other than a comment makes the line an error.
        if (!plain.empty()) return std::string("dump takes nothing");
        command.kind = Kind::dump;
    } else {
        return "unknown command " + word;
    }
    return command;
}

// A date as seconds since 2001, or null.
nlohmann::json seconds(const std::optional<core::Date>& date) {
    return date ? nlohmann::json(date->secondsSince2001()) : nlohmann::json(nullptr);
}

// The root itself is checked first. Then findChildren searches all descendants, and the first
// visible match is returned, so a hidden widget with the same name does not hide a shown one.
QWidget* visibleNamed(QWidget* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name && root->isVisible()) return root;
    for (QWidget* child : root->findChildren<QWidget*>(name)) {
        if (child->isVisible()) return child;
    }
    return nullptr;
}

}  // namespace

std::variant<std::vector<ScriptCommand>, std::string> ScriptRunner::parse(std::string_view text,
                                                                          const std::string& fileName) {
    std::vector<ScriptCommand> commands;
    int lineNumber = 0;
    while (!text.empty() || lineNumber == 0) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::string_view content = trim(line);
        // Skipped lines are still counted, so the numbers in messages match the file.
        if (content.empty() || content.front() == '#') continue;
        auto parsed = parseLine(content, lineNumber);
        if (auto* error = std::get_if<std::string>(&parsed)) {
            // For example "demo.txt:3: unknown command tapp".
            return fileName + ":" + std::to_string(lineNumber) + ": " + *error;
        }
        commands.push_back(std::get<ScriptCommand>(std::move(parsed)));
    }
    return commands;
}

ScriptRunner::ScriptRunner(ui::Window& window, std::string fileName, std::ostream& out, Hooks hooks)
    : window_(window), fileName_(std::move(fileName)), out_(out), hooks_(std::move(hooks)) {
    // Both defaults are filled here, so run can call advanceClock and dump without a check.
    // screenshotWritten may stay empty and is tested before each call.
    if (!hooks_.advanceClock) hooks_.advanceClock = [](double s) { dispatch::manualClock().advance(s); };
    if (!hooks_.dump) hooks_.dump = &ScriptRunner::dumpStoredWorkouts;
}

std::string ScriptRunner::fail(const ScriptCommand& command, const std::string& message) const {
    return fileName_ + ":" + std::to_string(command.line) + ": " + message;
}

void ScriptRunner::settle() {
    // Three rounds, each draining the dispatch queue, the Qt event queue and deferred deletes, let
    // work that one queues for another run before the command ends. The last drain catches
    // dispatch work queued during the third round.
    for (int round = 0; round < 3; ++round) {
        dispatch::drain();
        QCoreApplication::processEvents();
        ui::flushDeferredDeletes();
    }
    dispatch::drain();
}

std::optional<std::string> ScriptRunner::run(const std::vector<ScriptCommand>& commands) {
    // Settling and recording first gives the start screen its PNG before any command runs.
    settle();
    recordScreenIfChanged();
    for (const ScriptCommand& command : commands) {
        auto error = run(command);
        // The record is made before the error check, so the folder also shows the screen at the
        // failing command.
        recordScreenIfChanged();
        if (error) return error;
    }
    return std::nullopt;
}

void ScriptRunner::recordScreens(std::filesystem::path folder) {
    std::error_code ignored;
    // An error here is ignored; later PNG writes into a missing folder fail without a report, and
    // the hook is not told.
    std::filesystem::create_directories(folder, ignored);
    screensFolder_ = std::move(folder);
}

void ScriptRunner::recordScreenIfChanged() {
    if (!screensFolder_) return;
    // One PNG per screen passed, rewritten after each command while the screen stays in front, so that it
    // shows the screen as it was last seen (after its data arrived).
    const QString screen = screenClassName(Router::topViewController(window_.rootViewController()));
    if (screen != lastScreen_) {
        lastScreen_ = screen;
        char number[16];
        // The count is raised before use, so the first screen is "01". "%02d" pads to two digits,
        // and a 100th screen gives "100".
        std::snprintf(number, sizeof number, "%02d", ++screenCount_);
        lastScreenPath_ = *screensFolder_ / (std::string(number) + "-" + screen.toStdString() + ".png");
        // The hook hears only of a screen's first PNG, not of the rewrites below.
        if (ui::renderToPng(&window_, lastScreenPath_) && hooks_.screenshotWritten) {
            hooks_.screenshotWritten(lastScreenPath_);
        }
        return;
    }
    // Same screen as before: its file is overwritten in place, and a failed write is ignored.
    ui::renderToPng(&window_, lastScreenPath_);
}

QWidget* ScriptRunner::controlInFront(ui::Window& window, const QString& name) {
    // The walk goes from the top screen up through its parents. The first visible match wins, so a
    // control on a presented screen shadows a same-named one on its container.
    for (ui::ViewController* screen = Router::topViewController(window.rootViewController()); screen;
         screen = screen->parentViewController()) {
        if (QWidget* control = visibleNamed(screen->viewIfLoaded(), name)) return control;
    }
    return nullptr;
}

std::optional<std::string> ScriptRunner::run(const ScriptCommand& command) {
    // Evaluated only to build a failure message.
    const auto screenName = [this] {
        return screenClassName(Router::topViewController(window_.rootViewController())).toStdString();
    };
    switch (command.kind) {
        case Kind::tap: {
            QWidget* control = controlInFront(window_, command.name);
            if (!control) return fail(command, "no control " + command.name.toStdString() + " on " + screenName());
            // A disabled control fails the script instead of being tapped without effect.
            if (!control->isEnabled()) return fail(command, "control " + command.name.toStdString() + " is disabled");
            ui::tap(control);
            settle();
            return std::nullopt;
        }
        case Kind::wait:
            hooks_.advanceClock(command.seconds);
            settle();
            return std::nullopt;
        case Kind::proximity:
            ui::Device::setProximityState(command.near);
            settle();
            return std::nullopt;
        case Kind::face:
            // Each distance gives one sample, then 1/60 s of clock, then a settle: "face 30 40 50"
            // delivers three frames and moves the clock 0.05 s.
            for (const double cm : command.distances) {
                face::Sample sample;
                sample.eyes = face::EyePositions::atDistance(static_cast<float>(cm));
                face::Session::deliverToRunningSessions({sample});
                hooks_.advanceClock(1.0 / 60.0);
                settle();
            }
            return std::nullopt;
        case Kind::set:
            if (auto error = applySetting(command.name, command.text)) return fail(command, *error);
            settle();
            return std::nullopt;
        case Kind::screenshot: {
            const std::filesystem::path path(command.text.toStdString());
            std::error_code ignored;
            // A failure to create the folder is ignored here; the render below then fails and
            // reports "cannot write".
            if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
            if (!ui::renderToPng(&window_, path)) return fail(command, "cannot write " + path.string());
            if (hooks_.screenshotWritten) hooks_.screenshotWritten(path);
            return std::nullopt;
        }
        case Kind::expect: {
            QWidget* label = controlInFront(window_, command.name);
            if (!label) return fail(command, "no label " + command.name.toStdString() + " on " + screenName());
            const QString shown = ui::text(label);
            // An exact, case-sensitive comparison of the whole text.
            if (shown != command.text) {
                return fail(command, "label " + command.name.toStdString() + " shows \"" + shown.toStdString() +
                                         "\", expected \"" + command.text.toStdString() + "\"");
            }
            return std::nullopt;
        }
        case Kind::print: {
            QWidget* label = controlInFront(window_, command.name);
            if (!label) return fail(command, "no label " + command.name.toStdString() + " on " + screenName());
            // Written through at once: a reader of the output sees what the screen shows as it goes.
            out_ << command.name.toStdString() << ' ' << ui::text(label).toStdString() << '\n';
            out_.flush();
            return std::nullopt;
        }
        case Kind::dump:
            // Settling first lets pending work run before the store is read.
            settle();
            hooks_.dump(out_);
            out_.flush();
            return std::nullopt;
    }
    // Reached only for a value outside the enum's named kinds.
    return std::nullopt;
}

std::optional<std::string> ScriptRunner::applySetting(const QString& key, const QString& value) {
    const std::string k = key.toStdString();
    const auto type = preferenceType(k);
    if (!type) return "unknown preference " + k;
    Preferences& preferences = Preferences::shared();
    const std::string v = value.toStdString();
    // Only lowercase "true" or "false" are taken as booleans; "True" is stored as text.
    if (v == "true" || v == "false") {
        preferences.setBool(v == "true", *type);
        return std::nullopt;
    }
    long long integer = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), integer);
    // The whole value must parse: "42" and "-3" are integers, while "4.5", "42px", "+5" and an
    // empty value are stored as strings.
    if (error == std::errc() && end == v.data() + v.size()) {
        preferences.setInteger(integer, *type);
    } else {
        preferences.setString(v, *type);
    }
    return std::nullopt;
}

void ScriptRunner::dumpStoredWorkouts(std::ostream& out) {
    UpdatedCoreDataStack& stack = UpdatedCoreDataStack::shared();
    std::vector<std::string> lines;
    // The fetch and JSON building run on the background context's queue. The finished lines are
    // written to out only after the block returns, and a failed fetch writes nothing.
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
            // Stable: sets with equal start values keep their order from workout->sets().
            std::stable_sort(sets.begin(), sets.end(),
                             [](PushUpSet* a, PushUpSet* b) { return seconds(a->start()) < seconds(b->start()); });
            nlohmann::json counts = nlohmann::json::array();
            // Each entry is the number of push-ups stored in that set.
            for (PushUpSet* set : sets) counts.push_back(set->pushUps().size());
            line["sets"] = counts;

            std::vector<Rest*> rests(workout->rests().begin(), workout->rests().end());
            std::stable_sort(rests.begin(), rests.end(),
                             [](Rest* a, Rest* b) { return seconds(a->startDate()) < seconds(b->startDate()); });
            nlohmann::json restList = nlohmann::json::array();
            for (Rest* rest : rests) {
                // Each rest is a two-element array [start, end], with null for a missing date.
                restList.push_back({seconds(rest->startDate()), seconds(rest->endDate())});
            }
            line["rests"] = restList;

            if (const auto goal = workout->goals()) {
                line["goal"] = {{"daily", goal->dailyGoal()},
                                {"weekly", goal->weeklyGoal()},
                                {"monthly", goal->monthlyGoal()},
                                {"yearly", goal->yearlyGoal()}};
            } else {
                line["goal"] = nullptr;
            }
            // nlohmann::json writes object keys in sorted order, so each line reads end, goal,
            // rests, sets, start, type.
            lines.push_back(line.dump());
        }
    });
    for (const auto& line : lines) out << line << '\n';
}

}  // namespace shell
