#include "ScriptRunner.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "AppDelegate.h"
#include "LinkHandling.h"
#include "Registry.h"
#include "Router.h"
#include "ShowsStoredWorkout.h"
#include "controls/ScrollingLabel.h"
#include "core/Calendar.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "face/Frame.h"
#include "face/Session.h"
#include "intents/UserActivity.h"
#include "model/Goal.h"
#include "model/Preferences.h"
#include "model/PushUpSet.h"
#include "model/Rest.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "ports/Watch.h"
#include "session/WorkoutContext.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/NavigationController.h"
#include "ui/ShareSheet.h"
#include "ui/TabBarController.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace shell {
namespace {

using Kind = ScriptCommand::Kind;

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The next whitespace-separated word of `rest`, which then holds what follows it (leading blanks removed).
std::string_view nextWord(std::string_view& rest) {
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
        if (s[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(s[i - 1])))) return s.substr(0, i);
    }
    return s;
}

std::optional<double> number(std::string_view word) {
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString qstring(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::optional<Preferences::PreferenceType> preferenceType(std::string_view key) {
    for (const auto type : Preferences::allPreferenceTypes()) {
        if (Preferences::key(type) == key) return type;
    }
    return std::nullopt;
}

// The standard settings' flags of the one-time prompts after the first summary: a script about something else
// sets them to start past those prompts.
bool isPromptFlag(std::string_view key) { return key == "hasPromptedHealthKit" || key == "hasPromptedSiriAuth"; }

std::optional<long long> integer(std::string_view word) {
    long long value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// `digits` decimal digits of `text` at `at`, or none.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// YYYY-MM-DDTHH:MM[:SS], a day that the month has.
std::optional<ScriptDateTime> dateTime(std::string_view word) {
    if (word.size() != 16 && word.size() != 19) return std::nullopt;
    if (word[4] != '-' || word[7] != '-' || word[10] != 'T' || word[13] != ':') return std::nullopt;
    if (word.size() == 19 && word[16] != ':') return std::nullopt;
    const auto year = digitsAt(word, 0, 4), month = digitsAt(word, 5, 2), day = digitsAt(word, 8, 2);
    const auto hour = digitsAt(word, 11, 2), minute = digitsAt(word, 14, 2);
    const auto second = word.size() == 19 ? digitsAt(word, 17, 2) : std::optional<int>(0);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (*year < 1 || *month < 1 || *month > 12 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const int days = monthDays[*month - 1] + (*month == 2 && isLeapYear(*year) ? 1 : 0);
    if (*day < 1 || *day > days) return std::nullopt;
    return ScriptDateTime{*year, *month, *day, *hour, *minute, *second};
}

// One line: the command, or why it is not one.
std::variant<ScriptCommand, std::string> parseLine(std::string_view line, int lineNumber) {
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
        if (!seconds || *seconds < 0) return std::string("wait takes a number of seconds (0 or more)");
        // The clock counts in seconds as a double: far beyond this, a one-second tick no longer moves it.
        constexpr double kLongestWait = 10 * 365 * 24 * 3600.0;
        if (*seconds > kLongestWait) {
            return "wait: " + std::string(args[0]) + " seconds is more than 10 years (315360000 seconds)";
        }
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
        for (const auto arg : args) {
            const auto cm = number(arg);
            if (!cm || *cm <= 0) return "face: not a distance in centimetres: " + std::string(arg);
            command.distances.push_back(*cm);
        }
    } else if (word == "set") {
        std::string_view r = plain;
        const std::string_view key = nextWord(r);
        if (key.empty() || r.empty()) return std::string("set takes a preference key and a value");
        if (!preferenceType(key) && !isPromptFlag(key)) return "set: unknown preference " + std::string(key);
        if (isPromptFlag(key) && r != "true" && r != "false")
            return "set: " + std::string(key) + " takes true or false";
        command.kind = Kind::set;
        command.name = qstring(key);
        command.text = qstring(r);
    } else if (word == "screenshot") {
        if (plain.empty()) return std::string("screenshot takes a file path");
        command.kind = Kind::screenshot;
        command.text = qstring(plain);
    } else if (word == "share") {
        if (plain.empty()) return std::string("share takes a file path");
        command.kind = Kind::share;
        command.text = qstring(plain);
    } else if (word == "expect") {
        // The text is the rest of the line as it stands: labels may hold '#'.
        const std::string_view name = nextWord(rest);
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
        if (!plain.empty()) return std::string("dump takes nothing");
        command.kind = Kind::dump;
    } else if (word == "clock") {
        const auto args = words();
        const auto when = args.size() == 1 ? dateTime(args[0]) : std::nullopt;
        if (!when) return std::string("clock takes a date and time YYYY-MM-DDTHH:MM[:SS]");
        command.kind = Kind::clock;
        command.dateTime = *when;
    } else if (word == "workout") {
        const auto args = words();
        const auto when = args.size() == 1 ? dateTime(args[0]) : std::nullopt;
        if (!when) return std::string("workout takes the workout's start YYYY-MM-DDTHH:MM[:SS]");
        command.kind = Kind::workout;
        command.dateTime = *when;
    } else if (word == "insert") {
        const auto args = words();
        if (args.size() != 2 && args.size() != 3) {
            return std::string("insert takes a start YYYY-MM-DDTHH:MM, a number of push-ups and optionally of sets");
        }
        const auto when = dateTime(args[0]);
        if (!when) return "insert: not a date and time YYYY-MM-DDTHH:MM: " + std::string(args[0]);
        const auto count = integer(args[1]);
        if (!count || *count < 1) return "insert: not a number of push-ups: " + std::string(args[1]);
        const auto sets = args.size() == 3 ? integer(args[2]) : std::optional<long long>(1);
        if (!sets || *sets < 1) return "insert: not a number of sets: " + std::string(args[2]);
        if (*sets > *count) return std::string("insert: more sets than push-ups");
        command.kind = Kind::insert;
        command.dateTime = *when;
        command.count = *count;
        command.sets = static_cast<int>(*sets);
    } else if (word == "tab" || word == "select" || word == "alert") {
        if (plain.empty()) {
            return word == "tab"      ? std::string("tab takes a tab title")
                   : word == "select" ? std::string("select takes the text of what to select")
                                      : std::string("alert takes an action title");
        }
        command.kind = word == "tab" ? Kind::tab : word == "select" ? Kind::select : Kind::alert;
        command.text = qstring(plain);
    } else if (word == "show" || word == "expect-screen") {
        const auto args = words();
        if (args.size() != 1) return word + " takes a screen identifier";
        command.kind = word == "show" ? Kind::show : Kind::expectScreen;
        command.text = qstring(args[0]);
    } else if (word == "type") {
        // The text is the rest of the line as it stands; none clears the field.
        const std::string_view name = nextWord(rest);
        if (name.empty()) return std::string("type takes a text field name and the text");
        command.kind = Kind::type;
        command.name = qstring(name);
        command.text = qstring(rest);
    } else if (word == "back") {
        if (!plain.empty()) return std::string("back takes nothing");
        command.kind = Kind::back;
    } else if (word == "activity" || word == "quick-action") {
        const auto args = words();
        if (args.size() != 1) return word + " takes one type";
        command.kind = word == "activity" ? Kind::activity : Kind::quickAction;
        command.text = qstring(args[0]);
    } else if (word == "deliveries") {
        const auto args = words();
        const auto count = args.size() == 1 ? integer(args[0]) : std::nullopt;
        if (!count || *count < 1 || *count > 1000) return std::string("deliveries takes a count from 1 to 1000");
        command.kind = Kind::deliveries;
        command.count = *count;
        command.seconds = 60;
    } else if (word == "watch") {
        const auto args = words();
        const bool received = args.size() >= 2 && args.size() <= 3 && args[0] == "received";
        const auto count = received && args.size() == 3 ? integer(args[2]) : std::optional<long long>(1);
        if (!(args.size() == 1 && args[0] == "activated") &&
            !(received && watchNetworkFromRawValue(args[1]) && count && *count >= 1 && *count <= 1000)) {
            return std::string("watch takes activated, or received, a message kind 0 to 5 and a count");
        }
        command.kind = Kind::watch;
        command.name = qstring(args[0]);
        if (received) command.text = qstring(args[1]);
        command.count = received ? *count : 0;
        command.seconds = 10;
    } else if (word == "open") {
        const auto args = words();
        const QUrl url = args.size() == 1 ? QUrl(qstring(args[0]), QUrl::StrictMode) : QUrl();
        if (!url.isValid() || url.scheme().isEmpty()) return std::string("open takes a link SCHEME:...");
        command.kind = Kind::open;
        command.text = qstring(args[0]);
    } else {
        return "unknown command " + word;
    }
    return command;
}

// A date as seconds since 2001, or null.
nlohmann::json seconds(const std::optional<core::Date>& date) {
    return date ? nlohmann::json(date->secondsSince2001()) : nlohmann::json(nullptr);
}

QWidget* visibleNamed(QWidget* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name && root->isVisible()) return root;
    for (QWidget* child : root->findChildren<QWidget*>(name)) {
        if (child->isVisible()) return child;
    }
    return nullptr;
}

// The text a label, button or text field shows; none for other widgets.
std::optional<QString> shownText(const QWidget* widget) {
    if (auto text = scrollingLabelText(widget)) return text;
    if (auto* field = qobject_cast<const QLineEdit*>(widget)) return field->text();
    if (auto* edit = qobject_cast<const QTextEdit*>(widget)) return edit->toPlainText();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return edit->toPlainText();
    if (auto* box = qobject_cast<const QAbstractSpinBox*>(widget)) return box->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
    // A button that shows only a picture is read by its accessible name ("Play", "Pause").
    if (auto* button = qobject_cast<const QAbstractButton*>(widget); button != nullptr && button->text().isEmpty()) {
        return button->accessibleName();
    }
    if (qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget)) return ui::text(widget);
    return std::nullopt;
}

const char* kindOfControl(const QWidget* widget) {
    if (qobject_cast<const QLabel*>(widget) || scrollingLabelText(widget)) return "label";
    if (qobject_cast<const QAbstractButton*>(widget)) return "button";
    return "field";
}

// A menu entry's or button's text without its mnemonic marks.
QString plainText(QString text) { return text.remove(QRegularExpression(QStringLiteral("&(?!&)"))); }

void click(QWidget* widget, QPoint at) {
    const QPointF local(at);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// The text of a cell: its display text, else the texts of the widget placed in it.
bool cellContains(const QAbstractItemView& view, const QModelIndex& index, const QString& text) {
    if (index.data(Qt::DisplayRole).toString().contains(text)) return true;
    if (QWidget* cell = view.indexWidget(index)) {
        if (ui::text(cell).contains(text)) return true;
        for (const QWidget* child : cell->findChildren<QWidget*>()) {
            if (child->isVisible() && ui::text(child).contains(text)) return true;
        }
    }
    return false;
}

// The first enabled cell under `parent` (children of expanded tree rows included) whose text contains `text`.
QModelIndex findCell(const QAbstractItemView& view, const QModelIndex& parent, const QString& text) {
    const QAbstractItemModel* model = view.model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex index = model->index(row, column, parent);
            if (index.flags().testFlag(Qt::ItemIsEnabled) && cellContains(view, index, text)) return index;
        }
        const QModelIndex first = model->index(row, 0, parent);
        const auto* tree = qobject_cast<const QTreeView*>(&view);
        if (tree && tree->isExpanded(first)) {
            if (const QModelIndex inner = findCell(view, first, text); inner.isValid()) return inner;
        }
    }
    return {};
}

