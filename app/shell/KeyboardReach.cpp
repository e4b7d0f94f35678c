/*
 * Walks the keyboard through the front layer of a window the way a person would, and reports what
 * goes wrong as text lines without duplicates. `keyboardReachFaults` builds a `Walk` over that
 * layer. `run` saves scroll positions, the choice of each exclusive button group and the focused
 * widget, then presses Tab until a stop repeats and hands each stop to `visit`. `visit` judges the
 * focus ring, walks row lists row by row, and probes segmented controls with Right and Left and
 * scrolling pages with Down and Up. Everything reached goes into shared sets, which `judgeTargets`
 * then compares with every clickable control and row before the saved state is put back.
 */
#include "KeyboardReach.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <map>
#include <set>
#include <utility>

#include "ui/KeyboardFocus.h"
#include "ui/Window.h"

namespace shell {
namespace {

// Upper bound on Tab presses, and on arrow presses per direction in a segmented control, so a
// chain that keeps producing new stops still ends.
constexpr int kMostStops = 400;
// A control larger than this shows enough of itself when this much of it is in view.
constexpr int kEnoughInView = 100;

// Label for a fault: the object name when set, else the class name plus a button's text, then " in
// " and the nearest named ancestor. For example, an unnamed QPushButton with text OK under a
// widget named settings gives QPushButton "OK" in settings.
QString nameOf(const QWidget* widget) {
    if (!widget->objectName().isEmpty()) return widget->objectName();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty()) {
        name += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    }
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (!parent->objectName().isEmpty()) return name + QStringLiteral(" in ") + parent->objectName();
    }
    return name;
}

// Takes the accessible text first, then the display text, then the object name of a widget set on
// the row. For example, row 3 with display text Mon in a list named days gives days row 3 "Mon";
// the quoted part is dropped when all three are empty.
QString rowName(const QAbstractItemView& list, const QModelIndex& row) {
    QString text = row.data(Qt::AccessibleTextRole).toString();
    if (text.isEmpty()) text = row.data(Qt::DisplayRole).toString();
    if (QWidget* cell = list.indexWidget(row); text.isEmpty() && cell) text = cell->objectName();
    return nameOf(&list) + QStringLiteral(" row ") + QString::number(row.row()) +
           (text.isEmpty() ? QString() : QStringLiteral(" \"") + text + QLatin1Char('"'));
}

// A list whose rows the keyboard moves among (one column), as opposed to a grid that moves by itself.
bool isRowList(const QAbstractItemView& list) {
    // Needs a model and exactly one column under the root; a two-column table is judged as a
    // whole, like a grid.
    if (!list.model() || list.model()->columnCount(list.rootIndex()) != 1) return false;
    // A QListView counts only in list mode flowing top to bottom, so an icon grid or a horizontal
    // strip is one stop.
    if (auto* listView = qobject_cast<const QListView*>(&list)) {
        return listView->viewMode() == QListView::ListMode && listView->flow() == QListView::TopToBottom;
    }
    // Any other view counts only if it is a table or tree view.
    return qobject_cast<const QTableView*>(&list) || qobject_cast<const QTreeView*>(&list);
}

// Walks from the widget up to, but not including, the layer; a single ancestor that ignores mouse
// events makes the whole subtree unclickable.
bool transparentForClicks(const QWidget* widget, const QWidget* layer) {
    for (const QWidget* view = widget; view && view != layer; view = view->parentWidget()) {
        if (view->testAttribute(Qt::WA_TransparentForMouseEvents)) return true;
    }
    return false;
}

