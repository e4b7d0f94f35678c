#pragma once

#include "ui/ViewController.h"

// The statistics screen, root of the Stats tab. Until the statistics are built it shows a placeholder.
class StatsViewController : public ui::ViewController {
public:
    StatsViewController();

protected:
    void loadView() override;
};
