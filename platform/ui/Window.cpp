#include "Window.h"

#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <vector>

#include "Device.h"
#include "ViewController.h"
#include "dispatch/Queue.h"

namespace ui {
namespace {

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
        : QWidget(parent), style_(screen->modalPresentationStyle()), detent_(screen->sheetDetent()) {
        setObjectName(QStringLiteral("presentationLayer"));
        view_ = screen->view();
        view_->setParent(this);
        if (style_ == PresentationStyle::pageSheet) {
            if (screen->prefersGrabberVisible()) {
                grabber_ = new QWidget(this);
                grabber_->setObjectName(QStringLiteral("sheetGrabber"));
                grabber_->setAttribute(Qt::WA_TransparentForMouseEvents);
                grabber_->setStyleSheet(QStringLiteral("background: rgba(235,235,245,0.3); border-radius: 2px;"));
            }
        }
    }
    QRect sheetRect() const {
        if (style_ != PresentationStyle::pageSheet) return rect();
        const int top = detent_ == SheetDetent::medium ? height() / 2 : 48;
        return {0, top, width(), height() - top};
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QRect sheet = sheetRect();
        if (view_) view_->setGeometry(sheet);
        if (grabber_) {
            grabber_->setGeometry(sheet.center().x() - 18, sheet.top() + 5, 36, 5);
            grabber_->raise();
        }
    }
    void paintEvent(QPaintEvent*) override;

private:
    PresentationStyle style_;
    SheetDetent detent_;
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
    QPainterPath sheet;
    const QRectF r = sheetRect();
    sheet.addRoundedRect(r.adjusted(0, 0, 0, 12), 12, 12);
    p.fillPath(sheet, QColor(28, 28, 30));
}
}  // namespace

Window::Window(QSize size) {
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

Window* Window::keyWindow() { return keyWindowPointer().data(); }

QWidget* Window::addPresentationLayer(ViewController* screen) {
    auto* layer = new PresentationLayer(this, screen);
    layer->setGeometry(rect());
    screen->view()->show();
    layer->show();
    layer->raise();
    dimming_->raise();
    layoutLayers();
    return layer;
}

void Window::removePresentationLayer(QWidget* layer) {
    if (!layer) return;
    layer->hide();
    layer->deleteLater();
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
}

void Window::layoutLayers() {
    if (root_ && root_->viewIfLoaded()) root_->viewIfLoaded()->setGeometry(rect());
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->objectName() == QLatin1String("presentationLayer")) w->setGeometry(rect());
    }
    dimming_->setGeometry(rect());
    dimming_->raise();
}

void Window::updateDimming() { static_cast<DimmingLayer*>(dimming_)->setBrightness(Screen::brightness()); }

void Window::keyPressEvent(QKeyEvent* event) {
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
