#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

#include "face/Frame.h"

namespace workout {

// The face detector's picture: a dark field with the tracked face drawn as a wireframe mesh around its eyes (no
// camera picture exists here), clipped to its corner radius, with a border drawn inside its bounds.
class FaceWireframeView : public QWidget {
public:
    explicit FaceWireframeView(QWidget* parent = nullptr);

    // The eyes of the latest frame; none hides the face.
    void setEyes(std::optional<face::EyePositions> eyes);
    const std::optional<face::EyePositions>& eyes() const { return eyes_; }

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<face::EyePositions> eyes_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    QColor borderColor_ = Qt::black;
};

}  // namespace workout
