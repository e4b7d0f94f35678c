#pragma once

#include <optional>
#include <string>

#include "core/Date.h"

namespace shell {

// A screen that shows one stored workout, chosen by its start: how the script's `workout` command hands a
// workout to a screen shown by identifier.
class ShowsStoredWorkout {
public:
    virtual ~ShowsStoredWorkout() = default;
    // Shows the stored workout that started exactly at `start`; the reason when there is none or the screen
    // cannot show it.
    virtual std::optional<std::string> showStoredWorkout(core::Date start) = 0;
};

}  // namespace shell
