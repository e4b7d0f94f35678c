#pragma once

#include "core/Date.h"

namespace ui {
class ViewController;
}

// What the router asks of the subsystems behind the tabs, without knowing their screens. Each subsystem
// registers its answers with `shell::Registry`; a tab whose subsystem registered none is left alone. Every
// call gets a live screen and answers for that subsystem's own screens only. Main thread.
namespace shell {

// The PushUp tab: the start screen and the live workout screen.
class WorkoutRoute {
public:
    virtual ~WorkoutRoute() = default;
    // `screen` is the live workout screen.
    virtual bool isWorkoutScreen(const ui::ViewController& screen) const = 0;
    // `screen` is the start screen, which begins the countdown with the segue "startCountdownSegue".
    virtual bool isStartScreen(const ui::ViewController& screen) const = 0;
};

// The Calendar tab: the calendar screen.
class CalendarRoute {
public:
    virtual ~CalendarRoute() = default;
    virtual bool isCalendarScreen(const ui::ViewController& screen) const = 0;
    // Scrolls the calendar screen (its view loaded) to `date` without animation; when the scroll ends, the
    // screen opens the day page of that date, unless the date lies in the future.
    virtual void scrollToDate(ui::ViewController& calendar, core::Date date) const = 0;
};

// The Stats tab: the statistics screen.
class StatsRoute {
public:
    virtual ~StatsRoute() = default;
    virtual bool isStatsScreen(const ui::ViewController& screen) const = 0;
};

// The Settings tab: the settings screen, which opens the goals with the segue "goalsSegue".
class SettingsRoute {
public:
    virtual ~SettingsRoute() = default;
    virtual bool isSettingsScreen(const ui::ViewController& screen) const = 0;
};

}  // namespace shell
