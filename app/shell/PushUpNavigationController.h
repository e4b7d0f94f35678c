#pragma once

#include "ui/NavigationController.h"

// The PushUp tab's navigation controller (the initial screen of the interface file "PushUp"), around the
// workout's registered root, the start screen; the router finds the tab by this class.
class PushUpNavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
};
