/*
 * Builds a shimmer placeholder as a gradient layer laid over its parent's bounds, animates it, and
 * tears such layers down. The constructor fixes the colours, direction and initial stops;
 * `startAnimation` then hands the "locations" key to the animator, whose callback writes each
 * step's stops back through `setLocations`.
 */
#include "ShimmerAnimationLayer.h"

#include <QPointer>
#include <limits>

#include "ui/Animator.h"

namespace shell {

ShimmerAnimationLayer::ShimmerAnimationLayer(const QRect& frame, QWidget* parent) : ui::GradientLayer(parent) {
    setObjectName(identifier());
    setGeometry(frame);
    // A grey of level `w` with alpha `a`: a brighter, more opaque middle stop between two dimmer
    // ones.
    const auto white = [](double w, double a) {
        return QColor::fromRgbF(static_cast<float>(w), static_cast<float>(w), static_cast<float>(w),
                                static_cast<float>(a));
    };
    setColors({white(0.85, 0.2), white(0.95, 0.6), white(0.85, 0.2)});
    // Start and end share y, so the gradient runs horizontally, left to right.
    setStartPoint(QPointF(0, 1));
    setEndPoint(QPointF(1, 1));
    setLocations({0, 0.5, 1});
    // The largest z position keeps the layer above every sibling.
    setZPosition(std::numeric_limits<double>::max());
    // Keeps any larger radius already set, with a floor of 8.
    setCornerRadius(std::max(cornerRadius(), 8.0));
    show();
}

void ShimmerAnimationLayer::startAnimation() {
    ui::Animator::Options options;
    options.curve = QEasingCurve(QEasingCurve::Linear);
    options.repeatCount = 0;
    // Guards the callback, so steps that arrive after `stopShimmer` deleted the layer write
    // nothing.
    QPointer<ShimmerAnimationLayer> self(this);
    ui::Animator::animate(
        this, QStringLiteral("locations"), QVariantList{-1.0, -0.5, 0.0}, QVariantList{1.0, 2.5, 4.0}, 2.0,
        [self](const QVariant& v) {
            if (!self) return;
            std::vector<double> locations;
            for (const QVariant& x : v.toList()) locations.push_back(x.toDouble());
            self->setLocations(std::move(locations));
        },
        options);
}

void stopShimmer(QWidget* view) {
    if (!view) return;
    // dynamic_cast, not qobject_cast: the layer has no meta-object of its own.
    const QObjectList children = view->children();
    // Iterates a copy of the child list, so deletions during the loop do not disturb it;
    // non-shimmer children cast to null, and deleting null does nothing.
    for (QObject* child : children) delete dynamic_cast<ShimmerAnimationLayer*>(child);
}

}  // namespace shell
