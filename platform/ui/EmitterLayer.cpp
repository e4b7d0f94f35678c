/*
 * Runs a particle simulation on a widget. setCells prepares tinted images and per-cell birth
 * counters, and updateTimer keeps a repeating main-queue timer alive only while particles exist or
 * the birth rate is above zero. Each tick measures the elapsed clock time and calls advance.
 * advance moves and ages the particles, drops finished ones, spawns new ones from the fractional
 * birth counters and requests a repaint. paintEvent draws each particle's tinted image rotated and
 * scaled about its position.
 */
#include "EmitterLayer.h"

#include <QPainter>
#include <QPointer>
#include <cmath>

#include "Resources.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "dispatch/Timer.h"

namespace ui {

EmitterLayer::EmitterLayer(QWidget* parent) : QWidget(parent) {
    // Decorative only: clicks pass through to the widgets beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("emitter"));
}

EmitterLayer::~EmitterLayer() = default;

void EmitterLayer::setCells(std::vector<EmitterCell> cells) {
    cells_ = std::move(cells);
    // Tinting happens once here rather than on every paint; the indices match cells_.
    tintedContents_.clear();
    for (const EmitterCell& c : cells_) tintedContents_.push_back(tinted(c.contents, c.color));
    // Resetting the carry-overs to 0 drops any partly accumulated birth.
    pending_.assign(cells_.size(), 0.0);
    // Particles of cells that are gone go with them.
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                    [this](const Particle& p) { return p.cell >= cells_.size(); }),
                     particles_.end());
    updateTimer();
}

void EmitterLayer::setBirthRate(double rate) {
    birthRate_ = std::max(0.0, rate);
    updateTimer();
}

double EmitterLayer::uniform(double range) {
    if (range == 0) return 0;
    std::uniform_real_distribution<double> d(-range / 2, range / 2);
    return d(random_);
}

void EmitterLayer::updateTimer() {
    const bool needed = birthRate_ > 0 || !particles_.empty();
    if (needed && !timer_) {
        lastStep_ = dispatch::Clock::current().uptime();
        // The timer holds a guarded pointer, so a tick after the layer is destroyed does nothing.
        QPointer<EmitterLayer> self(this);
        timer_ = dispatch::Timer::scheduled(1.0 / 60.0, true, dispatch::Queue::main(), [self] {
            if (!self) return;
            const double now = dispatch::Clock::current().uptime();
            // A gap longer than 0.25 s, such as after a stall, advances only 0.25 s so particles
            // do not jump; a clock going backwards gives 0.
            const double dt = std::clamp(now - self->lastStep_, 0.0, 0.25);
            self->lastStep_ = now;
            self->advance(dt);
        });
    } else if (!needed && timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void EmitterLayer::advance(double dt) {
    if (dt <= 0) return;
    for (Particle& p : particles_) {
        p.age += dt;
        p.position += p.velocity * dt;
        p.angle += p.spin * dt;
        // A negative scaleSpeed shrinks the particle until the scale stops at 0, and the removal
        // below then drops it.
        p.scale = std::max(0.0, p.scale + cells_[p.cell].scaleSpeed * dt);
    }
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                    [](const Particle& p) { return p.age >= p.lifetime || p.scale <= 0; }),
                     particles_.end());
    const bool begun = dispatch::Clock::current().uptime() >= beginTime_;
    if (birthRate_ > 0 && begun) {
        for (size_t i = 0; i < cells_.size(); ++i) {
            const EmitterCell& c = cells_[i];
            // Fractional births accumulate: at 30 per second and dt 1/60, each tick adds 0.5, so
            // one particle is born every second tick.
            pending_[i] += c.birthRate * birthRate_ * dt;
            while (pending_[i] >= 1.0) {
                pending_[i] -= 1.0;
                Particle p{};
                p.cell = i;
                p.position = position_;
                if (shape_ == Shape::line) p.position.rx() += uniform(size_.width());
                const double direction = c.emissionLongitude + uniform(c.emissionRange);
                const double speed = std::max(0.0, c.velocity + uniform(2 * c.velocityRange));
                // Direction 0 gives velocity (0, -speed), straight up; pi gives (0, +speed), down,
                // because widget y grows downward.
                p.velocity = QPointF(-std::sin(direction), -std::cos(direction)) * speed;
                p.angle = 0;
                p.spin = c.spin + uniform(2 * c.spinRange);
                p.scale = std::max(0.0, c.scale + uniform(2 * c.scaleRange));
                p.lifetime = std::max(0.0, c.lifetime + uniform(2 * c.lifetimeRange));
                p.age = 0;
                // A particle whose drawn lifetime comes out as 0 is never added.
                if (p.lifetime > 0) particles_.push_back(p);
            }
        }
    }
    // Stops the timer once the birth rate is 0 and the last particle is gone.
    updateTimer();
    update();
}

void EmitterLayer::paintEvent(QPaintEvent*) {
    if (particles_.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Particle& p : particles_) {
        const QImage& img = tintedContents_[p.cell];
        if (img.isNull()) continue;
        painter.save();
        painter.translate(p.position);
        painter.rotate(p.angle * 180.0 / M_PI);
        painter.scale(p.scale, p.scale);
        // Dividing by the device pixel ratio draws the image at its size in points.
        const QSizeF size = QSizeF(img.size()) / img.devicePixelRatio();
        painter.drawImage(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), img);
        painter.restore();
    }
}

}  // namespace ui