// Selects what shows `text` among the visible widgets under `root`: a cell of an item view, a tab of a tab
// bar, an entry of a combo box, a checkable button (a segment, a tab-bar item). True when something was.
bool selectUnder(QWidget* root, const QString& text) {
    if (!root || !root->isVisible()) return false;
    std::vector<QWidget*> widgets{root};
    for (QWidget* child : root->findChildren<QWidget*>()) widgets.push_back(child);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || !widget->isEnabled()) continue;
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            const QModelIndex index = findCell(*view, view->rootIndex(), text);
            if (!index.isValid()) continue;
            view->scrollTo(index);
            click(view->viewport(), view->visualRect(index).center());
            return true;
        }
        if (auto* bar = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < bar->count(); ++i) {
                if (bar->isTabEnabled(i) && plainText(bar->tabText(i)).contains(text)) {
                    click(bar, bar->tabRect(i).center());
                    return true;
                }
            }
            continue;
        }
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i) {
                if (combo->itemText(i).contains(text)) {
                    combo->setCurrentIndex(i);
                    Q_EMIT combo->activated(i);
                    return true;
                }
            }
            continue;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget);
            button && button->isCheckable() && plainText(button->text()).contains(text)) {
            ui::tap(button);
            return true;
        }
    }
    return false;
}

