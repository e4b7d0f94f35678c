/*
 * Builds the Leaderboard tab's navigation stack around the registry's root for that tab, with the
 * tab's title, a 28 by 28 picture and large titles.
 */
#include "LeaderboardNavigationController.h"

#include "Registry.h"
#include "support/LocalizedStrings.h"
#include "ui/Resources.h"

LeaderboardNavigationController::LeaderboardNavigationController()
    : ui::NavigationController(shell::Registry::shared().makeTabRoot(shell::Tab::leaderboard)) {
    setTabBarItem({shell::tabTitle(shell::Tab::leaderboard),
                   ui::image(shell::tabPicture(shell::Tab::leaderboard), QSize(28, 28)).value_or(QImage())});
    setPrefersLargeTitles(true);
}
