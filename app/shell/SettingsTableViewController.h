#pragma once

#include "ui/ViewController.h"

// The settings screen, root of the Settings tab. Until the settings are built it shows a placeholder with a
// button to the goals ("goalsButton", segue "goalsSegue").
class SettingsTableViewController : public ui::ViewController {
public:
    static constexpr const char* goalsSegue = "goalsSegue";

    SettingsTableViewController();

protected:
    void loadView() override;
};