// Chooses the entry showing `text` of an open menu; true when there was one.
bool selectInOpenMenu(const QString& text) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu || !menu->isVisible()) continue;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isEnabled() || !action->isVisible()) continue;
            if (!plainText(action->text()).contains(text)) continue;
            menu->close();
            action->trigger();
            return true;
        }
    }
    return false;
}

}  // namespace

std::variant<std::vector<ScriptCommand>, std::string> ScriptRunner::parse(std::string_view text,
                                                                          const std::string& fileName) {
    std::vector<ScriptCommand> commands;
    int lineNumber = 0;
    int clockLine = 0;
    while (!text.empty() || lineNumber == 0) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::string_view content = trim(line);
        if (content.empty() || content.front() == '#') continue;
        auto parsed = parseLine(content, lineNumber);
        if (auto* error = std::get_if<std::string>(&parsed)) {
            return fileName + ":" + std::to_string(lineNumber) + ": " + *error;
        }
        auto& command = std::get<ScriptCommand>(parsed);
        if (command.kind == Kind::clock) {
            // The clock is set once, before the app reads it.
            if (clockLine) {
                return fileName + ":" + std::to_string(lineNumber) + ": clock is already set on line " +
                       std::to_string(clockLine);
            }
            if (countBeforeLaunch(commands) != commands.size()) {
                return fileName + ":" + std::to_string(lineNumber) +
                       ": clock belongs at the top, before every command but set and insert";
            }
            clockLine = lineNumber;
        }
        commands.push_back(std::move(command));
    }
    return commands;
}

