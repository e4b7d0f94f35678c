#pragma once

#include <functional>

// How the workout screens reach the other tabs. The app installs the router's calls at launch; until then
// they do nothing (tests install recorders).
struct WorkoutRoutes {
    // The goals screen in the Settings tab.
    static std::function<void()>& openGoals();
    // The Calendar tab at today, after closing the presented workout screens.
    static std::function<void()>& openCalendar();
};
