#pragma once

#include "ui/NavigationController.h"

// The Leaderboard tab: the leaderboard's root screen (as registered, else the generic empty screen), its own
// tab item ("leader", "Leaderboard") and large titles.
class LeaderboardNavigationController : public ui::NavigationController {
public:
    LeaderboardNavigationController();
};
