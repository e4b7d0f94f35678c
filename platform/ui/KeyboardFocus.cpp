#include "KeyboardFocus.h"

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
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>
#include <algorithm>

#include "PagedCollectionView.h"
#include "SectionedCollectionView.h"
#include "Window.h"
#include "dispatch/Queue.h"

namespace ui {
namespace {

const char* const kKeepsKeyboard = "keepsKeyboard";
const char* const kReachedLast = "keyboardReachedLast";
const char* const kDestructive = "keyboardDestructive";
const char* const kRingMargins = "keyboardRingMargins";
const char* const kTabThroughRows = "keyboardTabThroughRows";

const QColor kRingColour(10, 132, 255);
constexpr int kRingOutset = 3;

// The ring around the focused control; lets every event through.
class FocusRingView : public QWidget {
public:
    explicit FocusRingView(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(kRingColour, 2.5);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    }
};

// A read-only field in a list's row is one its row makes editable when tapped: a field that takes the focus
// (clicked, or reached with Tab) taps its row, so it takes typing at once.
void selectRowOfReadOnlyField(QLineEdit& field) {
    if (!field.isReadOnly()) return;
    for (QWidget* parent = field.parentWidget(); parent; parent = parent->parentWidget()) {
        auto* list = qobject_cast<QAbstractItemView*>(parent);
        if (!list) continue;
        const QPoint centre = field.mapTo(list->viewport(), field.rect().center());
        const QModelIndex row = list->indexAt(centre);
        if (!row.isValid()) return;
        list->setCurrentIndex(row);
        Q_EMIT list->clicked(row);
        return;
    }
}

bool plainKey(const QKeyEvent& event) { return (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier; }

// The list whose row holds `widget` (a control a row's cell places in the list's viewport), or null.
QAbstractItemView* listOfRowControl(const QWidget* widget) {
    for (const QWidget* view = widget; view; view = view->parentWidget()) {
        const QWidget* parent = view->parentWidget();
        if (!parent) return nullptr;
        if (auto* list = qobject_cast<QAbstractItemView*>(parent->parentWidget()); list && list->viewport() == parent) {
            return list;
        }
    }
    return nullptr;
}

// The row of `list` whose cell holds `widget`.
QModelIndex rowOfControl(QAbstractItemView& list, const QWidget& widget) {
    const QPoint centre = widget.mapTo(list.viewport(), widget.rect().center());
    return list.indexAt(centre);
}

// The buttons that hold one choice together with `widget` (a segmented control: checkable buttons of an exclusive
// group, or auto-exclusive ones of one parent) that show and are enabled, `widget` among them; empty when it is no
// such button.
std::vector<QAbstractButton*> choiceGroupOf(const QWidget* widget) {
    std::vector<QAbstractButton*> members;
    auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (!button || !button->isCheckable()) return members;
    QList<QAbstractButton*> candidates;
    if (QButtonGroup* group = button->group(); group && group->exclusive()) {
        candidates = group->buttons();
    } else if (button->autoExclusive() && button->parentWidget()) {
        for (QAbstractButton* sibling :
             button->parentWidget()->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (sibling->autoExclusive()) candidates.append(sibling);
        }
    } else {
        return members;
    }
    for (QAbstractButton* member : candidates) {
        if (member->isCheckable() && member->isVisible() && member->isEnabled()) members.push_back(member);
    }
    return members;
}

// Whether `widget` is the one button of its choice group that Tab stops on: the chosen one, else the first seen
// (the group's members from left to right, top to bottom). Arrows move among the others.
bool isChoiceStop(const QWidget* widget, const std::vector<QAbstractButton*>& members) {
    const QAbstractButton* stop = nullptr;
    for (const QAbstractButton* member : members) {
        if (member->isChecked()) stop = member;
    }
    if (!stop && !members.empty()) {
        const auto seen = [](const QAbstractButton* a, const QAbstractButton* b) {
            const QPoint pa = a->mapTo(a->window(), QPoint(0, 0));
            const QPoint pb = b->mapTo(b->window(), QPoint(0, 0));
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        };
        stop = *std::min_element(members.begin(), members.end(), seen);
    }
    return stop == widget;
}

// The controls a row's own cell holds (a switch, segments, a button), in the order they are seen.
std::vector<QWidget*> controlsOfRow(const QAbstractItemView& list, const QModelIndex& row) {
    std::vector<QWidget*> controls;
    QWidget* cell = row.isValid() ? list.indexWidget(row) : nullptr;
    if (!cell || !cell->isVisible()) return controls;
    for (QWidget* view : KeyboardFocus::seenOrder(cell)) {
        if (!view->isEnabled() || view->focusProxy()) continue;
        // Each segment of a segmented control counts, whichever of them the toolkit leaves Tab on.
        const Qt::FocusPolicy wanted = choiceGroupOf(view).empty() ? Qt::TabFocus : Qt::ClickFocus;
        if ((view->focusPolicy() & wanted) == wanted) controls.push_back(view);
    }
    return controls;
}

// A row the keyboard stops on: one a click acts on (enabled and selectable), or one whose cell holds controls.
bool rowActs(const QAbstractItemView& list, const QModelIndex& row) {
    if (!row.isValid()) return false;
    if (auto* listView = qobject_cast<const QListView*>(&list); listView && listView->isRowHidden(row.row())) {
        return false;
    }
    const Qt::ItemFlags flags = row.flags();
    if (!(flags & Qt::ItemIsEnabled)) return false;
    return (flags & Qt::ItemIsSelectable) || !controlsOfRow(list, row).empty();
}

// The rows of the list's first column, top to bottom.
std::vector<QModelIndex> rowsOf(const QAbstractItemView& list) {
    std::vector<QModelIndex> rows;
    const QAbstractItemModel* model = list.model();
    if (!model) return rows;
    const QModelIndex root = list.rootIndex();
    for (int r = 0; r < model->rowCount(root); ++r) rows.push_back(model->index(r, 0, root));
    return rows;
}

// A list of rows (one column, not a grid of icons): the keyboard moves among its rows that act.
bool isRowList(const QAbstractItemView& list) {
    const QAbstractItemModel* model = list.model();
    if (!model || model->columnCount(list.rootIndex()) != 1) return false;
    // A view of its own (a calendar's grid) moves by its own keys.
    if (auto* listView = qobject_cast<const QListView*>(&list)) {
        return listView->viewMode() == QListView::ListMode && listView->flow() == QListView::TopToBottom;
    }
    return qobject_cast<const QTableView*>(&list) || qobject_cast<const QTreeView*>(&list);
}

bool hasActingRow(const QAbstractItemView& list) {
    for (const QModelIndex& row : rowsOf(list)) {
        if (rowActs(list, row)) return true;
    }
    return false;
}

// The acting row after (or before) `from` in the list; `from` invalid: the first (or last). Invalid when none.
QModelIndex nextActingRow(const QAbstractItemView& list, const QModelIndex& from, bool forward) {
    const std::vector<QModelIndex> rows = rowsOf(list);
    const auto n = static_cast<std::ptrdiff_t>(rows.size());
    std::ptrdiff_t at = forward ? -1 : n;
    if (from.isValid()) at = from.row();
    for (std::ptrdiff_t i = forward ? at + 1 : at - 1; i >= 0 && i < n; i += forward ? 1 : -1) {
        if (rowActs(list, rows[static_cast<std::size_t>(i)])) return rows[static_cast<std::size_t>(i)];
    }
    return {};
}

// Either way: a pager of pages side by side scrolls as much as a column does.
bool scrolls(const QAbstractScrollArea& area) {
    for (const QScrollBar* bar : {area.verticalScrollBar(), area.horizontalScrollBar()}) {
        if (bar && bar->maximum() > bar->minimum()) return true;
    }
    return false;
}

// A control whose own keys use Up and Down (a field of numbers, a menu, a slider, a text area).
bool takesUpDown(const QWidget& widget) {
    return qobject_cast<const QAbstractSpinBox*>(&widget) || qobject_cast<const QComboBox*>(&widget) ||
           qobject_cast<const QAbstractSlider*>(&widget) || qobject_cast<const QAbstractScrollArea*>(&widget);
}

// Puts `row` of `list` in view and makes it the one the keyboard is on.
void moveToRow(QAbstractItemView& list, const QModelIndex& row) {
    // The ring marks the row; no selection is drawn for it.
    if (list.selectionModel()) {
        list.selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    } else {
        list.setCurrentIndex(row);
    }
    list.scrollTo(row);
}

bool isActivationKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space; }

bool reachedLast(const QWidget* view) { return view->property(kReachedLast).toBool(); }

// The children of a view that show, as they are read: rows from top to bottom, each row from left to right; a
// view that starts above the middle of the row's first (topmost) view is in its row. Views marked to be reached
// last come after the others.
std::vector<QWidget*> shownChildrenInOrder(const QWidget& parent) {
    std::vector<QWidget*> children;
    for (QObject* child : parent.children()) {
        auto* view = qobject_cast<QWidget*>(child);
        if (view && !view->isWindow() && view->isVisible()) children.push_back(view);
    }
    std::stable_sort(children.begin(), children.end(), [](const QWidget* a, const QWidget* b) {
        if (reachedLast(a) != reachedLast(b)) return reachedLast(b);
        return a->y() < b->y();
    });
    for (auto row = children.begin(); row != children.end();) {
        const QWidget* first = *row;
        const int middle = first->y() + std::max(1, first->height() / 2);
        auto end = std::next(row);
        while (end != children.end() && reachedLast(*end) == reachedLast(first) && (*end)->y() < middle) ++end;
        std::stable_sort(row, end, [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
        row = end;
    }
    return children;
}

// Whether `focus` is on a bar (the tab bar) of `layer`, the layer that `container` is in too.
bool onBarBeside(const QWidget* container, const QWidget* focus, const QWidget* layer) {
    if (!layer || !focus || (layer != container && !layer->isAncestorOf(container)) || !layer->isAncestorOf(focus)) {
        return false;
    }
    for (const QWidget* view = focus; view && view != layer; view = view->parentWidget()) {
        if (KeyboardFocus::isBar(*view)) return true;
    }
    return false;
}

// Keys a scroll area takes to scroll its page up or down when the control with the focus leaves them to it.
bool scrollsPage(const QKeyEvent& event) {
    if (event.matches(QKeySequence::MoveToPreviousPage) || event.matches(QKeySequence::MoveToNextPage)) return true;
    return plainKey(event) && (event.key() == Qt::Key_Up || event.key() == Qt::Key_Down);
}

void appendSeen(QWidget* view, std::vector<QWidget*>& out) {
    out.push_back(view);
    for (QWidget* child : shownChildrenInOrder(*view)) appendSeen(child, out);
}

}  // namespace

KeyboardFocus::KeyboardFocus(QWidget& window) : QObject(&window), window_(window) {
    ring_ = new FocusRingView(&window);
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

KeyboardFocus::~KeyboardFocus() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void KeyboardFocus::setKeepsKeyboard(QWidget& view) { view.setProperty(kKeepsKeyboard, true); }

bool KeyboardFocus::keepsKeyboard(const QWidget& view) { return view.property(kKeepsKeyboard).toBool(); }

QWidget* KeyboardFocus::keyboardScope(QWidget* layer) {
    if (!layer) return nullptr;
    QWidget* scope = layer;
    for (QWidget* view : layer->findChildren<QWidget*>()) {
        if (keepsKeyboard(*view) && view->isVisible()) scope = view;
    }
    return scope;
}

QWidget* KeyboardFocus::front() const {
    auto* window = dynamic_cast<Window*>(&window_);
    return window ? window->frontLayer() : keyboardScope(&window_);
}

void KeyboardFocus::layerEntered(QWidget* layer) {
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == layer || layer->isAncestorOf(focus))) return;
    // A layer beneath another (an overlay of a screen under an alert) waits until it is in front.
    QWidget* inFront = front();
    if (inFront != layer && !layer->isAncestorOf(inFront)) return;
    std::erase_if(returns_, [layer](const auto& kept) { return !kept.first || kept.first == layer; });
    // The control that opened the layer: the focused one, or the one it holds the focus for.
    QWidget* opener = focus && focus != &window_ && focus->window() == &window_ ? focus : nullptr;
    if (opener && standIn_.control && standIn_.holder == opener) opener = standIn_.control;
    standIn_ = {};
    if (opener) returns_.emplace_back(layer, opener);
    if (QWidget* first = firstControl(inFront)) {
        first->setFocus(Qt::OtherFocusReason);
    } else {
        window_.setFocus(Qt::OtherFocusReason);
    }
}

void KeyboardFocus::layerLeft(QWidget* layer) {
    QPointer<QWidget> back;
    for (auto it = returns_.begin(); it != returns_.end(); ++it) {
        if (it->first == layer) {
            back = it->second;
            returns_.erase(it);
            break;
        }
    }
    QWidget* focus = QApplication::focusWidget();
    const bool lost = !focus || focus == &window_ || focus == layer || layer->isAncestorOf(focus);
    if (!lost) return;
    QWidget* inFront = front();
    const bool inReach = back && inFront && inFront->isAncestorOf(back);
    if (inReach && takesFocusBack(back)) {
        back->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget* first = firstControl(inFront);
    if (first) {
        first->setFocus(Qt::OtherFocusReason);
    } else if (focus != &window_) {
        window_.setFocus(Qt::OtherFocusReason);
    }
    // The control that opened the layer shows but takes no focus yet (its work runs on): the first control, or
    // the window, holds the focus for it.
    if (inReach && back->isVisible()) standIn_ = {back, first ? first : &window_};
}

void KeyboardFocus::returnFromStandIn() {
    QWidget* control = standIn_.control;
    QWidget* holder = standIn_.holder;
    if (!control || !holder || QApplication::focusWidget() != holder) {
        standIn_ = {};  // the focus went on meanwhile
        return;
    }
    QWidget* inFront = front();
    if (!inFront || !inFront->isAncestorOf(control) || !takesFocusBack(control)) return;  // not yet
    standIn_ = {};
    control->setFocus(Qt::OtherFocusReason);
    follow();
}

void KeyboardFocus::setReachedLast(QWidget& view) { view.setProperty(kReachedLast, true); }

bool KeyboardFocus::isReachedLast(const QWidget& view) { return reachedLast(&view); }

void KeyboardFocus::endKeyboardUse() {
    keyboardInUse_ = false;
    ring_->hide();
}

void KeyboardFocus::setRingMargins(QWidget& control, QMargins margins) {
    control.setProperty(kRingMargins, QVariant::fromValue(margins));
}

void KeyboardFocus::setDestructive(QWidget& control) { control.setProperty(kDestructive, true); }

bool KeyboardFocus::isDestructive(const QWidget& control) { return control.property(kDestructive).toBool(); }

std::vector<QWidget*> KeyboardFocus::seenOrder(QWidget* layer) {
    std::vector<QWidget*> order;
    if (layer && layer->isVisible()) appendSeen(layer, order);
    return order;
}

QWidget* KeyboardFocus::firstControl(QWidget* page) {
    for (QWidget* view : seenOrder(page)) {
        if (takesTabFocus(view) && !isDestructive(*view)) return view;
    }
    return nullptr;
}

KeyboardFocus::PageFocus KeyboardFocus::focusBeforePageChange(QWidget* container, QWidget* page) {
    QWidget* focus = QApplication::focusWidget();
    if (!container || !focus || !container->isAncestorOf(focus)) return {};
    container->window()->setFocus(Qt::OtherFocusReason);
    // A control the page focused on an earlier visit would read as one it focuses now.
    if (QWidget* earlier = page ? page->focusWidget() : nullptr; earlier && earlier != QApplication::focusWidget()) {
        earlier->clearFocus();
    }
    return {true, focus, page};
}

void KeyboardFocus::pageChanged(QWidget* container, const PageFocus& before) {
    if (!container) return;
    QWidget* windowView = container->window();
    auto* window = dynamic_cast<Window*>(windowView);
    // Back to the control that opened the leaving page, by keys.
    const auto backToOpener = [&] {
        if (!before.opener || !before.opener->isVisible() || !before.opener->isEnabled() || !window ||
            !window->keyboardFocus().keyboardInUse() || !container->isAncestorOf(before.opener)) {
            return false;
        }
        before.opener->setFocus(Qt::OtherFocusReason);
        window->keyboardFocus().follow();
        return true;
    };
    if (!before.held) {
        // The leaving page let its focus go before it left (a field that ends its editing on Return), or the focus
        // was on a bar beside the container as the back keys were pressed (the tab bar).
        const QWidget* focus = QApplication::focusWidget();
        if (!focus || focus == windowView ||
            (before.openerOverBar && window && onBarBeside(container, focus, window->frontLayer()))) {
            backToOpener();
        }
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != windowView) {
        // A layer in front took the focus meanwhile, or the new page focused one of its controls as it came: it
        // stays there.
        if (!container->isAncestorOf(focus)) return;
        if (focus->isVisible()) {
            if (window) window->keyboardFocus().follow();
            return;
        }
    }
    if (!container->isVisible()) return;
    // A control the page focused while it was still hidden (about to appear) takes the focus now that it shows.
    if (QWidget* chosen = before.page && before.page->isVisible() ? before.page->focusWidget() : nullptr;
        chosen && chosen != windowView && chosen->isVisible() && chosen->isEnabled()) {
        chosen->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (before.control && before.control->isVisible()) {
        before.control->setFocus(Qt::OtherFocusReason);
    } else if (!backToOpener() && window) {
        window->keyboardFocus().focusNewPage(container);
    }
}

void KeyboardFocus::focusNewPage(QWidget* container) {
    QWidget* inFront = front();
    if (!inFront || (inFront != container && !inFront->isAncestorOf(container))) return;  // under another layer
    QWidget* first = keyboardInUse_ ? firstControl(container) : nullptr;
    if (first) {
        first->setFocus(Qt::OtherFocusReason);
    } else {
        window_.setFocus(Qt::OtherFocusReason);
    }
    follow();
}

bool KeyboardFocus::takesTabFocus(const QWidget* widget) {
    if (!widget || widget->isWindow() || !widget->isVisible() || !widget->isEnabled() || widget->focusProxy()) {
        return false;
    }
    // A segmented control is one stop, at its chosen segment; the arrows move among the segments.
    if (const auto members = choiceGroupOf(widget); !members.empty()) {
        if ((widget->focusPolicy() & Qt::ClickFocus) != Qt::ClickFocus || !isChoiceStop(widget, members)) return false;
    } else if ((widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) {
        return false;
    }
    // A row's own control is reached from its row, not with Tab.
    if (QAbstractItemView* list = listOfRowControl(widget); list && isRowList(*list)) return false;
    // A list is a stop when a row of it acts or it scrolls; a scroll area when it scrolls.
    if (auto* list = qobject_cast<const QAbstractItemView*>(widget); list && isRowList(*list)) {
        return hasActingRow(*list) || scrolls(*list);
    }
    // A collection whose parts have menus is a stop as a list whose rows act.
    if (auto* collection = dynamic_cast<const SectionedCollectionView*>(widget)) {
        return collection->hasKeyboardSpots() || scrolls(*collection);
    }
    if (auto* area = qobject_cast<const QScrollArea*>(widget)) return scrolls(*area);
    return true;
}

bool KeyboardFocus::takesFocusBack(const QWidget* widget) {
    if (takesTabFocus(widget)) return true;
    if (!widget || !widget->isVisible() || !widget->isEnabled()) return false;
    QAbstractItemView* list = listOfRowControl(widget);
    if (!list || !isRowList(*list)) return false;
    const std::vector<QWidget*> controls = controlsOfRow(*list, rowOfControl(*list, *widget));
    return std::find(controls.begin(), controls.end(), widget) != controls.end();
}

void KeyboardFocus::setTabThroughRows(QAbstractItemView& list) { list.setProperty(kTabThroughRows, true); }

QAbstractItemView* KeyboardFocus::listOfRow(const QWidget* control) { return listOfRowControl(control); }

bool KeyboardFocus::rowTakesKeyboard(const QAbstractItemView& list, const QModelIndex& row) {
    return isRowList(list) ? rowActs(list, row) : row.isValid() && (row.flags() & Qt::ItemIsEnabled);
}

std::vector<QWidget*> KeyboardFocus::rowControls(const QAbstractItemView& list, const QModelIndex& row) {
    return controlsOfRow(list, row);
}

void KeyboardFocus::reveal(QWidget* focus) {
    if (!focus) return;
    // Innermost first: the row holding a control, the list's own row, then every scroll area around it.
    if (QAbstractItemView* list = listOfRowControl(focus)) {
        if (const QModelIndex row = rowOfControl(*list, *focus); row.isValid()) list->scrollTo(row);
    }
    if (auto* list = qobject_cast<QAbstractItemView*>(focus); list && list->currentIndex().isValid()) {
        list->scrollTo(list->currentIndex());
    }
    QWidget* shown = focus;
    if (QAbstractItemView* list = listOfRowControl(focus)) shown = list;
    constexpr int room = kRingOutset + 2;  // for the ring round it too
    for (QWidget* parent = shown->parentWidget(); parent; parent = parent->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(parent);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(shown)) continue;
        area->ensureWidgetVisible(shown, room, room);
        // Out from under a bar drawn over the area.
        QScrollBar* bar = area->verticalScrollBar();
        const QRect clip = clipOf(shown);
        const QRect at(shown->mapTo(shown->window(), QPoint(0, 0)), shown->size());
        if (!bar || clip.isEmpty()) continue;
        if (at.bottom() + room > clip.bottom() && at.top() - room > clip.top()) {
            bar->setValue(bar->value() + std::min(at.bottom() + room - clip.bottom(), at.top() - room - clip.top()));
        } else if (at.top() - room < clip.top()) {
            bar->setValue(bar->value() - (clip.top() - (at.top() - room)));
        }
    }
}

void KeyboardFocus::keepInView(QAbstractScrollArea& area, QWidget& focus) {
    QScrollBar* bar = area.verticalScrollBar();
    if (!bar) return;
    // What the ring marks: a list's row, else the control.
    QRect at(focus.mapTo(focus.window(), QPoint(0, 0)), focus.size());
    if (auto* list = qobject_cast<QAbstractItemView*>(&focus); list && list->currentIndex().isValid()) {
        const QRect row = list->visualRect(list->currentIndex());
        at = QRect(list->viewport()->mapTo(focus.window(), row.topLeft()), row.size());
    }
    constexpr int room = kRingOutset + 2;
    const QRect clip = clipOf(&focus);
    if (clip.isEmpty()) return;
    if (at.top() - room < clip.top()) {
        bar->setValue(bar->value() - (clip.top() - (at.top() - room)));
    } else if (at.bottom() + room > clip.bottom()) {
        bar->setValue(bar->value() + std::min(at.bottom() + room - clip.bottom(), at.top() - room - clip.top()));
    }
}

QRect KeyboardFocus::visibleArea(const QWidget* widget) {
    if (!widget) return {};
    QWidget* window = widget->window();
    QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return area.intersected(clipOf(widget));
}

bool KeyboardFocus::isBar(const QWidget& view) {
    return reachedLast(&view) || view.objectName() == QLatin1String("navigationBar");
}

QRect KeyboardFocus::clipOf(const QWidget* widget) {
    QWidget* window = widget->window();
    QRect clip = window->rect();
    const auto rectOf = [window](const QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    for (const QWidget* view = widget; view && view != window; view = view->parentWidget()) {
        const QWidget* parent = view->parentWidget();
        if (!parent) break;
        // The part of a scroll area's content in view, and a container's content area.
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        if (area && area->viewport() == parent) clip = clip.intersected(rectOf(parent));
        if (qobject_cast<const QStackedWidget*>(parent)) clip = clip.intersected(rectOf(parent));
    }
    // A bar drawn over the content (a page that scrolls on under the tab bar): what it covers at the top or the
    // bottom is out of view. A bar of a layer beneath (the tab bar under a sheet) covers nothing of it.
    const QObjectList& layers = window->children();
    const auto layerIndex = [window, &layers](const QWidget* view) {
        while (view->parentWidget() && view->parentWidget() != window) view = view->parentWidget();
        return layers.indexOf(view);
    };
    const auto ownLayer = layerIndex(widget);
    for (const QWidget* bar : window->findChildren<QWidget*>()) {
        if (!isBar(*bar) || !bar->isVisible() || bar == widget || bar->isAncestorOf(widget)) continue;
        if (layerIndex(bar) < ownLayer) continue;
        const QRect covered = rectOf(bar);
        if (!covered.intersects(clip) || covered.width() < clip.width() / 2) continue;
        if (covered.center().y() >= clip.center().y()) {
            clip.setBottom(std::min(clip.bottom(), covered.top() - 1));
        } else {
            clip.setTop(std::max(clip.top(), covered.bottom() + 1));
        }
    }
    return clip;
}

QWidget* KeyboardFocus::nextFocus(QWidget* layer, QWidget* from, bool forward) {
    const std::vector<QWidget*> order = seenOrder(layer);
    if (order.empty()) return nullptr;
    const auto n = static_cast<std::ptrdiff_t>(order.size());
    // From where `from` is seen (a control that does not take Tab, such as a clicked field, counts too); from
    // outside the layer (or nowhere) the first control forward, the last backward.
    const auto found = std::find(order.begin(), order.end(), from);
    std::ptrdiff_t at = found != order.end() ? found - order.begin() : (forward ? -1 : n);
    for (std::ptrdiff_t step = 1; step <= n; ++step) {
        const std::ptrdiff_t i = ((forward ? at + step : at - step) % n + n) % n;
        QWidget* view = order[static_cast<std::size_t>(i)];
        if (view != from && takesTabFocus(view)) return view;
    }
    return nullptr;
}

QRect KeyboardFocus::ringRect() const { return ring_->isVisible() ? ring_->geometry() : QRect(); }

void KeyboardFocus::follow() {
    QWidget* focus = QApplication::focusWidget();
    if (!keyboardInUse_ || !focus || focus == &window_ || focus->window() != &window_ || !focus->isVisible()) {
        ring_->hide();
        return;
    }
    QRect area(focus->mapTo(&window_, QPoint(0, 0)), focus->size());
    area = area.marginsRemoved(focus->property(kRingMargins).value<QMargins>());
    QRect clip = clipOf(focus);
    if (auto* list = qobject_cast<QAbstractItemView*>(focus)) {
        const QRect row = list->visualRect(list->currentIndex()).intersected(list->viewport()->rect());
        if (!row.isEmpty()) {
            area = QRect(list->viewport()->mapTo(&window_, row.topLeft()), row.size());
            clip = clip.intersected(QRect(list->viewport()->mapTo(&window_, QPoint(0, 0)), list->viewport()->size()));
        }
    } else if (auto* collection = dynamic_cast<SectionedCollectionView*>(focus)) {
        const auto spot = collection->keyboardSpot();
        const QRect part =
            spot ? collection->keyboardSpotRect(*spot).intersected(collection->viewport()->rect()) : QRect();
        if (!part.isEmpty()) {
            QWidget* viewport = collection->viewport();
            area = QRect(viewport->mapTo(&window_, part.topLeft()), part.size());
            clip = clip.intersected(QRect(viewport->mapTo(&window_, QPoint(0, 0)), viewport->size()));
        }
    }
    // Never over a bar, nor over what a scroll area leaves out of view.
    area = area.adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset).intersected(clip);
    if (area.isEmpty()) {
        ring_->hide();
        return;
    }
    if (ring_->geometry() != area) ring_->setGeometry(area);
    // Above the screens and their layers, below the window's dimming (the last child).
    const QObjectList& children = window_.children();
    const auto at = children.indexOf(ring_);
    if (at < children.size() - 2) {
        ring_->raise();
        for (QObject* child : children) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w && w->objectName() == QLatin1String("screenDimming")) w->raise();
        }
    }
    if (!ring_->isVisible()) ring_->show();
}

bool KeyboardFocus::goBack() {
    // The innermost back button a person can click in the layer in front.
    QWidget* layer = front();
    if (!layer) return false;
    QPushButton* back = nullptr;
    int depth = -1;
    for (auto* button : layer->findChildren<QPushButton*>(QStringLiteral("navigationBackButton"))) {
        if (!button->isVisible() || !button->isEnabled() || visibleArea(button).isEmpty()) continue;
        int d = 0;
        for (QWidget* view = button; view && view != layer; view = view->parentWidget()) ++d;
        if (d > depth) {
            back = button;
            depth = d;
        }
    }
    if (!back) return false;
    back->click();
    return true;
}

bool KeyboardFocus::isBackKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return event.key() == Qt::Key_Back || (event.key() == Qt::Key_Left && modifiers == Qt::AltModifier);
}

bool KeyboardFocus::handleListKey(QAbstractItemView& list, QKeyEvent& event) {
    const bool plain = plainKey(event);
    const int key = event.key();
    const QModelIndex current = list.currentIndex();
    const bool acting = rowActs(list, current);
    if (plain && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End)) {
        const bool forward = key == Qt::Key_Down || key == Qt::Key_Home;
        const bool jump = key == Qt::Key_Home || key == Qt::Key_End;
        const QModelIndex next = nextActingRow(list, jump || !acting ? QModelIndex() : current, forward);
        if (next.isValid()) {
            moveToRow(list, next);
        } else if (!hasActingRow(list) && list.verticalScrollBar()) {
            // Rows that do nothing: the keys scroll the list.
            QScrollBar* bar = list.verticalScrollBar();
            bar->triggerAction(
                jump ? (forward ? QAbstractSlider::SliderToMinimum : QAbstractSlider::SliderToMaximum)
                     : (forward ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub));
        }
        return true;
    }
    if (plain && key == Qt::Key_Right && acting) {
        // Onto the row's own control.
        const std::vector<QWidget*> controls = controlsOfRow(list, current);
        if (!controls.empty()) controls.front()->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (plain && key == Qt::Key_Left) return true;
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && list.property(kTabThroughRows).toBool() &&
        (event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier) {
        // A short form's rows are each a stop of their own.
        const bool forward = key == Qt::Key_Tab && !(event.modifiers() & Qt::ShiftModifier);
        const QModelIndex next = nextActingRow(list, acting ? current : QModelIndex(), forward);
        if (!next.isValid()) return false;
        moveToRow(list, next);
        return true;
    }
    if (plain && isActivationKey(key)) {
        if (!acting) return current.isValid();
        if (event.isAutoRepeat()) return true;
        const std::vector<QWidget*> controls = controlsOfRow(list, current);
        if (!(current.flags() & Qt::ItemIsSelectable) && !controls.empty()) {
            // A row that only holds its control (a switch): the key acts on that control.
            auto* button = controls.size() == 1 ? qobject_cast<QAbstractButton*>(controls.front()) : nullptr;
            if (button) {
                button->click();
            } else {
                controls.front()->setFocus(Qt::TabFocusReason);
            }
            return true;
        }
        Q_EMIT list.clicked(current);
        return true;
    }
    return false;
}

bool KeyboardFocus::handleRowControlKey(QAbstractItemView& list, QWidget& control, QKeyEvent& event) {
    if (!plainKey(event)) return false;
    const int key = event.key();
    const QModelIndex row = rowOfControl(list, control);
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && !takesUpDown(control)) {
        // To the row above or below, as from the row itself.
        const QModelIndex next = nextActingRow(list, row, key == Qt::Key_Down);
        if (next.isValid()) {
            moveToRow(list, next);
            list.setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && qobject_cast<QAbstractButton*>(&control)) {
        const std::vector<QWidget*> controls = controlsOfRow(list, row);
        const auto at = std::find(controls.begin(), controls.end(), &control);
        // To the next control; from a chosen segment to the next segment of its control, which is chosen in
        // turn, as the arrows choose within a segmented control anywhere.
        const auto moveTo = [&control](QWidget* next, Qt::FocusReason reason) {
            const auto members = choiceGroupOf(&control);
            auto* segment = qobject_cast<QAbstractButton*>(next);
            const bool choose = segment && static_cast<QAbstractButton&>(control).isChecked() &&
                                std::find(members.begin(), members.end(), segment) != members.end();
            const QPointer<QWidget> target = next;
            if (choose) segment->click();
            if (target) target->setFocus(reason);
        };
        if (key == Qt::Key_Right) {
            if (at != controls.end() && std::next(at) != controls.end()) moveTo(*std::next(at), Qt::TabFocusReason);
        } else if (at != controls.end() && at != controls.begin()) {
            moveTo(*std::prev(at), Qt::BacktabFocusReason);
        } else {
            // From the row's first control back to the row.
            if (row.isValid()) moveToRow(list, row);
            list.setFocus(Qt::BacktabFocusReason);
        }
        return true;
    }
    return false;
}

bool KeyboardFocus::handleKey(QWidget* target, QKeyEvent* event) {
    // Back, where the focused control has no use of its own for the key (a pager turns its pages with it).
    if (isBackKey(*event)) {
        bool pager = false;
        for (QWidget* view = target; view; view = view->parentWidget()) {
            if (dynamic_cast<PagedCollectionView*>(view)) pager = true;
        }
        if (!(pager && event->key() == Qt::Key_Left)) {
            if (!event->isAutoRepeat() && goBack()) return true;
        }
    }
    if (auto* list = qobject_cast<QAbstractItemView*>(target); list && isRowList(*list)) {
        if (handleListKey(*list, *event)) return true;
    } else if (QAbstractItemView* owner = listOfRowControl(target); owner && isRowList(*owner)) {
        if (handleRowControlKey(*owner, *target, *event)) return true;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier || !isActivationKey(event->key())) return false;
    if (auto* button = qobject_cast<QAbstractButton*>(target)) {
        // Space presses and releases a button by itself; Return clicks it here.
        if (event->key() == Qt::Key_Space || !button->isEnabled()) return false;
        if (!event->isAutoRepeat()) button->click();
        return true;
    }
    if (auto* list = qobject_cast<QAbstractItemView*>(target)) {
        // The list itself has the focus, so no editor of one of its cells is taking the keys.
        const QModelIndex row = list->currentIndex();
        if (!row.isValid()) return false;
        if (!event->isAutoRepeat()) Q_EMIT list->clicked(row);
        return true;
    }
    return false;
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || widget->window() != &window_) break;
            if (auto* area = qobject_cast<QAbstractScrollArea*>(widget);
                area && !qobject_cast<QAbstractItemView*>(area) && widget != QApplication::focusWidget()) {
                // A key the focused control left to the scroll area around it: the area scrolls as it would, and
                // the control stays in view (a range control never slides under the title). An event the area
                // leaves goes on to its parents.
                QWidget* focus = QApplication::focusWidget();
                auto* key = static_cast<QKeyEvent*>(event);
                if (!focus || !area->viewport()->isAncestorOf(focus) || !scrollsPage(*key)) break;
                QScrollBar* bar = area->verticalScrollBar();
                const int before = bar ? bar->value() : 0;
                static_cast<QObject*>(area)->event(event);
                if (bar && bar->value() != before) keepInView(*area, *focus);
                follow();
                return true;
            }
            if (widget != QApplication::focusWidget()) break;
            keyboardInUse_ = true;
            standIn_ = {};  // the person goes on from where the focus is
            if (handleKey(widget, static_cast<QKeyEvent*>(event))) {
                follow();
                return true;
            }
            follow();
            break;
        }
        case QEvent::MouseButtonPress:
            standIn_ = {};
            if (keyboardInUse_) {
                keyboardInUse_ = false;
                ring_->hide();
            }
            break;
        case QEvent::FocusIn: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || widget->window() != &window_) {
                follow();
                break;
            }
            // Where the toolkit moved the focus from a control that was disabled.
            if (standIn_.control && !standIn_.holder && widget != standIn_.control) standIn_.holder = widget;
            if (auto* field = qobject_cast<QLineEdit*>(widget)) selectRowOfReadOnlyField(*field);
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (auto* list = qobject_cast<QAbstractItemView*>(widget); list && isRowList(*list)) {
                // The keyboard comes onto a row that acts: the first (or, coming back, the last).
                const bool form = list->property(kTabThroughRows).toBool();
                const bool tabbed = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
                if (!rowActs(*list, list->currentIndex()) || (form && tabbed)) {
                    // A form is entered at its first row by Tab, at its last by Shift+Tab.
                    const bool back = reason == Qt::BacktabFocusReason && form;
                    if (const QModelIndex row = nextActingRow(*list, {}, !back); row.isValid()) moveToRow(*list, row);
                }
            } else if (QAbstractItemView* owner = listOfRowControl(widget); owner && isRowList(*owner)) {
                // The row of a control that has the keyboard is the list's row.
                if (const QModelIndex row = rowOfControl(*owner, *widget); row.isValid() && owner->selectionModel()) {
                    owner->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
                }
            }
            if (keyboardInUse_) reveal(widget);
            follow();
            break;
        }
        case QEvent::FocusOut:
            // The focused control was disabled (a button while the work it started runs): it is where the focus
            // belongs until the person moves it on.
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget && widget->window() == &window_ && widget != &window_ && !widget->isEnabled()) {
                standIn_ = {widget, nullptr};
            }
            follow();
            break;
        case QEvent::EnabledChange:
            // Once its enabling is done (its focus policy given back too), the control takes the focus back.
            if (watched == standIn_.control && standIn_.holder) {
                dispatch::Queue::main()->async(this, [this] { returnFromStandIn(); });
            }
            break;
        case QEvent::Show:
            // A list is reached with Tab and moved through with the arrow keys, whatever its screen asked for.
            if (auto* list = qobject_cast<QAbstractItemView*>(watched)) {
                if (list->window() == &window_) {
                    if (list->focusPolicy() == Qt::NoFocus) list->setFocusPolicy(Qt::StrongFocus);
                    list->setTabKeyNavigation(false);  // Tab leaves the list (or, in a form, its row) here
                }
            }
            if (auto* layer = qobject_cast<QWidget*>(watched);
                layer && !event->spontaneous() && layer->window() == &window_ && keepsKeyboard(*layer)) {
                layerEntered(layer);
            }
            break;
        case QEvent::Hide:
            // Sent once the layer no longer shows, before the toolkit moves a focus it held.
            if (auto* layer = qobject_cast<QWidget*>(watched);
                layer && !event->spontaneous() && layer->window() == &window_ && keepsKeyboard(*layer)) {
                layerLeft(layer);
            }
            break;
        case QEvent::Paint:
        case QEvent::Move:
        case QEvent::Resize: {
            // The focused control, or the rows of a focused list, moved or changed: the ring follows.
            if (!keyboardInUse_ || watched == ring_) break;
            QWidget* focus = QApplication::focusWidget();
            if (focus && (watched == focus || watched->parent() == focus)) follow();
            break;
        }
        default:
            break;
    }
    return false;
}

}  // namespace ui
