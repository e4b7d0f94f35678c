// The script commands that act on the screens: taps, selections, typing, alerts, navigation, and what the
// screen in front shows.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <functional>

#include "KeyboardReach.h"
#include "Registry.h"
#include "ScriptCommands.h"
#include "ScriptRunner.h"
#include "ShowsStoredWorkout.h"
#include "SwitchRows.h"
#include "controls/ScrollingLabel.h"
#include "core/Date.h"
#include "dispatch/Clock.h"
#include "ui/AlertController.h"
#include "ui/Animator.h"
#include "ui/KeyboardFocus.h"
#include "ui/NavigationController.h"
#include "ui/ShareSheet.h"
#include "ui/TabBarController.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace shell {
namespace {

using Kind = ScriptCommand::Kind;
using Error = std::optional<std::string>;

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

Error typeIntoPicker(ScriptRunner& runner, const ScriptCommand& command, QWidget* field) {
    const std::string name = command.name.toStdString();
    const std::string text = command.text.toStdString();
    if (!field->isEnabled()) return Error("picker " + name + " takes no input");
    if (auto* edit = qobject_cast<QDateTimeEdit*>(field)) {
        if (edit->isReadOnly()) return Error("picker " + name + " takes no input");
        const QDateTime value = pickerValue(*edit, command.text);
        if (!value.isValid()) {
            return Error("picker " + name + " cannot read \"" + text + "\" (expected " +
                         edit->displayFormat().toStdString() + " or ISO 8601)");
        }
        if (value < edit->minimumDateTime() || value > edit->maximumDateTime() || value.time() < edit->minimumTime() ||
            value.time() > edit->maximumTime()) {
            return Error("picker " + name + " does not go to " + text);
        }
        // As a person turning the wheels would: the picker's change signals fire.
        edit->setFocus(Qt::OtherFocusReason);
        edit->setDateTime(value);
        runner.settle();
        return std::nullopt;
    }
    auto* calendar = qobject_cast<QCalendarWidget*>(field);
    const QDate day = QDate::fromString(command.text, Qt::ISODate);
    if (!day.isValid()) return Error("picker " + name + " cannot read \"" + text + "\" (expected yyyy-MM-dd)");
    if (day < calendar->minimumDate() || day > calendar->maximumDate()) {
        return Error("picker " + name + " does not go to " + text);
    }
    // As a tap on the day would: the selection moves, then the day is reported clicked.
    calendar->setSelectedDate(day);
    Q_EMIT calendar->clicked(day);
    runner.settle();
    return std::nullopt;
}

Error runType(ScriptRunner& runner, const ScriptCommand& command) {
    QWidget* field = ScriptRunner::controlInFront(runner.window(), command.name);
    if (!field) return Error("no text field " + command.name.toStdString() + " on " + runner.screenName());
    if (qobject_cast<QDateTimeEdit*>(field) || qobject_cast<QCalendarWidget*>(field)) {
        return typeIntoPicker(runner, command, field);
    }
    auto* line = qobject_cast<QLineEdit*>(field);
    auto* text = qobject_cast<QTextEdit*>(field);
    auto* plain = qobject_cast<QPlainTextEdit*>(field);
    auto* spin = qobject_cast<QAbstractSpinBox*>(field);
    if (!line && !text && !plain && !spin) return Error(command.name.toStdString() + " is no text field");
    const bool readOnly = (line && line->isReadOnly()) || (text && text->isReadOnly()) ||
                          (plain && plain->isReadOnly()) || (spin && spin->isReadOnly());
    if (!field->isEnabled() || readOnly) {
        return Error("text field " + command.name.toStdString() + " takes no typing");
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
    runner.settle();
    return std::nullopt;
}

Error runSelect(ScriptRunner& runner, const ScriptCommand& command) {
    bool selected = selectInOpenMenu(command.text);
    for (ui::ViewController* screen = runner.screenInFront(); screen && !selected;
         screen = screen->parentViewController()) {
        selected = selectUnder(screen->viewIfLoaded(), command.text);
    }
    if (!selected) return Error("nothing showing \"" + command.text.toStdString() + "\" on " + runner.screenName());
    runner.settle();
    return std::nullopt;
}

Error runTap(ScriptRunner& runner, const ScriptCommand& command) {
    QWidget* control = ScriptRunner::controlInFront(runner.window(), command.name);
    if (!control) return Error("no control " + command.name.toStdString() + " on " + runner.screenName());
    if (!control->isEnabled()) return Error("control " + command.name.toStdString() + " is disabled");
    ui::tap(control);
    runner.settle();
    return std::nullopt;
}

Error runScreenshot(ScriptRunner& runner, const ScriptCommand& command) {
    const std::filesystem::path path(command.text.toStdString());
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    if (!ui::renderToPng(&runner.window(), path)) return Error("cannot write " + path.string());
    if (runner.hooks().screenshotWritten) runner.hooks().screenshotWritten(path);
    return std::nullopt;
}

// On the real clock what another process brings (a server's reply, a link handed over, a click through the X
// server) comes when it comes: the event loop runs until `seen` holds, for as long as a wait may last. On the
// manual clock nothing comes by itself, and the check is made once.
void awaitOnTheRealClock(const std::function<bool()>& seen) {
    if (dispatch::isManualClock()) return;
    QElapsedTimer waited;
    waited.start();
    while (!seen() && waited.elapsed() < static_cast<qint64>(ScriptRunner::kLongestAwait * 1000)) {
        ScriptRunner::waitInRealTime(0.05);
    }
}

Error runExpect(ScriptRunner& runner, const ScriptCommand& command) {
    awaitOnTheRealClock([&] {
        QWidget* control = ScriptRunner::controlInFront(runner.window(), command.name);
        return control != nullptr && shownText(control) == command.text;
    });
    QWidget* control = ScriptRunner::controlInFront(runner.window(), command.name);
    if (!control) return Error("no label " + command.name.toStdString() + " on " + runner.screenName());
    const auto shown = shownText(control);
    if (!shown) return Error(command.name.toStdString() + " is no label, button or field");
    if (*shown != command.text) {
        return Error(std::string(kindOfControl(control)) + " " + command.name.toStdString() + " shows \"" +
                     shown->toStdString() + "\", expected \"" + command.text.toStdString() + "\"");
    }
    return std::nullopt;
}

Error runPrint(ScriptRunner& runner, const ScriptCommand& command) {
    QWidget* label = ScriptRunner::controlInFront(runner.window(), command.name);
    if (!label) return Error("no label " + command.name.toStdString() + " on " + runner.screenName());
    // Written through at once: a reader of the output sees what the screen shows as it goes.
    runner.out() << command.name.toStdString() << ' ' << shownText(label).value_or(ui::text(label)).toStdString()
                 << '\n';
    runner.out().flush();
    return std::nullopt;
}

Error runTab(ScriptRunner& runner, const ScriptCommand& command) {
    ui::TabBarController* tabs = nullptr;
    for (ui::ViewController* screen = runner.screenInFront(); screen && !tabs;
         screen = screen->parentViewController()) {
        tabs = dynamic_cast<ui::TabBarController*>(screen);
    }
    if (!tabs) return Error("no tab bar around " + runner.screenName());
    const auto screens = tabs->viewControllers();
    QStringList titles;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const ui::TabBarItem& item = screens[i]->tabBarItem();
        const QString title = item.title.isEmpty() ? screens[i]->title() : item.title;
        if (title == command.text) {
            ui::tap(tabs->tabButton(static_cast<int>(i)));
            runner.settle();
            return std::nullopt;
        }
        titles << title;
    }
    return Error("no tab " + command.text.toStdString() +
                 " (the tabs: " + titles.join(QStringLiteral(", ")).toStdString() + ")");
}

Error runShow(ScriptRunner& runner, const ScriptCommand& command) {
    auto screen = Registry::shared().makeScreen(command.text);
    if (!screen) return Error("no registered screen " + command.text.toStdString() + " to show");
    ui::ViewController* front = runner.screenInFront();
    const std::string over = runner.screenName();
    if (!front || !front->present(std::make_unique<ui::NavigationController>(std::move(screen)), false)) {
        return Error("cannot show " + command.text.toStdString() + " over " + over);
    }
    runner.settle();
    return std::nullopt;
}

Error runWorkout(ScriptRunner& runner, const ScriptCommand& command) {
    auto* screen = dynamic_cast<ShowsStoredWorkout*>(runner.screenInFront());
    if (!screen) return Error(runner.screenName() + " shows no stored workout");
    const auto seconds = ScriptRunner::secondsSince1970(command.dateTime);
    if (!seconds) return Error("workout: no such time in this time zone");
    if (auto error = screen->showStoredWorkout(core::Date::fromSecondsSince1970(*seconds))) {
        return Error("workout: " + *error);
    }
    runner.settle();
    return std::nullopt;
}

Error runAlert(ScriptRunner& runner, const ScriptCommand& command) {
    auto* alert = dynamic_cast<ui::AlertController*>(runner.screenInFront());
    if (!alert) return Error("no alert in front, but " + runner.screenName());
    if (!alert->tapAction(command.text)) {
        return Error("the alert has no action " + command.text.toStdString() +
                     " (its actions: " + alert->actionTitles().join(QStringLiteral(", ")).toStdString() + ")");
    }
    runner.settle();
    return std::nullopt;
}

Error runBack(ScriptRunner& runner, const ScriptCommand&) {
    ui::ViewController* front = runner.screenInFront();
    ui::NavigationController* navigation = front ? front->navigationController() : nullptr;
    if (!navigation || navigation->viewControllers().size() < 2 || navigation->topViewController() != front) {
        return Error("nothing to go back to from " + runner.screenName());
    }
    navigation->popViewController(false);
    runner.settle();
    return std::nullopt;
}

Error runShare(ScriptRunner& runner, const ScriptCommand& command) {
    auto* sheet = dynamic_cast<ui::ShareSheet*>(runner.screenInFront());
    if (!sheet) return Error("no share sheet in front, but " + runner.screenName());
    const std::filesystem::path path(command.text.toStdString());
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    if (auto saved = sheet->saveTo(path); !saved) return Error(saved.error().localizedDescription);
    runner.settle();
    return std::nullopt;
}

Error runExpectScreen(ScriptRunner& runner, const ScriptCommand& command) {
    awaitOnTheRealClock([&] { return Registry::shared().identifier(runner.screenInFront()) == command.text; });
    const QString shown = Registry::shared().identifier(runner.screenInFront());
    if (shown != command.text) {
        return Error("the screen in front is " + runner.screenName() + ", expected " + command.text.toStdString());
    }
    return std::nullopt;
}

// A command of one control name.
Error parseName(const ScriptArguments& arguments, ScriptCommand& command, const std::string& message) {
    const auto args = arguments.words();
    if (args.size() != 1) return message;
    command.name = scriptText(args[0]);
    return std::nullopt;
}

// A command of a control name and the rest of the line as it stands (labels and typed texts may hold '#').
Error parseNameAndText(const ScriptArguments& arguments, ScriptCommand& command, const std::string& message) {
    std::string_view rest;
    const std::string_view name = ScriptArguments::firstWord(arguments.raw(), rest);
    if (name.empty()) return message;
    command.name = scriptText(name);
    command.text = scriptText(rest);
    return std::nullopt;
}

// A command of a text: the rest of the line without its comment.
Error parseText(const ScriptArguments& arguments, ScriptCommand& command, const std::string& message) {
    if (arguments.plain().empty()) return message;
    command.text = scriptText(arguments.plain());
    return std::nullopt;
}

// A command of one screen identifier.
Error parseScreen(const ScriptArguments& arguments, ScriptCommand& command, const std::string& word) {
    const auto args = arguments.words();
    if (args.size() != 1) return word + " takes a screen identifier";
    command.text = scriptText(args[0]);
    return std::nullopt;
}

template <class Parse>
auto with(Parse parse, std::string message) {
    return [parse, message](const ScriptArguments& arguments, ScriptCommand& command) {
        return parse(arguments, command, message);
    };
}

// The control that has the keyboard's focus: "focus NAME" ("-" for none, or one without a name).
Error runFocus(ScriptRunner& runner, const ScriptCommand&) {
    QWidget* focus = QApplication::focusWidget();
    const bool ours = focus && focus->window() == &runner.window() && !focus->objectName().isEmpty();
    runner.out() << "focus " << (ours ? focus->objectName().toStdString() : std::string("-")) << '\n';
    runner.out().flush();
    return std::nullopt;
}

// The focused control shows the keyboard's ring: the ring is drawn and lies round the control (or, on a list, round
// a part of it, its focused row); the control is in view, and the ring lies over no bar it is not part of.
Error runExpectFocusRing(ScriptRunner& runner, const ScriptCommand&) {
    ui::Window& window = runner.window();
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == &window || focus->window() != &window) {
        return std::string("expect-focus-ring: no control has the focus");
    }
    const QRect ring = window.keyboardFocus().ringRect();
    const QString name = focus->objectName();
    if (ring.isEmpty()) return "expect-focus-ring: " + name.toStdString() + " has the focus without a ring";
    const QRect control(focus->mapTo(&window, QPoint(0, 0)), focus->size());
    const bool list = qobject_cast<QAbstractItemView*>(focus) != nullptr;
    const QRect shown = control.intersected(ui::KeyboardFocus::clipOf(focus));
    if (list ? !ring.intersects(control) : !ring.contains(shown)) {
        return "expect-focus-ring: the ring is not round " + name.toStdString();
    }
    if (shown.height() < std::min(control.height(), 100) || shown.width() < std::min(control.width(), 100)) {
        return "expect-focus-ring: " + name.toStdString() + " has the focus out of view";
    }
    // Never over a bar the focused control is not part of.
    for (QWidget* bar : window.frontLayer() ? window.frontLayer()->findChildren<QWidget*>() : QList<QWidget*>()) {
        const bool isBar =
            ui::KeyboardFocus::isReachedLast(*bar) || bar->objectName() == QLatin1String("navigationBar");
        if (!isBar || !bar->isVisible() || bar == focus || bar->isAncestorOf(focus)) continue;
        if (ring.intersects(QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size()))) {
            return "expect-focus-ring: the ring round " + name.toStdString() + " lies over " +
                   bar->objectName().toStdString();
        }
    }
    return std::nullopt;
}

