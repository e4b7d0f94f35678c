#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <memory>
#include <random>
#include <vector>

namespace dispatch {
class Timer;
}

namespace ui {

// One kind of particle an emitter sends out. Rates are per second, angles in radians, lengths in points.
struct EmitterCell {
    double birthRate = 0;
    double lifetime = 0;
    double lifetimeRange = 0;
    QColor color = Qt::white;
    double velocity = 0;
    double velocityRange = 0;
    // Direction of emission: 0 points up the screen, pi straight down; the range is the full width of the
    // cone around it.
    double emissionLongitude = 0;
    double emissionRange = 0;
    double spin = 0;
    double spinRange = 0;
    double scale = 1;
    double scaleRange = 0;
    double scaleSpeed = 0;
    QImage contents;  // drawn tinted with `color`, at its size times the particle's scale
};

// A particle emitter drawn over its parent: while its birth rate is above zero, it sends out the particles
// of its cells from its position (a point, or a line `size.width` wide centred on it). Particles move,
// spin and shrink, and vanish at the end of their lifetime. Stepped at 60 Hz by a dispatch timer, so the
// clock in force drives it; random values come from a seeded generator, so a run can be repeated.
class EmitterLayer : public QWidget {
public:
    enum class Shape { point, line };

    explicit EmitterLayer(QWidget* parent = nullptr);
    ~EmitterLayer() override;

    void setCells(std::vector<EmitterCell> cells);
    const std::vector<EmitterCell>& cells() const { return cells_; }
    // Multiplies every cell's birth rate; 0 stops new particles (those in flight live on).
    void setBirthRate(double rate);
    double birthRate() const { return birthRate_; }
    void setPosition(QPointF position) { position_ = position; }
    QPointF position() const { return position_; }
    void setShape(Shape shape) { shape_ = shape; }
    Shape shape() const { return shape_; }
    void setEmitterSize(QSizeF size) { size_ = size; }
    QSizeF emitterSize() const { return size_; }
    // The clock time (dispatch uptime) from which the emitter counts.
    void setBeginTime(double time) { beginTime_ = time; }
    double beginTime() const { return beginTime_; }
    void setSeed(unsigned seed) { random_.seed(seed); }

    int particleCount() const { return static_cast<int>(particles_.size()); }
    // Advances the particles by `seconds` (the timer does this at 60 Hz).
    void advance(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Particle {
        size_t cell;
        QPointF position;
        QPointF velocity;
        double angle;
        double spin;
        double scale;
        double age;
        double lifetime;
    };
    void updateTimer();
    double uniform(double range);  // in [-range/2, range/2]

    std::vector<EmitterCell> cells_;
    std::vector<QImage> tintedContents_;
    std::vector<double> pending_;  // fractional births carried to the next step, per cell
    std::vector<Particle> particles_;
    double birthRate_ = 1.0;
    QPointF position_;
    Shape shape_ = Shape::point;
    QSizeF size_;
    double beginTime_ = 0;
    double lastStep_ = -1;
    std::mt19937 random_{20240305};
    std::unique_ptr<dispatch::Timer> timer_;
};

}  // namespace ui
