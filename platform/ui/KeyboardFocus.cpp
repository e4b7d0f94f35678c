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
    if (QWidget* first = nextFocus(inFront, nullptr, true)) {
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
    } else if (QWidget* first = nextFocus(inFront, nullptr, true)) {
        first->setFocus(Qt::OtherFocusReason);
    } else if (focus != &window_) {
        window_.setFocus(Qt::OtherFocusReason);
    }
}

bool KeyboardFocus::takesTabFocus(const QWidget* widget) {
    return widget && !widget->isWindow() && widget->isVisible() && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

QWidget* KeyboardFocus::nextFocus(QWidget* layer, QWidget* from, bool forward) {
    if (!layer) return nullptr;
    QWidget* start = from && layer->isAncestorOf(from) ? from : layer;
    QWidget* w = start;
    // The chain is a ring through every widget of the window; a few thousand steps cover any screen.
    for (int steps = 0; steps < 20000; ++steps) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start) break;
        if (layer->isAncestorOf(w) && takesTabFocus(w)) return w;
    }
    return takesTabFocus(start) && start != from ? start : nullptr;
}

QRect KeyboardFocus::ringRect() const { return ring_->isVisible() ? ring_->geometry() : QRect(); }

void KeyboardFocus::follow() {
    QWidget* focus = QApplication::focusWidget();
    if (!keyboardInUse_ || !focus || focus == &window_ || focus->window() != &window_ || !focus->isVisible()) {
        ring_->hide();
        return;
    }
    QRect area(focus->mapTo(&window_, QPoint(0, 0)), focus->size());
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
