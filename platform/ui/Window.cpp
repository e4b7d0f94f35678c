#include "Window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMoveEvent>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleFactory>
#include <algorithm>
#include <vector>

#include "AlertController.h"
#include "Device.h"
#include "KeyboardFocus.h"
#include "SheetCornerRadius.h"
#include "ViewController.h"
#include "WindowActivation.h"
#include "dispatch/Queue.h"

namespace ui {
namespace {

// Scroll bars are thin and dark wherever they are, with no arrow buttons, as the phone draws them. The rule is
// given to each scroll bar as it is first polished, not to the application: an application-wide style sheet would
// put every widget under the style-sheet style, which sets fonts and palettes again at polish and so undoes the
// fonts and colours the screens give their labels. A scroll bar inside a view that styles its own bars keeps those.
const char* const kScrollBarStyle =
    "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; border: none; }"
    "QScrollBar:horizontal { background: transparent; height: 6px; margin: 0; border: none; }"
    "QScrollBar::handle:vertical { background: rgba(142, 142, 147, 0.6); border-radius: 3px; min-height: 24px; }"
    "QScrollBar::handle:horizontal { background: rgba(142, 142, 147, 0.6); border-radius: 3px; min-width: 24px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: none; }";

// A bar whose view styles its own bars gives back the thin rule; any other bar without a rule of its own takes it.
void styleScrollBar(QObject* object) {
    auto* bar = qobject_cast<QScrollBar*>(object);
    if (!bar) return;
    const QString thin = QString::fromLatin1(kScrollBarStyle);
    bool styledAbove = false;
    for (QWidget* up = bar->parentWidget(); up && !styledAbove; up = up->parentWidget()) {
        styledAbove = up->styleSheet().contains(QLatin1String("QScrollBar"));
    }
    if (styledAbove && bar->styleSheet() == thin) {
        bar->setStyleSheet(QString());
    } else if (!styledAbove && bar->styleSheet().isEmpty()) {
        bar->setStyleSheet(thin);
    }
}

// Styles each scroll bar as it is first polished, and again whenever a style sheet above it changes.
class ScrollBarStyler final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) styleScrollBar(watched);
        return false;
    }
};

// The platform's style without its own focus box: the keyboard's focus ring (`KeyboardFocus`) marks the focused
// control, and the style's box drawn inside it (a grey frame on an alert's button) only blurs it.
class NoFocusBoxStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

void installAppStyle() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    static QPointer<QObject> styler;
    if (!app || styler) return;
    styler = new ScrollBarStyler(app);
    app->installEventFilter(styler);
    for (QWidget* widget : QApplication::allWidgets()) styleScrollBar(widget);
    QApplication::setStyle(new NoFocusBoxStyle(QStyleFactory::create(QApplication::style()->name())));
}

QPointer<Window>& keyWindowPointer() {
    static QPointer<Window> key;
    return key;
}

