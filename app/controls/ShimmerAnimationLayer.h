#pragma once

#include "SelfIdentifiable.h"
#include "ui/GradientLayer.h"

namespace shell {

// A loading placeholder: a translucent white band that sweeps endlessly across its parent, on top of every
// sibling. Made with the placeholder's bounds as its frame, then started.
class ShimmerAnimationLayer : public ui::GradientLayer, public SelfIdentifiable<ShimmerAnimationLayer> {
public:
    ShimmerAnimationLayer(const QRect& frame, QWidget* parent);

    // Sweeps the locations from (-1, -0.5, 0) to (1, 2.5, 4) every 2 s, forever; again replaces the running
    // sweep.
    void startAnimation();
};

// Removes every shimmer layer directly inside `view`; other children stay.
void stopShimmer(QWidget* view);

}  // namespace shell
