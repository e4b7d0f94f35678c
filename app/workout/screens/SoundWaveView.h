#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <vector>

#include "workout/WaveMath.h"

namespace workout {

// The decorative wave along the bottom of the workout screen: a hill in the theme colour that rises from a
// flat line when the screen comes up and reshapes itself when the screen's size changes.
class SoundWaveView : public QWidget {
public:
    static constexpr double animationDuration = 0.8;

    explicit SoundWaveView(QWidget* parent = nullptr);

    // A wave for `frame` (its size; the origin is ignored), animated from the current outline, or from the
    // flat line the first time. Nothing for an empty frame.
    void showWave(const QRectF& frame);

    const std::optional<WaveMath>& waveMath() const { return waveMath_; }
    // The outline drawn now (empty before the first wave).
    const std::vector<WavePoint>& path() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void blend(double progress);

    std::optional<WaveMath> waveMath_;
    std::vector<WavePoint> from_;
    std::vector<WavePoint> to_;
    std::vector<WavePoint> shown_;
};

}  // namespace workout
