#pragma once

#include <functional>
#include <memory>

#include "core/Date.h"

class Preferences;
class WorkoutContext;
namespace shell {
class HapticManager;
class ShareService;
}  // namespace shell

namespace history {

// Everything the day pager, its day pages and the workout detail page work with: the store, the settings (for
// vibration), the haptics, the share sheet and the user's first day. The screens pass it on to the pages they
// make and fetch nothing of their own; the app hands them the process's instances through `process()`, a test
// its own store.
struct DetailServices {
    WorkoutContext& workouts;
    Preferences& preferences;
    shell::HapticManager& haptics;
    std::shared_ptr<shell::ShareService> share;
    std::function<core::Date()> userStartDate;

    // The light impact of a point selected on a workout chart, when vibration is on.
    void chartSelectionHaptic() const;
    // The success buzz of a reached goal, when vibration is on.
    void successHaptic() const;

    // The process's own instances, as installed when it is called.
    static DetailServices process();
};

}  // namespace history
