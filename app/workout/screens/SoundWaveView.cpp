/*
 * Draws a closed shape from a list of points, filled and outlined in the theme colour, and
 * animates from one outline to another. showWave builds a WaveMath for the frame. It takes the
 * outline on screen, or WaveMath's flat line the first time, as the start and the wave as the end.
 * Each animation frame calls blend, which fills shown_ by interpolation and repaints.
 */
#include "SoundWaveView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "controls/ThemeColor.h"
#include "ui/Animator.h"

namespace workout {

SoundWaveView::SoundWaveView(QWidget* parent) : QWidget(parent) {
    setObjectName("soundWaveView");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SoundWaveView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps waveMath_ matched to the widget's current size. A resize alone does not start a new
    // animation.
    waveMath_.emplace(WaveRect{0, 0, static_cast<double>(width()), static_cast<double>(height())});
}

void SoundWaveView::showWave(const QRectF& frame) {
    // The negated comparisons turn away zero, negative and NaN sizes alike.
    if (!(frame.width() > 0) || !(frame.height() > 0)) {
        return;
    }
    waveMath_.emplace(WaveRect{frame.x(), frame.y(), frame.width(), frame.height()});
    from_ = shown_.empty() ? WaveMath::flatPath(frame.width(), frame.height()) : shown_;
    to_ = waveMath_->wavePath();
    QEasingCurve curve(QEasingCurve::InOutQuad);
    ui::AnimationOptions options;
    options.curve = curve;
    ui::Animator::animate(
        this, "path", 0.0, 1.0, animationDuration, [this](const QVariant& value) { blend(value.toDouble()); }, options);
}

void SoundWaveView::blend(double progress) {
    // Point by point; an outline with fewer points lends its last one.
    shown_.resize(to_.size());
    for (std::size_t i = 0; i < to_.size(); ++i) {
        // Example: going from 3 points to 5, indices 3 and 4 start from from_[2]. With no start
        // outline at all, each point starts at its own target and so appears at once.
        const WavePoint& a = from_.empty() ? to_[i] : from_[std::min(i, from_.size() - 1)];
        const WavePoint& b = to_[i];
        shown_[i] = {a.x + (b.x - a.x) * progress, a.y + (b.y - a.y) * progress};
    }
    update();
}

void SoundWaveView::paintEvent(QPaintEvent*) {
    // Fewer than two points make no shape, so nothing is drawn before the first wave.
    if (shown_.size() < 2) {
        return;
    }
    QPainterPath path;
    path.moveTo(shown_.front().x, shown_.front().y);
    for (std::size_t i = 1; i < shown_.size(); ++i) {
        path.lineTo(shown_[i].x, shown_[i].y);
    }
    path.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = shell::themeColor();
    painter.setPen(QPen(colour, 5));
    painter.setBrush(colour);
    painter.drawPath(path);
}

}  // namespace workout
