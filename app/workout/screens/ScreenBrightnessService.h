#pragma once

#include <optional>
#include <vector>

#include "dispatch/WorkItem.h"

namespace workout {

// Lights the screen up fully while face tracking counts (the camera sees a lit face better) and brings it back
// to the user's own brightness when the workout ends. Changes are fades of 600 steps over 5 seconds on the main
// queue; a new fade cancels the steps still pending of the previous one. Main thread only.
class ScreenBrightnessService {
public:
    static constexpr double fadeDuration = 5.0;
    static constexpr double stepsPerSecond = 120.0;

    ScreenBrightnessService() = default;
    // A screen raised and not yet restored goes straight back to the saved brightness.
    ~ScreenBrightnessService();
    ScreenBrightnessService(const ScreenBrightnessService&) = delete;
    ScreenBrightnessService& operator=(const ScreenBrightnessService&) = delete;

    // Fades to full brightness. The brightness saved is the user's own: a second call while raised, or a call
    // during the fade back, keeps what was saved before.
    void increaseBrightness();
    // Fades back to the saved brightness; nothing when nothing was raised.
    void restoreBrightness();

    std::optional<double> defaultBrightness() const { return defaultBrightness_; }

    // Schedules a fade from the current brightness to `target` and returns its steps.
    static std::vector<dispatch::WorkItemPtr> fadeBrightness(double target, double duration, double stepsPerSecond);

private:
    void cancelFade();

    std::optional<double> defaultBrightness_;  // saved while raised
    std::optional<double> restoringTo_;        // the fade back in progress ends here
    std::vector<dispatch::WorkItemPtr> workItems_;
};

}  // namespace workout
