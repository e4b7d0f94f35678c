/*
 * Emits confetti from a line across the top edge of the frame given at construction, with one
 * emitter cell per colour and each cell scaled by the intensity. The birth rate starts at 0, so
 * nothing falls until startConfetti. setIntensity and rebuildEmitterCells replace all cells from
 * colors.
 */
#include "ConfettiView.h"

#include <cmath>

#include "dispatch/Clock.h"
#include "ui/Resources.h"

namespace shell {

std::vector<QColor> ConfettiView::defaultColors() {
    return {QColor::fromRgbF(0.95f, 0.4f, 0.27f, 1.0f), QColor::fromRgbF(1.0f, 0.78f, 0.36f, 1.0f),
            QColor::fromRgbF(0.48f, 0.78f, 0.64f, 1.0f), QColor::fromRgbF(0.3f, 0.76f, 0.85f, 1.0f),
            QColor::fromRgbF(0.58f, 0.39f, 0.55f, 1.0f)};
}

ConfettiView::ConfettiView(QRect frame, QWidget* parent) : QWidget(parent), emitter_(new ui::EmitterLayer(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(identifier());
    setGeometry(frame);
    emitter_->setGeometry(rect());
    colors = defaultColors();
    emitter_->setBirthRate(0);
    // The emitter sits at the top centre as a 1 px line as wide as the frame.
    emitter_->setPosition(QPointF(frame.width() / 2.0, 0));
    emitter_->setShape(ui::EmitterLayer::Shape::line);
    emitter_->setEmitterSize(QSizeF(frame.width(), 1));
    rebuildEmitterCells();
    emitter_->setBeginTime(dispatch::Clock::current().uptime());
}

void ConfettiView::setIntensity(float intensity) {
    if (intensity == intensity_) return;
    intensity_ = intensity;
    rebuildEmitterCells();
}

ui::EmitterCell ConfettiView::confettiWithColor(const QColor& c, float intensity) {
    const double i = intensity;
    ui::EmitterCell cell;
    // Rate, lifetime, speed and spin grow in step with the intensity: 0.5 gives 3 per second, a 7
    // s lifetime and a speed of 175 ± 40.
    cell.birthRate = 6.0 * i;
    cell.lifetime = 14.0 * i;
    cell.lifetimeRange = 0;
    cell.color = c;
    cell.velocity = 350.0 * i;
    cell.velocityRange = 80.0 * i;
    cell.emissionLongitude = M_PI;
    cell.emissionRange = M_PI / 4;
    cell.spin = 3.5 * i;
    cell.spinRange = 4.0 * i;
    cell.scaleRange = 0.3;
    cell.scaleSpeed = -0.1 * i;
    // Loaded once and shared by every cell; a missing image gives an empty QImage.
    static const QImage contents = ui::image(QStringLiteral("confetti")).value_or(QImage());
    cell.contents = contents;
    return cell;
}

void ConfettiView::rebuildEmitterCells() {
    std::vector<ui::EmitterCell> cells;
    // With colors unset there are no cells, so starting emits nothing.
    for (const QColor& c : colors.value_or(std::vector<QColor>{})) cells.push_back(confettiWithColor(c, intensity_));
    emitter_->setCells(std::move(cells));
}

void ConfettiView::startConfetti() { emitter_->setBirthRate(1); }
void ConfettiView::stopConfetti() { emitter_->setBirthRate(0); }

void ConfettiView::resizeEvent(QResizeEvent*) { emitter_->setGeometry(rect()); }

}  // namespace shell
