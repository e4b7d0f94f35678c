#pragma once

#include "ui/NavigationController.h"

// The Settings tab's navigation controller (the initial screen of the interface file "Settings"), around the
// settings' registered root; the router finds the tab by this class.
class SettingsNavigationViewController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
};
