/*
 * Raises the screen to full brightness and later fades it back, by scheduling a chain of small
 * brightness steps on the main queue. increaseBrightness saves the user's level in
 * defaultBrightness_ and fades up. restoreBrightness moves that level into restoringTo_ for the
 * length of the fade back, and the last step of that fade clears it. workItems_ holds the pending
 * steps of the one fade in flight, so each new fade, and the destructor, cancel them first.
 */
#include "ScreenBrightnessService.h"

#include <algorithm>
#include <cmath>

#include "dispatch/Queue.h"
#include "ui/Device.h"

namespace workout {

// Pending steps are cancelled before the final set, so none of them can overwrite it after the
// object is gone.
ScreenBrightnessService::~ScreenBrightnessService() {
    cancelFade();
    if (defaultBrightness_) {
        ui::Screen::setBrightness(*defaultBrightness_);
    } else if (restoringTo_) {
        ui::Screen::setBrightness(*restoringTo_);
    }
}

void ScreenBrightnessService::increaseBrightness() {
    if (!defaultBrightness_) {
        // During a fade back the user's brightness is where that fade was going, not where it is now.
        defaultBrightness_ = restoringTo_.value_or(ui::Screen::brightness());
    }
    // Any fade back is abandoned. Its target is already saved in defaultBrightness_, and
    // cancelFade drops its pending steps next.
    restoringTo_.reset();
    cancelFade();
    workItems_ = fadeBrightness(1.0, fadeDuration, stepsPerSecond);
}

void ScreenBrightnessService::restoreBrightness() {
    if (!defaultBrightness_) {
        return;
    }
    cancelFade();
    restoringTo_ = defaultBrightness_;
    defaultBrightness_.reset();
    workItems_ = fadeBrightness(*restoringTo_, fadeDuration, stepsPerSecond);
    // The last step also ends the fade back.
    workItems_.back()->cancel();
    // The replacement step still sets the target brightness, and it also clears restoringTo_. That
    // marks the fade back as over, so a later increaseBrightness reads the live brightness again.
    workItems_.back() = dispatch::makeWorkItem([this, target = *restoringTo_] {
        ui::Screen::setBrightness(target);
        restoringTo_.reset();
    });
    // The replacement runs at the same moment as the step it replaces. size() is n, so n /
    // stepsPerSecond is the full duration: 600 / 120 = 5 seconds.
    const double lastStepAt = static_cast<double>(workItems_.size()) / stepsPerSecond;
    dispatch::Queue::main()->asyncAfter(lastStepAt, workItems_.back());
}

void ScreenBrightnessService::cancelFade() {
    for (const auto& item : workItems_) {
        item->cancel();
    }
    workItems_.clear();
}

std::vector<dispatch::WorkItemPtr> ScreenBrightnessService::fadeBrightness(double target, double duration,
                                                                           double stepsPerSecond) {
    const double start = ui::Screen::brightness();
    // There is at least one step, so a zero duration still reaches the target. With the class
    // constants this gives 5.0 × 120 = 600 steps.
    const int n = std::max(1, static_cast<int>(duration * stepsPerSecond));
    // Example: from 0.4 to 1.0 in 600 steps, each step adds 0.001, and step i runs i / 120 seconds
    // after the call. The clamp keeps rounding inside 0…1.
    const double step = (target - start) / n;
    std::vector<dispatch::WorkItemPtr> items;
    items.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const double value = std::clamp(start + i * step, 0.0, 1.0);
        auto item = dispatch::makeWorkItem([value] { ui::Screen::setBrightness(value); });
        dispatch::Queue::main()->asyncAfter(i / stepsPerSecond, item);
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace workout