std::size_t ScriptRunner::countBeforeLaunch(const std::vector<ScriptCommand>& commands) {
    std::size_t count = 0;
    while (count < commands.size() && (commands[count].kind == Kind::set || commands[count].kind == Kind::insert ||
                                       commands[count].kind == Kind::clock)) {
        ++count;
    }
    return count;
}

std::optional<std::string> ScriptRunner::runBeforeLaunch(const ScriptCommand& command, const std::string& fileName) {
    const auto fail = [&](const std::string& message) {
        return fileName + ":" + std::to_string(command.line) + ": " + message;
    };
    switch (command.kind) {
        case Kind::set:
            if (auto error = applySetting(command.name, command.text)) return fail(*error);
            return std::nullopt;
        case Kind::insert:
            if (auto error = insertWorkout(command)) return fail(*error);
            return std::nullopt;
        case Kind::clock:
            if (const auto seconds = secondsSince1970(command.dateTime)) {
                dispatch::manualClock().setWallTime(*seconds);
                return std::nullopt;
            }
            return fail("clock: no such time in this time zone");
        default:
            return fail("runs only once the app is up");
    }
}

ScriptRunner::ScriptRunner(ui::Window& window, std::string fileName, std::ostream& out, Hooks hooks)
    : window_(window), fileName_(std::move(fileName)), out_(out), hooks_(std::move(hooks)) {
    if (!hooks_.advanceClock) hooks_.advanceClock = [](double s) { dispatch::manualClock().advance(s); };
    if (!hooks_.dump) hooks_.dump = &ScriptRunner::dumpStoredWorkouts;
}

