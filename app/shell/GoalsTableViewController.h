#pragma once

#include "ui/ViewController.h"

// The goals screen, reached from the settings screen by "goalsSegue". Until the goal settings are built it
// shows a placeholder.
class GoalsTableViewController : public ui::ViewController {
public:
    GoalsTableViewController();

protected:
    void loadView() override;
};