// Every control of the screen in front lies inside the window as it is: buttons, fields, sliders and menus whole,
// lists with a good part of their rows. Controls inside a list or scroll area move with it and are judged by it.
std::vector<std::string> outOfWindow(ui::Window& window, QWidget* layer) {
    std::vector<std::string> unreachable;
    const auto place = [&window](QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
    for (QWidget* w : layer->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled()) continue;
        const bool list = qobject_cast<QAbstractScrollArea*>(w) != nullptr;
        const bool control = list || qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             qobject_cast<QComboBox*>(w);
        if (!control || qobject_cast<QScrollBar*>(w)) continue;
        bool inner = false;
        for (QWidget* p = w->parentWidget(); p && p != layer; p = p->parentWidget()) {
            if (qobject_cast<QAbstractScrollArea*>(p)) inner = true;
        }
        if (inner) continue;
        const QRect at = place(w);
        const QRect shown = at.intersected(window.rect());
        const bool wide = at.left() >= 0 && at.right() < window.width();
        const bool reached = list ? shown.height() >= std::min(at.height(), 100) : shown == at;
        if (!wide || !reached) {
            const QString name =
                w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
            unreachable.push_back(name.toStdString() + " at " + std::to_string(at.x()) + "," + std::to_string(at.y()) +
                                  " " + std::to_string(at.width()) + "x" + std::to_string(at.height()));
        }
    }
    return unreachable;
}

