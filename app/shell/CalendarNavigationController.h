#pragma once

#include "ui/NavigationController.h"

// The Calendar tab's navigation controller (the initial screen of the interface file "Calendar"), around the
// calendar's registered root; the router finds the tab by this class.
class CalendarNavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
};