// The dimming layer: black at an alpha that grows as the brightness falls; lets every event through.
class DimmingLayer : public QWidget {
public:
    explicit DimmingLayer(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName("screenDimming");
    }
    void setBrightness(double b) {
        alpha_ = (1.0 - b) * 0.9;
        setVisible(alpha_ > 0.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double alpha_ = 0.0;
};

// The layer that shows one presented screen: full window, or a page sheet over a dimmed backdrop with
// rounded top corners and an optional grabber.
class PresentationLayer : public QWidget {
public:
    PresentationLayer(QWidget* parent, ViewController* screen)
        : QWidget(parent),
          screen_(screen),
          style_(screen->modalPresentationStyle()),
          detent_(screen->sheetDetent()),
          cornerRadius_(preferredCornerRadius(*screen).value_or(12.0)) {
        setObjectName(QStringLiteral("presentationLayer"));
        KeyboardFocus::setKeepsKeyboard(*this);
        view_ = screen->view();
        view_->setParent(this);
        if (style_ == PresentationStyle::pageSheet) {
            if (screen->prefersGrabberVisible()) {
                grabber_ = new QWidget(this);
                grabber_->setObjectName(QStringLiteral("sheetGrabber"));
                grabber_->setAttribute(Qt::WA_TransparentForMouseEvents);
                grabber_->setStyleSheet(QStringLiteral("background: rgba(235,235,245,0.3); border-radius: 2px;"));
            }
            // Content that grows later (a list loaded after the sheet came up) may need a taller sheet.
            view_->installEventFilter(this);
        }
    }
    QRect sheetRect() const {
        if (style_ != PresentationStyle::pageSheet) return rect();
        int top = kLargeTop;
        if (detent_ == SheetDetent::medium) {
            // Half the window, or as much more as the sheet's content needs to show whole (a window lower than
            // the one the content was made for), up to the large height.
            top = std::max(kLargeTop, std::min(height() / 2, height() - neededHeight()));
        }
        return {0, top, width(), height() - top};
    }
    ViewController* screen() const { return screen_; }
    QWidget* view() const { return view_; }
    bool isSheet() const { return style_ == PresentationStyle::pageSheet; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_.data() && event->type() == QEvent::LayoutRequest && view_->geometry() != sheetRect())
            placeView();
        return false;
    }
    void resizeEvent(QResizeEvent*) override { placeView(); }
    void placeView() {
        const QRect sheet = sheetRect();
        if (view_) {
            view_->setGeometry(sheet);
            // The view's own background and children stay inside the rounded top corners; the layer draws the
            // smooth edge beneath them in the view's colour.
            if (isSheet())
                view_->setMask(QRegion(roundedTop(QRectF(QPointF(0, 0), sheet.size())).toFillPolygon().toPolygon()));
        }
        if (grabber_) {
            grabber_->setGeometry(sheet.center().x() - 18, sheet.top() + 5, 36, 5);
            grabber_->raise();
        }
        update();
    }
    void paintEvent(QPaintEvent*) override;

private:
    static constexpr int kLargeTop = 48;
    // The height the view's layout needs to show its content whole at the window's width.
    int neededHeight() const {
        if (!view_ || !view_->layout()) return 0;
        QLayout* layout = view_->layout();
        const int needed =
            layout->hasHeightForWidth() ? layout->totalHeightForWidth(width()) : layout->totalMinimumSize().height();
        return std::max(needed, layout->totalMinimumSize().height());
    }
    QPainterPath roundedTop(const QRectF& r) const {
        QPainterPath path;
        path.addRoundedRect(r.adjusted(0, 0, 0, cornerRadius_), cornerRadius_, cornerRadius_);
        QPainterPath bounds;
        bounds.addRect(r);
        return path.intersected(bounds);
    }
    QColor sheetColor() const {
        if (view_ && view_->autoFillBackground()) return view_->palette().color(view_->backgroundRole());
        return {28, 28, 30};
    }

    ViewController* screen_;
    PresentationStyle style_;
    SheetDetent detent_;
    double cornerRadius_;
    QPointer<QWidget> view_;
    QWidget* grabber_ = nullptr;
};

}  // namespace
}  // namespace ui

#include <QPainter>
#include <QPainterPath>

namespace ui {
namespace {
void DimmingLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha_)));
}
void PresentationLayer::paintEvent(QPaintEvent*) {
    if (style_ != PresentationStyle::pageSheet) return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 100));
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedTop(sheetRect()), sheetColor());
}
}  // namespace

void setPreferredCornerRadius(ViewController& screen, double radius) {
    screen.setProperty("preferredCornerRadius", radius);
}

std::optional<double> preferredCornerRadius(const ViewController& screen) {
    const QVariant radius = screen.property("preferredCornerRadius");
    if (!radius.isValid()) return std::nullopt;
    return radius.toDouble();
}

Window::Window(QSize size) {
    installAppStyle();
    setPalette(darkPalette());
    setAutoFillBackground(true);
    setMinimumSize(minimumSize);
    resize(size);
    setWindowTitle(QStringLiteral("Plimset"));
    setFocusPolicy(Qt::StrongFocus);
    auto* dimming = new DimmingLayer(this);
    dimming_ = dimming;
    dimming->setBrightness(Screen::brightness());
    brightnessObserver_ = Screen::addBrightnessObserver([this](double) { updateDimming(); });
    keyboardFocus_ = new KeyboardFocus(*this);
    // No control has the focus when the window first shows (the toolkit would give it to the first one it made):
    // the first Tab reaches the first control of the screen (`KeyboardFocus`).
    setFocus(Qt::OtherFocusReason);
    // Ctrl+Q quits as closing the window does.
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    quit->setContext(Qt::WindowShortcut);
    QObject::connect(quit, &QShortcut::activated, this, [this] { close(); });
}