// What the screen in front leaves out of reach: out of the window, and with `keys`, out of the keyboard's reach
// (`keyboardReachFaults`).
std::vector<std::string> outOfReach(ScriptRunner& runner, bool keys) {
    ui::Window& window = runner.window();
    QWidget* layer = window.frontLayer();
    if (!layer) return {"no screen in front"};
    std::vector<std::string> faults;
    for (const std::string& u : outOfWindow(window, layer)) faults.push_back(u + " is out of the window");
    if (keys) {
        for (std::string& k : keyboardReachFaults(window)) faults.push_back(std::move(k));
    }
    return faults;
}

std::string describe(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& f : faults) text += " " + f + ";";
    return text;
}

// A screen that came in front as a person sees it once it has come: what moves into place as it shows (a button
// that springs up) comes to rest, the clock moving a frame at a time for at most two seconds; what repeats for
// ever (a spinner) goes on.
void letAnimationsEnd(ScriptRunner& runner) {
    constexpr double kFrame = 1.0 / 60;
    for (int frame = 0; frame < 120 && ui::Animator::endingCount() > 0; ++frame) {
        runner.hooks().advanceClock(kFrame);
        runner.settle();
    }
}

// Each tab as it first shows, then every screen that can be made, shown over the screen in front as `show` does
// and closed again; `judge` judges each once it has come to rest and returns its faults. The faults, by screen.
std::string judgeEveryScreen(ScriptRunner& runner, const QStringList& skipped,
                             const std::function<std::vector<std::string>()>& judge) {
    std::string message;
    ui::TabBarController* tabs = nullptr;
    for (ui::ViewController* screen = runner.screenInFront(); screen && !tabs;
         screen = screen->parentViewController()) {
        tabs = dynamic_cast<ui::TabBarController*>(screen);
    }
    if (tabs) {
        for (int i = 0; i < static_cast<int>(tabs->viewControllers().size()); ++i) {
            ui::tap(tabs->tabButton(i));
            runner.settle();
            letAnimationsEnd(runner);
            const auto faults = judge();
            if (!faults.empty()) message += "\n  " + runner.screenName() + ":" + describe(faults);
        }
    }
    for (const QString& identifier : Registry::shared().screenIdentifiers()) {
        if (skipped.contains(identifier)) continue;
        ui::ViewController* front = runner.screenInFront();
        auto screen = Registry::shared().makeScreen(identifier);
        if (!front || !screen) continue;
        auto navigation = std::make_unique<ui::NavigationController>(std::move(screen));
        ui::NavigationController* shown = navigation.get();
        if (!front->present(std::move(navigation), false)) {
            message += "\n  " + identifier.toStdString() + ": cannot be shown over " + runner.screenName();
            continue;
        }
        runner.settle();
        letAnimationsEnd(runner);
        const auto faults = judge();
        if (!faults.empty()) message += "\n  " + identifier.toStdString() + ":" + describe(faults);
        // Whatever the screen presented over itself goes with it.
        shown->dismiss(false);
        runner.settle();
    }
    return message;
}

