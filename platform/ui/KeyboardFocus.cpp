#include "KeyboardFocus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Window.h"

namespace ui {
namespace {

const char* const kKeepsKeyboard = "keepsKeyboard";
const char* const kReachedLast = "keyboardReachedLast";
const char* const kDestructive = "keyboardDestructive";
const char* const kRingMargins = "keyboardRingMargins";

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
    if (focus && focus != &window_ && focus->window() == &window_) returns_.emplace_back(layer, focus);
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
    if (back && inFront && inFront->isAncestorOf(back) && takesTabFocus(back)) {
        back->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* first = firstControl(inFront)) {
        first->setFocus(Qt::OtherFocusReason);
    } else if (focus != &window_) {
        window_.setFocus(Qt::OtherFocusReason);
    }
}

void KeyboardFocus::setReachedLast(QWidget& view) { view.setProperty(kReachedLast, true); }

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
    if (!container || !before.held) return;
    QWidget* windowView = container->window();
    auto* window = dynamic_cast<Window*>(windowView);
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
    } else if (window) {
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
    return widget && !widget->isWindow() && widget->isVisible() && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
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
    if (auto* list = qobject_cast<QAbstractItemView*>(focus)) {
        const QRect row = list->visualRect(list->currentIndex()).intersected(list->viewport()->rect());
        if (!row.isEmpty()) area = QRect(list->viewport()->mapTo(&window_, row.topLeft()), row.size());
    }
    area = area.adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset).intersected(window_.rect());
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

bool KeyboardFocus::handleKey(QWidget* target, QKeyEvent* event) {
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
            if (!widget || widget->window() != &window_ || widget != QApplication::focusWidget()) break;
            keyboardInUse_ = true;
            if (handleKey(widget, static_cast<QKeyEvent*>(event))) {
                follow();
                return true;
            }
            follow();
            break;
        }
        case QEvent::MouseButtonPress:
            if (keyboardInUse_) {
                keyboardInUse_ = false;
                ring_->hide();
            }
            break;
        case QEvent::FocusIn:
            if (auto* field = qobject_cast<QLineEdit*>(watched); field && field->window() == &window_) {
                selectRowOfReadOnlyField(*field);
            }
            follow();
            break;
        case QEvent::FocusOut:
            follow();
            break;
        case QEvent::Show:
            // A list is reached with Tab and moved through with the arrow keys, whatever its screen asked for.
            if (auto* list = qobject_cast<QAbstractItemView*>(watched)) {
                if (list->window() == &window_) {
                    if (list->focusPolicy() == Qt::NoFocus) list->setFocusPolicy(Qt::StrongFocus);
                    list->setTabKeyNavigation(false);  // Tab leaves the list for the next control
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
