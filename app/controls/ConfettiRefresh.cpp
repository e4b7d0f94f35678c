/*
 * Turns the control's negative y offset into pull progress. As the pull grows, the confetti icon
 * grows toward 45 px high and turns with a wiggle that dies away, and past half of the 250 px pull
 * it fires soft haptic ticks through the throttler. Refreshing is a flag: beginRefreshing calls
 * the owner's handler once until endRefreshing clears it.
 */
#include "ConfettiRefresh.h"

#include <cmath>

#include "HapticManager.h"
#include "dispatch/Queue.h"
#include "ui/Resources.h"

namespace shell {

ConfettiRefresh::ConfettiRefresh(QWidget* parent)
    : QWidget(parent), confettiImageView_(new ui::ImageView(this)), hapticThrottler_(dispatch::Queue::main(), 0.1) {
    setObjectName(identifier());
    setAttribute(Qt::WA_NoSystemBackground);
    HapticManager::shared().softImpactGenerator.prepare();
    confettiImageView_->setObjectName(QStringLiteral("confettiImageView"));
    confettiImageView_->setImage(ui::image(QStringLiteral("confetti-icon"), 3.0).value_or(QImage()));
    confettiImageView_->setContentMode(ui::ImageView::ContentMode::aspectFit);
    layoutIcon();
}

void ConfettiRefresh::updatePullProgress() {
    const double y = geometry().y();
    // The pull counts only up to 250 px; a y of 0 or more means no pull, which also makes the icon
    // 0 high.
    const double p = y < 0 ? std::min(-y, 250.0) / 250.0 : 0.0;
    const double q = 1.0 - p;
    // q = 1 - p damps the wiggle to nothing at a full pull: y = -125 gives p 0.5, rotation
    // 0.5·sin(-2π) = 0 and height 22.5.
    rotation_ = q * std::sin(-4.0 * M_PI * q);
    QTransform t;
    t.rotateRadians(rotation_);
    confettiImageView_->setTransform(t);
    confettiHeight_ = 45.0 * p;
    layoutIcon();
    if (p >= 0.5) {
        hapticThrottler_.throttle([] {
            // The throttler decides when this runs; the impact itself is then posted to the main
            // queue.
            dispatch::Queue::main()->async([] { HapticManager::shared().softImpactGenerator.impactOccurred(); });
        });
    }
}

void ConfettiRefresh::beginRefreshing() {
    // Further begins are ignored until endRefreshing clears the flag.
    if (refreshing_) return;
    refreshing_ = true;
    if (refreshHandler_) refreshHandler_();
}

void ConfettiRefresh::endRefreshing() { refreshing_ = false; }

void ConfettiRefresh::resizeEvent(QResizeEvent*) { layoutIcon(); }

void ConfettiRefresh::layoutIcon() {
    // Centred, `confettiHeight_` high, as wide as the picture's shape allows.
    const QImage& img = confettiImageView_->image();
    // A missing or zero-height image makes the icon square.
    const double aspect = img.isNull() || img.height() == 0 ? 1.0 : double(img.width()) / img.height();
    const double h = confettiHeight_;
    const double w = h * aspect;
    confettiImageView_->setGeometry(QRectF(width() / 2.0 - w / 2, height() / 2.0 - h / 2, w, h).toRect());
}

}  // namespace shell