// `expect-reachable every-screen`: each tab and every screen that can be made, each judged by
// `outOfReach` once it has come to rest.
Error expectEveryScreenReachable(ScriptRunner& runner, const QStringList& skipped) {
    const std::string message = judgeEveryScreen(runner, skipped, [&runner] { return outOfReach(runner, true); });
    if (message.empty()) return std::nullopt;
    return "expect-reachable: out of reach in the " + std::to_string(runner.window().width()) + "x" +
           std::to_string(runner.window().height()) + " window:" + message;
}

Error runExpectReachable(ScriptRunner& runner, const ScriptCommand& command) {
    // "every-screen", or "every-screen except SCREEN...".
    const QStringList words = command.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty() && words.front() == QLatin1String("every-screen")) {
        return expectEveryScreenReachable(runner, words.mid(2));
    }
    if (!runner.window().frontLayer()) return std::string("expect-reachable: no screen in front");
    const auto faults = outOfReach(runner, command.text == QLatin1String("keys"));
    if (faults.empty()) return std::nullopt;
    return "expect-reachable: out of reach in the " + std::to_string(runner.window().width()) + "x" +
           std::to_string(runner.window().height()) + " window on " + runner.screenName() + ":" + describe(faults);
}

// `expect-switches` (the screen in front) or `expect-switches every-screen [except SCREEN...]`: each switch row,
// and each switch the keyboard stops on, flips by Space and by Return (`switchFaults`).
Error runExpectSwitches(ScriptRunner& runner, const ScriptCommand& command) {
    const auto judge = [&runner] { return switchFaults(runner.window(), [&runner] { runner.settle(); }); };
    const QStringList words = command.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::string message;
    if (!words.isEmpty() && words.front() == QLatin1String("every-screen")) {
        message = judgeEveryScreen(runner, words.mid(2), judge);
    } else {
        const auto faults = judge();
        if (!faults.empty()) message = "\n  " + runner.screenName() + ":" + describe(faults);
    }
    if (message.empty()) return std::nullopt;
    return "expect-switches: switches the keys do not flip as they should:" + message;
}

}  // namespace

