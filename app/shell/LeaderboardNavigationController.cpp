#include "LeaderboardNavigationController.h"

#include "LeaderboardViewController.h"
#include "support/LocalizedStrings.h"
#include "ui/Resources.h"

LeaderboardNavigationController::LeaderboardNavigationController()
    : ui::NavigationController(std::make_unique<LeaderboardViewController>()) {
    setTabBarItem({QString::fromStdString(LocalizedStrings::lookup("Leaderboard")),
                   ui::image(QStringLiteral("leader"), QSize(28, 28)).value_or(QImage())});
    setPrefersLargeTitles(true);
}
