#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <vector>

#include "SelfIdentifiable.h"
#include "ui/EmitterLayer.h"

namespace shell {

// A transparent view that rains confetti from its top edge while started. Lay it over a screen's content.
class ConfettiView : public QWidget, public SelfIdentifiable<ConfettiView> {
public:
    // The frame is the one the emitter is placed for: it is not moved when the view is resized later.
    explicit ConfettiView(QRect frame = {}, QWidget* parent = nullptr);

    static std::vector<QColor> defaultColors();

    std::optional<std::vector<QColor>> colors;
    float intensity() const { return intensity_; }
    // A new value rebuilds the emitter cells; the same value does nothing.
    void setIntensity(float intensity);
    ui::EmitterLayer* emitter() const { return emitter_; }

    void rebuildEmitterCells();
    void startConfetti();
    void stopConfetti();

    // One emitter cell for colour `c` at intensity `i`.
    static ui::EmitterCell confettiWithColor(const QColor& c, float i);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    float intensity_ = 0.5f;
    ui::EmitterLayer* emitter_;
};

}  // namespace shell
