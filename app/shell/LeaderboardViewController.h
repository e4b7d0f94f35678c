#pragma once

#include "ui/ViewController.h"

// The leaderboard screen, root of the Leaderboard tab. Until the leaderboards are built it shows a
// placeholder.
class LeaderboardViewController : public ui::ViewController {
public:
    LeaderboardViewController();

protected:
    void loadView() override;
};
