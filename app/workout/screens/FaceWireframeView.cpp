/*
 * Paints the face detector's view in three layers. It clips to a rounded rectangle of
 * `cornerRadius_` and fills it with a dark radial gradient. When eyes are set, it overlays the
 * polylines that `faceWireframe` builds for them, then strokes the border unclipped. Each setter
 * only stores its value and calls `update()`, so every change shows on the next `paintEvent`.
 */
#include "FaceWireframeView.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

#include "workout/FaceWireframe.h"

namespace workout {

FaceWireframeView::FaceWireframeView(QWidget* parent) : QWidget(parent) {
    setObjectName("faceDetectionView");
    // Clicks pass through to whatever lies beneath, so the view never takes input.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FaceWireframeView::setEyes(std::optional<face::EyePositions> eyes) {
    eyes_ = eyes;
    update();
}

void FaceWireframeView::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

void FaceWireframeView::setBorderWidth(double width) {
    borderWidth_ = width;
    update();
}

void FaceWireframeView::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void FaceWireframeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath clip;
    clip.addRoundedRect(bounds, cornerRadius_, cornerRadius_);
    p.setClipPath(clip);

    // The radius is half the width: in a 300×200 view it reaches the left and right edges, and the
    // corners beyond it keep the outer colour.
    QRadialGradient field(bounds.center(), bounds.width() / 2);
    field.setColorAt(0, QColor(34, 40, 52));
    field.setColorAt(1, QColor(10, 12, 18));
    p.fillRect(bounds, field);

    if (eyes_) {
        QPen pen(QColor(255, 255, 255, 170));
        pen.setWidthF(1.2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The mesh is rebuilt from the eyes and the current size on every paint, so it follows
        // resizes without any cached state.
        for (const auto& line : faceWireframe(*eyes_, bounds.size())) {
            p.drawPolyline(line.data(), static_cast<int>(line.size()));
        }
    }

    if (borderWidth_ > 0) {
        // Without this the rounded clip would cut off the outer half of the stroke at the corners.
        p.setClipping(false);
        QPen ring(borderColor_);
        ring.setWidthF(borderWidth_);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        // The border lies inside the bounds, following the corner radius.
        const double inset = borderWidth_ / 2;
        // With width 4 and corner 12, the inset is 2 and the radius 10, so the stroke's outer edge
        // traces the 12-pixel corner; a radius smaller than the inset stays at 0.
        const double radius = std::max(0.0, cornerRadius_ - inset);
        p.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
    }
}

}  // namespace workout
