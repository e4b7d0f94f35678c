#pragma once

#include <QString>

namespace ui {
class ViewController;
}
class RootViewController;

// Switches the tab shell to a place: start a workout, the calendar at today, the statistics, the goals. Holds
// no state; every call walks the screens from the key window, finds a tab by its navigation controller's class
// and asks the subsystem behind it (its route in `shell::Registry`) about the screens there. Main thread.
class Router {
public:
    // The key window's root, when it is the tab shell's root; null otherwise.
    static RootViewController* rootViewController();
    // The screen on top of `screen`, the one drawn in front: through navigation stacks (their visible screen),
    // presented screens and the selected tab. A screen presented from any tab (the workout a link started while
    // another tab is selected) is drawn over the whole shell, so it comes before the selected tab's own screens.
    // Null in, null out.
    static ui::ViewController* topViewController(ui::ViewController* screen);

    // True when the workout screen is already on top (alone, or under alerts: a start handed over while an
    // alert is up leaves the running workout as it is) or the countdown was started from the PushUp tab's start
    // screen (whichever tab is selected; a screen presented over the PushUp tab is dismissed first).
    static bool openWorkout();
    // Selects the Calendar tab and scrolls the calendar to today.
    static void openCalendar();
    // Selects the Stats tab; false without one. True at once when the statistics screen is already on top.
    static bool openStats();
    // Selects the Settings tab and opens the goals from the settings screen.
    static void openGoals();
    static QString appStoreURLString(bool writeReview);
    // The app's permissions page ("app-settings:" links): presented, in a navigation controller of its own,
    // over the screen in front; false when no page is registered, no window shows, or the page already shows.
    static bool openAppSettings();
    // Whether `link` is an "app-settings:" link (any case, anything after the colon).
    static bool isAppSettingsLink(const QString& link);

    static constexpr const char* appSettingsScheme = "app-settings";
    static constexpr const char* permissionsScreen = "AppPermissionsViewController";

    static constexpr const char* startCountdownSegue = "startCountdownSegue";
    static constexpr const char* goalsSegue = "goalsSegue";

    // Where the app's store page is: the store's host and the app's identifier there.
    static constexpr const char* appStoreHost = "apps.plimset.app";
    static constexpr const char* appStoreIdentifier = "1000000001";
};
