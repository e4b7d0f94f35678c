#pragma once

#include "ui/NavigationController.h"

// The Leaderboard tab: the leaderboard screen as root, its own tab item ("leader", "Leaderboard") and large
// titles.
class LeaderboardNavigationController : public ui::NavigationController {
public:
    LeaderboardNavigationController();
};
