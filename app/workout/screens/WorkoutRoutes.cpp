/*
 * Each route is a static no-op until a caller assigns through the returned reference.
 */
#include "workout/screens/WorkoutRoutes.h"

std::function<void()>& WorkoutRoutes::openGoals() {
    static std::function<void()> route = [] {};
    return route;
}

std::function<void()>& WorkoutRoutes::openCalendar() {
    static std::function<void()> route = [] {};
    return route;
}
