#pragma once

#include "ui/NavigationController.h"

// The Stats tab's navigation controller (the initial screen of the interface file "Stats"); the router finds
// the tab by this class.
class StatsNavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
};
