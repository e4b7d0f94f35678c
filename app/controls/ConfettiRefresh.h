#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "SelfIdentifiable.h"
#include "support/Throttler.h"
#include "ui/ImageView.h"

namespace shell {

// The summary list's pull-to-refresh control: a confetti icon that grows and wiggles as the list is pulled
// down, with a soft haptic tick once the pull passes half way. The owning screen places the control above
// its list (its y is negative by the pull distance while pulled), calls updatePullProgress on every scroll
// and answers the refresh.
class ConfettiRefresh : public QWidget, public SelfIdentifiable<ConfettiRefresh> {
public:
    explicit ConfettiRefresh(QWidget* parent = nullptr);

    // Ticks at most about every 0.1 s on the main queue, the last one 0.1 s after the last scroll.
    Throttler& hapticThrottler() { return hapticThrottler_; }

    ui::ImageView* confettiImageView() const { return confettiImageView_; }
    // The icon's height (the constraint's constant): 25 until the first update.
    double confettiHeight() const { return confettiHeight_; }
    double rotation() const { return rotation_; }

    void updatePullProgress();

    // The refresh itself belongs to the owning screen.
    void setRefreshHandler(std::function<void()> handler) { refreshHandler_ = std::move(handler); }
    void beginRefreshing();
    void endRefreshing();
    bool isRefreshing() const { return refreshing_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutIcon();

    ui::ImageView* confettiImageView_;
    double confettiHeight_ = 25;
    double rotation_ = 0;
    Throttler hapticThrottler_;
    std::function<void()> refreshHandler_;
    bool refreshing_ = false;
};

}  // namespace shell