Window::~Window() {
    Screen::removeBrightnessObserver(brightnessObserver_);
    // A release still settling is the key's last word.
    if (pendingFar_) {
        pendingFar_->cancel();
        pendingFar_.reset();
        Device::setProximityState(false);
    }
    // Screens go before the widgets that show them.
    root_.reset();
}

void Window::setRootViewController(std::unique_ptr<ViewController> root) {
    if (root_) {
        if (root_->isAppeared()) {
            root_->beginAppearanceTransition(false, false);
            root_->endAppearanceTransition();
        }
        root_->window_ = nullptr;
        root_.reset();
    }
    root_ = std::move(root);
    if (!root_) return;
    root_->window_ = this;
    QWidget* view = root_->view();
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
    view->lower();
    if (isVisible()) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible() {
    keyWindowPointer() = this;
    show();
    activateWindow();
    layoutLayers();
    if (root_ && !root_->isAppeared()) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

void Window::bringToFront(const std::string& activationToken) { bringWindowToFront(*this, activationToken); }

Window* Window::keyWindow() { return keyWindowPointer().data(); }

QWidget* Window::addPresentationLayer(ViewController* screen) {
    auto* layer = new PresentationLayer(this, screen);
    layer->setGeometry(rect());
    screen->view()->show();
    layer->show();
    layer->raise();
    dimming_->raise();
    layoutLayers();
    // The keyboard goes to what came in front, never stays on a control it covers (the control it leaves is
    // where it comes back to when the layer goes): an alert's preferred button, else the first control that
    // destroys nothing.
    QWidget* first = nullptr;
    if (auto* alert = dynamic_cast<AlertController*>(screen)) first = alert->preferredButton();
    if (!first) first = KeyboardFocus::firstControl(layer);
    if (first) {
        first->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
    return layer;
}

void Window::removePresentationLayer(QWidget* layer) {
    if (!layer) return;
    // Hidden, the layer gives the keyboard back to the control that had it before (`KeyboardFocus`).
    layer->hide();
    layer->deleteLater();
    QWidget* focus = QApplication::focusWidget();
    if (!focus || layer->isAncestorOf(focus)) setFocus(Qt::OtherFocusReason);
}

ViewController* Window::frontPresentedScreen() const {
    const QObjectList& layers = children();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        auto* layer = dynamic_cast<PresentationLayer*>(*it);
        if (layer && layer->isVisible()) return layer->screen();
    }
    return nullptr;
}

QWidget* Window::frontLayer() const {
    const QObjectList& layers = children();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        auto* layer = dynamic_cast<PresentationLayer*>(*it);
        if (layer && layer->isVisible()) return KeyboardFocus::keyboardScope(layer);
    }
    return KeyboardFocus::keyboardScope(root_ ? root_->viewIfLoaded() : nullptr);
}

bool Window::focusNextPrevChild(bool next) {
    QWidget* target = KeyboardFocus::nextFocus(frontLayer(), QApplication::focusWidget(), next);
    if (!target) return true;  // nothing to reach: the focus stays
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QPalette Window::darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0, 0, 0));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(28, 28, 30));
    p.setColor(QPalette::AlternateBase, QColor(44, 44, 46));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(44, 44, 46));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(44, 44, 46));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(142, 142, 147));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(99, 99, 102));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(99, 99, 102));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(99, 99, 102));
    return p;
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutLayers();
    checkPlacement();
}

void Window::layoutLayers() {
    // The screens take the window as it is: each lays itself out in the height there is.
    if (root_ && root_->viewIfLoaded()) root_->viewIfLoaded()->setGeometry(rect());
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->objectName() == QLatin1String("presentationLayer")) w->setGeometry(rect());
    }
    dimming_->setGeometry(rect());
    dimming_->raise();
}

