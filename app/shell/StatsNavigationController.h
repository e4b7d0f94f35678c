#pragma once

#include "ui/NavigationController.h"

// The Stats tab's navigation controller (the initial screen of the interface file "Stats"), around the
// statistics' registered root; the router finds the tab by this class.
class StatsNavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
};