void addScreenCommands(ScriptCommands& commands) {
    commands.add({"tap", Kind::tap, with(parseName, "tap takes one control name"), runTap});
    commands.add({"tab", Kind::tab, with(parseText, "tab takes a tab title"), runTab});
    commands.add({"select", Kind::select, with(parseText, "select takes the text of what to select"), runSelect});
    commands.add({"alert", Kind::alert, with(parseText, "alert takes an action title"), runAlert});
    commands.add({"show", Kind::show, with(parseScreen, "show"), runShow});
    commands.add({"expect-screen", Kind::expectScreen, with(parseScreen, "expect-screen"), runExpectScreen});
    commands.add({"type", Kind::type, with(parseNameAndText, "type takes a text field name and the text"), runType});
    commands.add({"expect", Kind::expect, with(parseNameAndText, "expect takes a label name and its text"), runExpect});
    // Where a control is, for a driver that sends real input events: "NAME X Y WIDTH HEIGHT" in the window's
    // coordinates.
    commands.add({"locate", Kind::registered, with(parseName, "locate takes one control name"),
                  [](ScriptRunner& runner, const ScriptCommand& command) -> Error {
                      QWidget* control = ScriptRunner::controlInFront(runner.window(), command.name);
                      if (!control) {
                          return "no control " + command.name.toStdString() + " on " + runner.screenName();
                      }
                      const QPoint at = control->mapTo(&runner.window(), QPoint(0, 0));
                      runner.out() << command.name.toStdString() << ' ' << at.x() << ' ' << at.y() << ' '
                                   << control->width() << ' ' << control->height() << '\n';
                      runner.out().flush();
                      return std::nullopt;
                  }});
    // The window's size as the program has laid it out, "window WIDTH HEIGHT", for a driver that compares it with
    // the window the desktop shows.
    commands.add({"window", Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand&) -> Error {
                      if (!arguments.plain().empty()) return std::string("window takes nothing");
                      return std::nullopt;
                  },
                  [](ScriptRunner& runner, const ScriptCommand&) -> Error {
                      runner.out() << "window " << runner.window().width() << ' ' << runner.window().height() << '\n';
                      runner.out().flush();
                      return std::nullopt;
                  }});
    // The window's size as a person drags it to (never below what the window allows); the screens lay out in it.
    commands.add({"window-size", Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand& command) -> Error {
                      const auto args = arguments.words();
                      const auto width = args.size() == 2 ? scriptInteger(args[0]) : std::nullopt;
                      const auto height = args.size() == 2 ? scriptInteger(args[1]) : std::nullopt;
                      if (!width || !height || *width < 1 || *height < 1 || *width > 10000 || *height > 10000) {
                          return std::string("window-size takes a width and a height in pixels, 1 to 10000");
                      }
                      command.width = static_cast<int>(*width);
                      command.height = static_cast<int>(*height);
                      return std::nullopt;
                  },
                  [](ScriptRunner& runner, const ScriptCommand& command) -> Error {
                      runner.window().resize(command.width, command.height);
                      runner.settle();
                      return std::nullopt;
                  }});
    commands.add({"focus", Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand&) -> Error {
                      if (!arguments.plain().empty()) return std::string("focus takes nothing");
                      return std::nullopt;
                  },
                  runFocus});
    commands.add({"expect-focus-ring", Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand&) -> Error {
                      if (!arguments.plain().empty()) return std::string("expect-focus-ring takes nothing");
                      return std::nullopt;
                  },
                  runExpectFocusRing});
    commands.add({"expect-reachable", Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand& command) -> Error {
                      const auto args = arguments.words();
                      const bool keys = args.size() == 1 && args[0] == "keys";
                      const bool every = !args.empty() && args[0] == "every-screen" &&
                                         (args.size() == 1 || (args.size() > 2 && args[1] == "except"));
                      if (!args.empty() && !keys && !every) {
                          return std::string(
                              "expect-reachable takes nothing, keys, or every-screen [except SCREEN...]");
                      }
                      command.text = scriptText(arguments.plain());
                      return std::nullopt;
                  },
                  runExpectReachable});
    commands.add({"expect-switches", Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand& command) -> Error {
                      const auto args = arguments.words();
                      const bool every = !args.empty() && args[0] == "every-screen" &&
                                         (args.size() == 1 || (args.size() > 2 && args[1] == "except"));
                      if (!args.empty() && !every) {
                          return std::string("expect-switches takes nothing, or every-screen [except SCREEN...]");
                      }
                      command.text = scriptText(arguments.plain());
                      return std::nullopt;
                  },
                  runExpectSwitches});
    commands.add({"print", Kind::print, with(parseName, "print takes one label name"), runPrint});
    commands.add({"back", Kind::back,
                  [](const ScriptArguments& arguments, ScriptCommand&) -> Error {
                      if (!arguments.plain().empty()) return std::string("back takes nothing");
                      return std::nullopt;
                  },
                  runBack});
    commands.add({"screenshot", Kind::screenshot, with(parseText, "screenshot takes a file path"), runScreenshot});
    commands.add({"share", Kind::share, with(parseText, "share takes a file path"), runShare});
    // The answer of the next save dialog ("Save to File" of the share sheet): a file path, or "cancel".
    commands.add({"save-file", Kind::registered, with(parseText, "save-file takes a file path or cancel"),
                  [](ScriptRunner&, const ScriptCommand& command) -> Error {
                      auto& answer = ui::ShareSheet::scriptedSaveAnswer();
                      if (command.text == QLatin1String("cancel")) {
                          answer.emplace(std::nullopt);
                      } else {
                          answer.emplace(std::filesystem::absolute(command.text.toStdString()));
                      }
                      return std::nullopt;
                  }});
    commands.add({"workout", Kind::workout,
                  [](const ScriptArguments& arguments, ScriptCommand& command) -> Error {
                      const auto args = arguments.words();
                      const auto when = args.size() == 1 ? scriptDateTime(args[0]) : std::nullopt;
                      if (!when) return std::string("workout takes the workout's start YYYY-MM-DDTHH:MM[:SS]");
                      command.dateTime = *when;
                      return std::nullopt;
                  },
                  runWorkout});
}

}  // namespace shell