QRect Window::placeOnScreens(const QRect& wanted, const std::vector<QRect>& screens, const QMargins& frame) {
    if (screens.empty()) return wanted;
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const QRect outer(wanted.topLeft(), wanted.size() + QSize(frameWidth, frameHeight));
    const QRect* best = &screens.front();
    long long bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect shared = screen.intersected(outer);
        const long long area = shared.isEmpty() ? 0 : static_cast<long long>(shared.width()) * shared.height();
        if (area > bestArea) {
            bestArea = area;
            best = &screen;
        }
    }
    const QRect& screen = *best;
    const int width =
        std::clamp(wanted.width(), minimumSize.width(), std::max(minimumSize.width(), screen.width() - frameWidth));
    const int height = std::clamp(wanted.height(), minimumSize.height(),
                                  std::max(minimumSize.height(), screen.height() - frameHeight));
    const int x =
        std::clamp(wanted.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - width - frameWidth));
    const int y =
        std::clamp(wanted.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - height - frameHeight));
    return {x, y, width, height};
}

std::optional<QMargins> Window::knownFrame() const {
    if (!isVisible()) return std::nullopt;
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    if (outer == inner) return std::nullopt;
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

void Window::restorePlacement(const std::optional<QRect>& wanted) {
    const std::optional<QMargins> frame = knownFrame();
    place(wanted, frame.value_or(assumedFrame));
    // A window manager that has not framed the window yet may frame it otherwise than assumed.
    if (frame) {
        placementToCheck_.reset();
    } else {
        placementToCheck_ = wanted;
    }
}

void Window::place(const std::optional<QRect>& wanted, const QMargins& frame) {
    if (wanted) {
        std::vector<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
        const QRect placed = placeOnScreens(*wanted, screens, frame);
        resize(placed.size());
        move(placed.topLeft());
        return;
    }
    const QScreen* here = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!here) return;
    // In the middle of the screen, frame included: where the desktop would put it, it may not fit.
    const QRect room = here->availableGeometry();
    const QSize outer = size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QPoint middle(room.x() + (room.width() - outer.width()) / 2, room.y() + (room.height() - outer.height()) / 2);
    const QRect placed = placeOnScreens(QRect(middle, size()), {room}, frame);
    resize(placed.size());
    move(placed.topLeft());
}

void Window::checkPlacement() {
    if (!placementToCheck_) return;
    const std::optional<QMargins> frame = knownFrame();
    if (!frame) return;
    const std::optional<QRect> wanted = *placementToCheck_;
    placementToCheck_.reset();
    const QScreen* here = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!here || here->availableGeometry().contains(frameGeometry())) return;
    place(wanted, *frame);
}

void Window::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    checkPlacement();
}

void Window::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A window manager that frames the window where it stands moves nothing; it activates the window.
    if (event->type() == QEvent::ActivationChange) checkPlacement();
}

void Window::updateDimming() { static_cast<DimmingLayer*>(dimming_)->setBrightness(Screen::brightness()); }

void Window::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Keys no control took: an alert's default or cancel action; Escape goes back, or closes a sheet.
        ViewController* front = frontPresentedScreen();
        const bool cancel = event->key() == Qt::Key_Escape;
        if (auto* alert = dynamic_cast<AlertController*>(front)) {
            if (!event->isAutoRepeat()) alert->performKeyAction(cancel);
            return;
        }
        // Escape goes back from a page pushed in front (in a sheet too, before it closes the sheet).
        if (cancel && (event->isAutoRepeat() || keyboardFocus().goBack())) return;
        if (front && cancel && front->modalPresentationStyle() == PresentationStyle::pageSheet) {
            if (!event->isAutoRepeat()) front->dismiss(true);
            return;
        }
    }
    if (event->key() == Qt::Key_P) {
        // A press right after a release is the other half of an auto-repeat pair: the key never went up.
        if (pendingFar_) {
            pendingFar_->cancel();
            pendingFar_.reset();
        }
        if (!event->isAutoRepeat()) Device::setProximityState(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void Window::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_P) {
        if (event->isAutoRepeat()) return;
        if (pendingFar_) pendingFar_->cancel();
        QPointer<Window> self(this);
        pendingFar_ = dispatch::makeWorkItem([self] {
            if (!self) return;
            self->pendingFar_.reset();
            Device::setProximityState(false);
        });
        dispatch::Queue::main()->asyncAfter(keyRepeatGrace, pendingFar_);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

}  // namespace ui