// Whether a click on `widget` acts: a button, a field, a picker or a slider that takes clicks, or a control of the
// screens' own that a click focuses or that shows the pointing hand. Lists count by their rows, not as a whole.
bool clickActs(const QWidget* widget, const QWidget* layer) {
    // Hidden, disabled and click-through widgets never count, and scroll bars are skipped, so
    // scrolling alone raises no fault.
    if (!widget->isVisible() || !widget->isEnabled() || transparentForClicks(widget, layer)) return false;
    if (qobject_cast<const QScrollBar*>(widget)) return false;
    if (const QWidget* parent = widget->parentWidget();
        parent && (qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent))) {
        return false;  // the field inside a picker or a menu: the picker counts
    }
    if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
        qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget)) {
        return true;
    }
    // Text fields count only when a click can focus them, so a text view whose focus policy lacks
    // click focus is not reported.
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget)) {
        return (widget->focusPolicy() & Qt::ClickFocus) != 0;
    }
    // Other scroll areas are containers; the widgets inside them are judged one by one.
    if (qobject_cast<const QAbstractScrollArea*>(widget)) return false;
    if (widget->objectName() == QLatin1String("focusRing")) return false;
    // Any remaining widget counts if a click focuses it, or if its own cursor is the pointing
    // hand. WA_SetCursor is set only by a cursor set on the widget itself, so a cursor inherited
    // from a parent does not count.
    if (widget->focusPolicy() & Qt::ClickFocus) return true;
    return widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor;
}

// One keyboard walk over one layer. Its sets fill during `run` and are never cleared, so each
// check builds a new instance.
class Walk {
public:
    Walk(ui::Window& window, QWidget& layer) : window_(window), layer_(layer) {}

    std::vector<std::string> run() {
        // Held as a QPointer, so a widget deleted during the walk reads as null instead of
        // dangling.
        const QPointer<QWidget> before = QApplication::focusWidget();
        std::vector<std::pair<QPointer<QScrollBar>, int>> scrolled;
        // Each scroll bar's value is saved so that scrolling caused by moving the focus can be
        // undone at the end.
        for (QScrollBar* bar : layer_.findChildren<QScrollBar*>()) scrolled.emplace_back(bar, bar->value());
        // The arrows choose as they move within a segmented control: each group's choice, to put back.
        std::vector<std::pair<QPointer<QButtonGroup>, QPointer<QAbstractButton>>> chosen;
        std::set<const QButtonGroup*> groups;
        for (QAbstractButton* button : layer_.findChildren<QAbstractButton*>()) {
            // `insert(...).second` is true only the first time a group is seen, so each group is
            // saved once, with the button that was checked before the walk (which may be null).
            if (QButtonGroup* group = button->group(); group && group->exclusive() && groups.insert(group).second) {
                chosen.emplace_back(group, group->checkedButton());
            }
        }

        // The focus goes to the window itself, which `focus` reports as null, before the first
        // Tab.
        window_.setFocus(Qt::OtherFocusReason);
        // A stop is a widget plus its current row (-1 outside lists), so a list whose Tab moves
        // between rows gives one stop per row.
        std::set<std::pair<const QWidget*, int>> stops;
        for (int i = 0; i < kMostStops; ++i) {
            QWidget* was = focus();
            const int wasRow = rowOf(was);
            press(Qt::Key_Tab);
            QWidget* now = focus();
            if (!now) break;  // nothing to reach
            // An unchanged focus, and inside a list an unchanged row, means the key was taken
            // without moving.
            if (now == was && rowOf(now) == wasRow) {
                // A text area takes Tab as text: the next stop is a Tab away from it all the same.
                QWidget* next = ui::KeyboardFocus::nextFocus(&layer_, now, true);
                if (!next || next == now) break;
                next->setFocus(Qt::TabFocusReason);
                now = next;
            }
            // The first repeated stop means the chain has come round, which ends the walk;
            // otherwise kMostStops ends it.
            if (!stops.insert({now, rowOf(now)}).second) break;  // round once
            visit(*now);
        }
        // Runs only after the walk, because it needs the complete reached sets.
        judgeTargets();

        for (auto& [group, button] : chosen) {
            // click() emits clicked as well as toggled, so code listening for clicks sees the
            // original choice come back. It is skipped when the group or button is gone, or when
            // the choice already matches.
            if (group && button && group->checkedButton() != button) button->click();
        }
        for (auto& [bar, value] : scrolled) {
            if (bar) bar->setValue(value);
        }
        // The earlier focus is put back only if it still exists and shows; otherwise the window
        // takes the focus, as at the start of the walk.
        if (before && before->isVisible()) {
            before->setFocus(Qt::OtherFocusReason);
        } else {
            window_.setFocus(Qt::OtherFocusReason);
        }
        window_.keyboardFocus().endKeyboardUse();
        return faults_;
    }

private:
    QWidget* focus() const {
        QWidget* f = QApplication::focusWidget();
        // Only widgets inside the layer count as the focus. The window itself, anything outside
        // the layer and no focus at all read as null, which ends the loops that check it.
        return f && f != &window_ && layer_.isAncestorOf(f) ? f : nullptr;
    }

