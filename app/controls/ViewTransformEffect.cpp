/*
 * Paints the source through a transform about its bounds' centre, optionally over a blurred oval
 * shadow drawn from a cached image. The setters store state, tell the framework the bounding
 * rectangle changed and schedule a repaint; boundingRectFor grows the area for the shadow before
 * mapping it; draw rebuilds the shadow image only when the size or pixel ratio changes.
 */
#include "ViewTransformEffect.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace shell {

ViewTransformEffect::ViewTransformEffect(QObject* parent) : QGraphicsEffect(parent) {}

void ViewTransformEffect::setTransform(const QTransform& transform) {
    if (transform == transform_) return;
    transform_ = transform;
    // boundingRectFor depends on the transform, so the framework must ask it again.
    updateBoundingRect();
    update();
}

void ViewTransformEffect::setOvalShadow(std::optional<OvalShadow> shadow) {
    shadow_ = std::move(shadow);
    // Clearing the cache makes the next draw rebuild the image with the new colour and blur.
    shadowImage_ = QImage();
    updateBoundingRect();
    update();
}

QTransform ViewTransformEffect::aboutCentre(const QRectF& bounds) const {
    const QPointF c = bounds.center();
    // Moves the centre to the origin, applies the transform, moves back: a scale of 2 with bounds
    // (0, 0, 100, 100) takes (100, 50) to (50, 0), (100, 0), then (150, 50).
    return QTransform::fromTranslate(-c.x(), -c.y()) * transform_ * QTransform::fromTranslate(c.x(), c.y());
}

QRectF ViewTransformEffect::boundingRectFor(const QRectF& rect) const {
    QRectF drawn = rect;
    if (shadow_) {
        const double m = shadow_->blurRadius;
        drawn = drawn.united(rect.translated(shadow_->offset).adjusted(-m, -m, m, m));
    }
    return aboutCentre(rect).mapRect(drawn);
}

const QImage& ViewTransformEffect::shadowImage(const QSizeF& size, double devicePixelRatio) {
    if (!shadowImage_.isNull() && shadowSize_ == size && shadowImage_.devicePixelRatio() == devicePixelRatio) {
        return shadowImage_;
    }
    ++shadowRenders_;
    shadowSize_ = size;
    // Only reached with shadow_ set; the image has a margin of blurRadius on each side so the
    // fading edge fits.
    const double m = shadow_->blurRadius;
    const QSizeF full(size.width() + 2 * m, size.height() + 2 * m);
    QImage image((full * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    if (!size.isEmpty()) {
        // A unit disc, stretched to the oval, whose edge is blurred: the opacity at distance r from the
        // centre is that of a disc of radius R seen through a Gaussian of deviation sigma.
        const double radius = std::max(size.width(), size.height()) / 2.0;
        const double sigma = std::max(m / 2.5, 0.5);
        const double outer = radius + m;
        QRadialGradient gradient(QPointF(0, 0), outer);
        constexpr int kStops = 48;
        for (int i = 0; i <= kStops; ++i) {
            const double r = outer * i / kStops;
            // At r = radius the coverage is 0.5; once m is at least 1.25, outer lies 2.5 sigma out
            // and the last stop keeps about 0.006 of the alpha.
            const double coverage = 0.5 * std::erfc((r - radius) / (sigma * std::sqrt(2.0)));
            QColor c = shadow_->color;
            c.setAlphaF(static_cast<float>(shadow_->color.alphaF() * std::clamp(coverage, 0.0, 1.0)));
            gradient.setColorAt(static_cast<double>(i) / kStops, c);
        }
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.translate(full.width() / 2, full.height() / 2);
        // The gradient is a circle of the larger half-side; scaling shrinks the shorter axis so it
        // becomes the view's oval.
        p.scale(size.width() / (2 * radius), size.height() / (2 * radius));
        p.setBrush(gradient);
        p.drawEllipse(QPointF(0, 0), outer, outer);
    }
    shadowImage_ = std::move(image);
    return shadowImage_;
}

void ViewTransformEffect::draw(QPainter* painter) {
    if (transform_.isIdentity() && !shadow_) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull()) return;
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    // Passing true combines with the painter's existing transform; the shadow is drawn first so
    // the view covers it, moved back by the image's margin.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, !transform_.isIdentity());
    painter->setTransform(aboutCentre(bounds), true);
    if (shadow_) {
        const double m = shadow_->blurRadius;
        painter->drawImage(bounds.topLeft() + shadow_->offset - QPointF(m, m),
                           shadowImage(bounds.size(), source.devicePixelRatio()));
    }
    painter->drawPixmap(offset, source);
    painter->restore();
}

}  // namespace shell
