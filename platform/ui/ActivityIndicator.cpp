/*
 * Draws twelve spokes around the widget's centre, each fainter than the one ahead of it. While
 * animating, a repeating main-queue dispatch timer advances `step_` every 1/12 s, turning the
 * bright spoke once a second. A live timer is what `isAnimating` reports, and the widget is hidden
 * whenever it is stopped with `hidesWhenStopped_` set.
 */
#include "ActivityIndicator.h"

#include <QPainter>
#include <QPointer>

#include "dispatch/Queue.h"
#include "dispatch/Timer.h"

namespace ui {

ActivityIndicator::ActivityIndicator(Size size, QWidget* parent) : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("activityIndicator"));
    setAttribute(Qt::WA_NoSystemBackground);
    setVisible(!hidesWhenStopped_);
}

ActivityIndicator::~ActivityIndicator() = default;

QSize ActivityIndicator::sizeHint() const { return size_ == Size::large ? QSize(37, 37) : QSize(20, 20); }

void ActivityIndicator::startAnimating() {
    if (timer_) return;
    setVisible(true);
    QPointer<ActivityIndicator> self(this);
    // The QPointer makes a tick that comes after the widget is gone do nothing.
    timer_ = dispatch::Timer::scheduled(1.0 / 12.0, true, dispatch::Queue::main(), [self] {
        if (!self) return;
        self->step_ = (self->step_ + 1) % 12;
        self->update();
    });
}

void ActivityIndicator::stopAnimating() {
    timer_.reset();
    if (hidesWhenStopped_) setVisible(false);
}

void ActivityIndicator::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    if (!timer_) setVisible(!hides);
}

void ActivityIndicator::setColor(const QColor& colour) {
    colour_ = colour;
    update();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    QPen pen(colour_);
    pen.setWidthF(side / 10.0);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        QColor c = colour_;
        // Spoke i's alpha runs from 0.15 to 1 by its distance behind `step_`: at step 3, spoke 2
        // is fully opaque and spoke 3 is faintest at 0.15.
        c.setAlphaF(static_cast<float>(0.15 + 0.85 * ((12 + i - step_) % 12) / 11.0));
        pen.setColor(c);
        p.setPen(pen);
        p.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
        p.rotate(30);
    }
}

}  // namespace ui