std::string ScriptRunner::fail(const ScriptCommand& command, const std::string& message) const {
    return fileName_ + ":" + std::to_string(command.line) + ": " + message;
}

void ScriptRunner::settle() {
    for (int round = 0; round < 3; ++round) {
        dispatch::drain();
        QCoreApplication::processEvents();
        ui::flushDeferredDeletes();
    }
    dispatch::drain();
}

std::optional<std::string> ScriptRunner::run(const std::vector<ScriptCommand>& commands) {
    settle();
    recordScreenIfChanged();
    for (const ScriptCommand& command : commands) {
        auto error = run(command);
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
    if (screen != lastScreen_) {
        lastScreen_ = screen;
        char number[16];
        std::snprintf(number, sizeof number, "%02d", ++screenCount_);
        lastScreenPath_ = *screensFolder_ / (std::string(number) + "-" + screen.toStdString() + ".png");
        if (ui::renderToPng(&window_, lastScreenPath_) && hooks_.screenshotWritten) {
            hooks_.screenshotWritten(lastScreenPath_);
        }
        return;
    }
    ui::renderToPng(&window_, lastScreenPath_);
}

QWidget* ScriptRunner::controlInFront(ui::Window& window, const QString& name) {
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
    switch (command.kind) {
        case Kind::tap: {
            QWidget* control = controlInFront(window_, command.name);
            if (!control) return fail(command, "no control " + command.name.toStdString() + " on " + screenName());
            if (!control->isEnabled()) return fail(command, "control " + command.name.toStdString() + " is disabled");
            ui::tap(control);
            settle();
            return std::nullopt;
        }
        case Kind::activity: {
            auto* delegate = dynamic_cast<AppDelegate*>(
                ui::Application::shared() ? &ui::Application::shared()->delegate() : nullptr);
            if (!delegate) return fail(command, "no application to hand the activity to");
            const bool handled = delegate->continueUserActivity(intents::UserActivity(command.text.toStdString()));
            settle();
            if (!handled) return fail(command, "the activity " + command.text.toStdString() + " was not handled");
            return std::nullopt;
        }
        case Kind::quickAction: {
            auto* delegate = dynamic_cast<AppDelegate*>(
                ui::Application::shared() ? &ui::Application::shared()->delegate() : nullptr);
            if (!delegate) return fail(command, "no application to hand the quick action to");
            int calls = 0;
            bool handled = false;
            delegate->performActionForShortcutItem(command.text.toStdString(), [&](bool result) {
                ++calls;
                handled = result;
            });
            settle();
            if (calls != 1 || !handled) {
                return fail(command, "the quick action " + command.text.toStdString() + " was not handled");
            }
            return std::nullopt;
        }
        case Kind::deliveries:
            if (!hooks_.waitForDeliveries) return fail(command, "this run receives no deliveries");
            if (!hooks_.waitForDeliveries(static_cast<int>(command.count), command.seconds)) {
                return fail(command, "fewer than " + std::to_string(command.count) + " deliveries came");
            }
            settle();
            return std::nullopt;
        case Kind::wait:
            hooks_.advanceClock(command.seconds);
            settle();
            return std::nullopt;
        case Kind::proximity:
            ui::Device::setProximityState(command.near);
            settle();
            return std::nullopt;
        case Kind::face:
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
            if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
            if (!ui::renderToPng(&window_, path)) return fail(command, "cannot write " + path.string());
            if (hooks_.screenshotWritten) hooks_.screenshotWritten(path);
            return std::nullopt;
        }
        case Kind::expect: {
            QWidget* control = controlInFront(window_, command.name);
            if (!control) return fail(command, "no label " + command.name.toStdString() + " on " + screenName());
            const auto shown = shownText(control);
            if (!shown) return fail(command, command.name.toStdString() + " is no label, button or field");
            if (*shown != command.text) {
                return fail(command, std::string(kindOfControl(control)) + " " + command.name.toStdString() +
                                         " shows \"" + shown->toStdString() + "\", expected \"" +
                                         command.text.toStdString() + "\"");
            }
            return std::nullopt;
        }
        case Kind::print: {
            QWidget* label = controlInFront(window_, command.name);
            if (!label) return fail(command, "no label " + command.name.toStdString() + " on " + screenName());
            // Written through at once: a reader of the output sees what the screen shows as it goes.
            out_ << command.name.toStdString() << ' ' << shownText(label).value_or(ui::text(label)).toStdString()
                 << '\n';
            out_.flush();
            return std::nullopt;
        }
        case Kind::dump:
            settle();
            hooks_.dump(out_);
            out_.flush();
            return std::nullopt;
        case Kind::clock:
            // The parser keeps `clock` at the top; run directly, it moves the wall time as it would at launch.
            if (auto error = runBeforeLaunch(command, fileName_)) return error;
            settle();
            return std::nullopt;
        case Kind::insert:
            if (auto error = insertWorkout(command)) return fail(command, *error);
            settle();
            return std::nullopt;
        case Kind::tab: {
            ui::TabBarController* tabs = nullptr;
            for (ui::ViewController* screen = screenInFront(); screen && !tabs;
                 screen = screen->parentViewController()) {
                tabs = dynamic_cast<ui::TabBarController*>(screen);
            }
            if (!tabs) return fail(command, "no tab bar around " + screenName());
            const auto screens = tabs->viewControllers();
            QStringList titles;
            for (std::size_t i = 0; i < screens.size(); ++i) {
                const ui::TabBarItem& item = screens[i]->tabBarItem();
                const QString title = item.title.isEmpty() ? screens[i]->title() : item.title;
                if (title == command.text) {
                    ui::tap(tabs->tabButton(static_cast<int>(i)));
                    settle();
                    return std::nullopt;
                }
                titles << title;
            }
            return fail(command, "no tab " + command.text.toStdString() +
                                     " (the tabs: " + titles.join(QStringLiteral(", ")).toStdString() + ")");
        }
        case Kind::select:
            return select(command);
        case Kind::show: {
            auto screen = Registry::shared().makeScreen(command.text);
            if (!screen) return fail(command, "no registered screen " + command.text.toStdString() + " to show");
            ui::ViewController* front = screenInFront();
            const std::string over = screenName();
            if (!front || !front->present(std::make_unique<ui::NavigationController>(std::move(screen)), false)) {
                return fail(command, "cannot show " + command.text.toStdString() + " over " + over);
            }
            settle();
            return std::nullopt;
        }
        case Kind::workout: {
            auto* screen = dynamic_cast<ShowsStoredWorkout*>(screenInFront());
            if (!screen) return fail(command, screenName() + " shows no stored workout");
            const auto seconds = secondsSince1970(command.dateTime);
            if (!seconds) return fail(command, "workout: no such time in this time zone");
            if (auto error = screen->showStoredWorkout(core::Date::fromSecondsSince1970(*seconds))) {
                return fail(command, "workout: " + *error);
            }
            settle();
            return std::nullopt;
        }
        case Kind::type:
            return type(command);
        case Kind::alert: {
            auto* alert = dynamic_cast<ui::AlertController*>(screenInFront());
            if (!alert) return fail(command, "no alert in front, but " + screenName());
            if (!alert->tapAction(command.text)) {
                return fail(command, "the alert has no action " + command.text.toStdString() + " (its actions: " +
                                         alert->actionTitles().join(QStringLiteral(", ")).toStdString() + ")");
            }
            settle();
            return std::nullopt;
        }
        case Kind::back: {
            ui::ViewController* front = screenInFront();
            ui::NavigationController* navigation = front ? front->navigationController() : nullptr;
            if (!navigation || navigation->viewControllers().size() < 2 || navigation->topViewController() != front) {
                return fail(command, "nothing to go back to from " + screenName());
            }
            navigation->popViewController(false);
            settle();
            return std::nullopt;
        }
        case Kind::open: {
            const auto handler = Registry::shared().linkHandling();
            if (!handler) return fail(command, "no link handler is registered");
            if (!handler->handle(command.text)) {
                return fail(command, "the app does not take the link " + command.text.toStdString());
            }
            settle();
            return std::nullopt;
        }
        case Kind::share: {
            auto* sheet = dynamic_cast<ui::ShareSheet*>(screenInFront());
            if (!sheet) return fail(command, "no share sheet in front, but " + screenName());
            const std::filesystem::path path(command.text.toStdString());
            std::error_code ignored;
            if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
            if (auto saved = sheet->saveTo(path); !saved) return fail(command, saved.error().localizedDescription);
            settle();
            return std::nullopt;
        }
        case Kind::watch: {
            // A companion runs in its own process, on real time: wait for it, then let the app catch up.
            const auto watch = Watch::shared();
            if (command.name == QStringLiteral("activated")) {
                if (!watch->waitUntilActivated(command.seconds)) return fail(command, "no watch activated the link");
            } else {
                const auto kind = *watchNetworkFromRawValue(command.text.toStdString());
                if (!watch->waitForReceived(kind, static_cast<int>(command.count), command.seconds)) {
                    return fail(command, "the watch did not send " + command.text.toStdString());
                }
            }
            settle();
            return std::nullopt;
        }
        case Kind::expectScreen: {
            const QString shown = Registry::shared().identifier(screenInFront());
            if (shown != command.text) {
                return fail(command,
                            "the screen in front is " + screenName() + ", expected " + command.text.toStdString());
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ScriptRunner::select(const ScriptCommand& command) {
    bool selected = selectInOpenMenu(command.text);
    for (ui::ViewController* screen = screenInFront(); screen && !selected; screen = screen->parentViewController()) {
        selected = selectUnder(screen->viewIfLoaded(), command.text);
    }
    if (!selected) return fail(command, "nothing showing \"" + command.text.toStdString() + "\" on " + screenName());
    settle();
    return std::nullopt;
}

namespace {

// What a date or time picker takes from a script: the text in the picker's own display format, else ISO 8601
// ("yyyy-MM-dd", "HH:mm", "yyyy-MM-ddTHH:mm"). Invalid when neither reads it.
QDateTime pickerValue(const QDateTimeEdit& edit, const QString& text) {
    const bool hasDate = (edit.displayedSections() & QDateTimeEdit::DateSections_Mask) != 0;
    const bool hasTime = (edit.displayedSections() & QDateTimeEdit::TimeSections_Mask) != 0;
    const QString format = edit.displayFormat();
    if (hasDate && hasTime) {
        QDateTime value = QDateTime::fromString(text, format);
        if (!value.isValid()) value = QDateTime::fromString(text, Qt::ISODate);
        return value;
    }
    if (hasTime) {
        QTime time = QTime::fromString(text, format);
        if (!time.isValid()) time = QTime::fromString(text, Qt::ISODate);
        return time.isValid() ? QDateTime(edit.date(), time) : QDateTime();
    }
    QDate date = QDate::fromString(text, format);
    if (!date.isValid()) date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? QDateTime(date, edit.time()) : QDateTime();
}

}  // namespace

std::optional<std::string> ScriptRunner::typeIntoPicker(const ScriptCommand& command, QWidget* field) {
    const std::string name = command.name.toStdString();
    const std::string text = command.text.toStdString();
    if (!field->isEnabled()) return fail(command, "picker " + name + " takes no input");
    if (auto* edit = qobject_cast<QDateTimeEdit*>(field)) {
        if (edit->isReadOnly()) return fail(command, "picker " + name + " takes no input");
        const QDateTime value = pickerValue(*edit, command.text);
        if (!value.isValid()) {
            return fail(command, "picker " + name + " cannot read \"" + text + "\" (expected " +
                                     edit->displayFormat().toStdString() + " or ISO 8601)");
        }
        if (value < edit->minimumDateTime() || value > edit->maximumDateTime() || value.time() < edit->minimumTime() ||
            value.time() > edit->maximumTime()) {
            return fail(command, "picker " + name + " does not go to " + text);
        }
        // As a person turning the wheels would: the picker's change signals fire.
        edit->setFocus(Qt::OtherFocusReason);
        edit->setDateTime(value);
        settle();
        return std::nullopt;
    }
    auto* calendar = qobject_cast<QCalendarWidget*>(field);
    const QDate day = QDate::fromString(command.text, Qt::ISODate);
    if (!day.isValid()) return fail(command, "picker " + name + " cannot read \"" + text + "\" (expected yyyy-MM-dd)");
    if (day < calendar->minimumDate() || day > calendar->maximumDate()) {
        return fail(command, "picker " + name + " does not go to " + text);
    }
    // As a tap on the day would: the selection moves, then the day is reported clicked.
    calendar->setSelectedDate(day);
    Q_EMIT calendar->clicked(day);
    settle();
    return std::nullopt;
}

std::optional<std::string> ScriptRunner::type(const ScriptCommand& command) {
    QWidget* field = controlInFront(window_, command.name);
    if (!field) return fail(command, "no text field " + command.name.toStdString() + " on " + screenName());
    if (qobject_cast<QDateTimeEdit*>(field) || qobject_cast<QCalendarWidget*>(field)) {
        return typeIntoPicker(command, field);
    }
    auto* line = qobject_cast<QLineEdit*>(field);
    auto* text = qobject_cast<QTextEdit*>(field);
    auto* plain = qobject_cast<QPlainTextEdit*>(field);
    auto* spin = qobject_cast<QAbstractSpinBox*>(field);
    if (!line && !text && !plain && !spin) return fail(command, command.name.toStdString() + " is no text field");
    const bool readOnly = (line && line->isReadOnly()) || (text && text->isReadOnly()) ||
                          (plain && plain->isReadOnly()) || (spin && spin->isReadOnly());
    if (!field->isEnabled() || readOnly) {
        return fail(command, "text field " + command.name.toStdString() + " takes no typing");
    }
    // What the field holds is selected, then replaced by the keys, as a person would retype it.
    if (line) line->selectAll();
    if (text) text->selectAll();
    if (plain) plain->selectAll();
    if (spin) spin->selectAll();
    field->setFocus(Qt::OtherFocusReason);
    const bool clear = command.text.isEmpty();
    QKeyEvent press(QEvent::KeyPress, clear ? Qt::Key_Backspace : Qt::Key_unknown, Qt::NoModifier, command.text);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, clear ? Qt::Key_Backspace : Qt::Key_unknown, Qt::NoModifier, command.text);
    QCoreApplication::sendEvent(field, &release);
    settle();
    return std::nullopt;
}

std::optional<std::string> ScriptRunner::applySetting(const QString& key, const QString& value) {
    const std::string k = key.toStdString();
    if (isPromptFlag(k)) {
        core::SettingsSuite::standard().setValue(k, value == QStringLiteral("true"));
        return std::nullopt;
    }
    const auto type = preferenceType(k);
    if (!type) return "unknown preference " + k;
    Preferences& preferences = Preferences::shared();
    const std::string v = value.toStdString();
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
    const auto date = core::Calendar::current().date(components);
    if (!date) return std::nullopt;
    return date->secondsSince1970();
}

std::optional<std::string> ScriptRunner::insertWorkout(const ScriptCommand& command) {
    const auto seconds = secondsSince1970(command.dateTime);
    if (!seconds) return std::string("insert: no such time in this time zone");
    WorkoutContext& workouts = WorkoutContext::shared();
    core::Result<void> inserted;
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
            lines.push_back(line.dump());
        }
    });
    for (const auto& line : lines) out << line << '\n';
}

}  // namespace shell