    static int rowOf(const QWidget* widget) {
        auto* list = qobject_cast<const QAbstractItemView*>(widget);
        // The current row of an item view, else -1, so stops outside lists compare by widget
        // alone.
        return list ? list->currentIndex().row() : -1;
    }

    // Press and release each go to whatever has the focus at that moment, or to the window when
    // the focus is absent or in another window. The release can therefore reach the widget the
    // press moved to. sendEvent delivers at once, so `focus()` read right after already shows the
    // key's effect.
    void press(int key) {
        const auto send = [this](QEvent::Type type, int code) {
            QWidget* target = QApplication::focusWidget();
            if (!target || target->window() != &window_) target = &window_;
            QKeyEvent event(type, code, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        send(QEvent::KeyPress, key);
        send(QEvent::KeyRelease, key);
    }

    // The widget's rectangle in window coordinates, keeping its size.
    QRect place(const QWidget& widget) const { return {widget.mapTo(&window_, QPoint(0, 0)), widget.size()}; }

    // The focus is on `what`, drawn at `area` by `focused`: it shows, with its ring, and the ring is over no bar.
    void judgeFocus(const QString& what, const QRect& area, const QWidget& focused) {
        // The shown part is the area cut to what the enclosing views show. It counts as in view
        // when it is at least as tall and as wide as the area, each capped at kEnoughInView. For
        // example, a 300x40 row showing 120x40 passes (120 >= 100, 40 >= 40), while showing 80x40
        // fails.
        const QRect shown = area.intersected(ui::KeyboardFocus::clipOf(&focused));
        const bool inView = shown.height() >= std::min(area.height(), kEnoughInView) &&
                            shown.width() >= std::min(area.width(), kEnoughInView);
        if (!inView) {
            fault(what + QStringLiteral(" takes the focus out of view (at %1,%2 %3x%4)")
                             .arg(area.x())
                             .arg(area.y())
                             .arg(area.width())
                             .arg(area.height()));
            return;
        }
        // Read after the focus moved; an empty rectangle is reported as a missing ring.
        const QRect ring = window_.keyboardFocus().ringRect();
        if (ring.isEmpty()) {
            fault(what + QStringLiteral(" takes the focus without a ring"));
            return;
        }
        for (QWidget* bar : bars()) {
            // A bar that is, or contains, the focused widget is skipped, so focus inside a bar may
            // overlap that bar.
            if (bar == &focused || bar->isAncestorOf(&focused)) continue;
            if (ring.intersects(place(*bar))) {
                fault(what + QStringLiteral(" has its ring over ") + nameOf(bar));
            }
        }
    }

    // Every visible widget that the focus helper marks reached-last, or that is named
    // navigationBar, counts as a bar. The search is redone for each judgement, since visibility
    // can change during the walk.
    std::vector<QWidget*> bars() const {
        std::vector<QWidget*> found;
        for (QWidget* view : layer_.findChildren<QWidget*>()) {
            if (!view->isVisible()) continue;
            if (ui::KeyboardFocus::isReachedLast(*view) || view->objectName() == QLatin1String("navigationBar")) {
                found.push_back(view);
            }
        }
        return found;
    }

    // Every stop is recorded as reached. A control or grid is judged once and then probed for
    // segment choices and page scrolling. A row list is judged at its current row and, the first
    // time only, walked from Home to its last row.
    void visit(QWidget& stop) {
        reached_.insert(&stop);
        auto* list = qobject_cast<QAbstractItemView*>(&stop);
        if (!list || !isRowList(*list)) {
            judgeFocus(nameOf(&stop), place(stop), stop);
            visitChoices(stop);
            visitScrolling(stop);
            return;
        }
        judgeRow(*list);
        // A list is explored only once; later Tab stops on other rows of it only judge the current
        // row.
        if (!explored_.insert(list).second) return;
        // Every row the keys reach, and the controls of each.
        const QModelIndex start = list->currentIndex();
        press(Qt::Key_Home);
        // The loop ends when Down leaves the row unchanged (the last row), when the focus leaves
        // the list, or after 2000 rows.
        for (int i = 0; i < 2000 && focus() == list; ++i) {
            const QModelIndex row = list->currentIndex();
            // Only a row seen for the first time is judged and has its controls visited.
            if (row.isValid() && rows_.insert({list, row.row()}).second) {
                judgeRow(*list);
                visitRowControls(*list, row);
            }
            press(Qt::Key_Down);
            if (list->currentIndex() == row) break;
        }
        // The list gets the focus back and its current index returns to where Tab left it.
        // NoUpdate keeps the selection as it is.
        if (focus() != list) list->setFocus(Qt::OtherFocusReason);
        if (start.isValid() && list->selectionModel()) {
            list->selectionModel()->setCurrentIndex(start, QItemSelectionModel::NoUpdate);
        }
        // `follow` is called after the current index was set directly rather than by a key.
        window_.keyboardFocus().follow();
    }

    // A stop that is one button of a segmented control (an exclusive group): Right to its last segment and Left
    // to its first, each segment the focus lands on judged, then the focus back on the stop.
    void visitChoices(QWidget& stop) {
        auto* button = qobject_cast<QAbstractButton*>(&stop);
        QButtonGroup* group = button ? button->group() : nullptr;
        // Only a checkable button of an exclusive group qualifies, so a plain button in a group is
        // skipped.
        if (!group || !group->exclusive() || !button->isCheckable()) return;
        const QPointer<QWidget> start = &stop;
        // Right first runs to the last segment, then Left runs back past the start to the first
        // segment, so every segment is seen.
        for (const int key : {Qt::Key_Right, Qt::Key_Left}) {
            for (int i = 0; i < kMostStops; ++i) {
                QWidget* was = focus();
                press(key);
                QWidget* now = focus();
                auto* segment = qobject_cast<QAbstractButton*>(now);
                // Stops when the focus stays put, leaves the layer, or lands outside this group.
                if (!now || now == was || !segment || segment->group() != group) break;
                // A segment already reached, for example by Tab, is not judged twice.
                if (reached_.insert(now).second) judgeFocus(nameOf(now), place(*now), *now);
            }
        }
        // The Tab walk continues from the stop. The arrows may have changed the checked segment;
        // `run` restores it at the end.
        if (start) start->setFocus(Qt::TabFocusReason);
    }

    // A button on a page that scrolls (a scroll area around it, not a list): Down and Up, which it leaves to the
    // page (or which move along its segmented control), keep what has the focus in view; then the focus back on it.
    void visitScrolling(QWidget& stop) {
        if (!qobject_cast<QAbstractButton*>(&stop) || !onScrollingPage(stop)) return;
        const QPointer<QWidget> start = &stop;
        // Up is pressed from wherever Down left the focus, and the focus after each key is judged
        // under a name that says which key moved it.
        for (const int key : {Qt::Key_Down, Qt::Key_Up}) {
            press(key);
            QWidget* now = focus();
            if (!now) break;
            judgeFocus(
                nameOf(now) + (key == Qt::Key_Down ? QStringLiteral(" after Down") : QStringLiteral(" after Up")),
                place(*now), *now);
        }
        if (start) start->setFocus(Qt::TabFocusReason);
    }

    // Looks up the ancestors for a scroll area that is not an item view and whose viewport
    // contains the widget. It answers true only when that area's vertical bar can move (maximum
    // above minimum).
    static bool onScrollingPage(const QWidget& widget) {
        for (const QWidget* view = widget.parentWidget(); view; view = view->parentWidget()) {
            const auto* area = qobject_cast<const QAbstractScrollArea*>(view);
            if (!area || qobject_cast<const QAbstractItemView*>(area) || !area->viewport()->isAncestorOf(&widget)) {
                continue;
            }
            const QScrollBar* bar = area->verticalScrollBar();
            if (bar && bar->maximum() > bar->minimum()) return true;
        }
        return false;
    }

    void judgeRow(QAbstractItemView& list) {
        // With no current row the list is judged as a whole. Otherwise the row's rectangle is
        // mapped from viewport to window coordinates.
        const QModelIndex row = list.currentIndex();
        if (!row.isValid()) {
            judgeFocus(nameOf(&list), place(list), list);
            return;
        }
        const QRect rect = list.visualRect(row);
        judgeFocus(rowName(list, row), QRect(list.viewport()->mapTo(&window_, rect.topLeft()), rect.size()), list);
    }

    void visitRowControls(QAbstractItemView& list, const QModelIndex& row) {
        // A row without controls of its own needs no Right presses.
        if (ui::KeyboardFocus::rowControls(list, row).empty()) return;
        press(Qt::Key_Right);
        // Moves right at most 20 times. It stops when the focus leaves the row's controls, reaches
        // a control already seen, or lands on something that is not a button.
        for (int i = 0; i < 20; ++i) {
            QWidget* control = focus();
            if (!control || control == &list || ui::KeyboardFocus::listOfRow(control) != &list) break;
            if (!reached_.insert(control).second) break;
            judgeFocus(nameOf(control), place(*control), *control);
            if (!qobject_cast<QAbstractButton*>(control)) break;
            press(Qt::Key_Right);
        }
        // The focus and current row go back to the list, so the Down loop in `visit` continues
        // from this row.
        list.setFocus(Qt::OtherFocusReason);
        if (list.selectionModel()) list.selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    }

    bool isReached(const QWidget* widget) const {
        // A widget counts as reached if it, or a widget along its focus proxy chain, was reached;
        // a widget that is its own proxy ends the chain.
        for (const QWidget* view = widget; view; view = view->focusProxy()) {
            if (reached_.count(view)) return true;
            if (view->focusProxy() == view) break;
        }
        return false;
    }

    // A grid-like view must itself have been reached. A row list must have had each enabled,
    // selectable row reached by Down, except rows a QListView hides. Other widgets are judged with
    // `clickActs`.
    void judgeTargets() {
        for (QWidget* widget : layer_.findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->isEnabled() || transparentForClicks(widget, &layer_)) continue;
            if (auto* list = qobject_cast<QAbstractItemView*>(widget)) {
                if (!isRowList(*list)) {
                    if (!reached_.count(list))
                        fault(nameOf(list) + QStringLiteral(": a click acts on it, no key reaches it"));
                    continue;
                }
                const QAbstractItemModel* model = list->model();
                // Checks the rows directly under the root index, in column 0.
                for (int r = 0; r < model->rowCount(list->rootIndex()); ++r) {
                    const QModelIndex row = model->index(r, 0, list->rootIndex());
                    const Qt::ItemFlags flags = row.flags();
                    if (!(flags & Qt::ItemIsEnabled) || !(flags & Qt::ItemIsSelectable)) continue;
                    if (auto* view = qobject_cast<QListView*>(list); view && view->isRowHidden(r)) continue;
                    if (!rows_.count({list, r})) {
                        fault(rowName(*list, row) + QStringLiteral(": a click acts on it, no key reaches it"));
                    }
                }
                continue;
            }
            if (!clickActs(widget, &layer_) || isReached(widget)) continue;
            fault(nameOf(widget) + QStringLiteral(": a click acts on it, no key reaches it"));
        }
    }

    void fault(const QString& text) {
        const std::string line = text.toStdString();
        // Each text is kept once, in the order first found, so a control met along two paths is
        // reported once.
        if (std::find(faults_.begin(), faults_.end(), line) == faults_.end()) faults_.push_back(line);
    }

    ui::Window& window_;
    QWidget& layer_;
    // Widgets that held the focus as a Tab stop, a segment or a row control.
    std::set<const QWidget*> reached_;
    // Row lists already walked from Home to the end.
    std::set<const QAbstractItemView*> explored_;
    // Pairs of list and row number that Down reached.
    std::set<std::pair<const QAbstractItemView*, int>> rows_;
    std::vector<std::string> faults_;
};

}  // namespace

// Returns one fault line when the window has no front layer; otherwise it walks that layer.
std::vector<std::string> keyboardReachFaults(ui::Window& window) {
    QWidget* layer = window.frontLayer();
    if (!layer) return {"no screen in front"};
    return Walk(window, *layer).run();
}

}  // namespace shell
