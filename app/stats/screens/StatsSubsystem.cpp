/*
 * Hooks the statistics screens into the shell registry. The Stats tab's root and the identifier
 * "StatsViewController" both build the screen from the process-wide workout store and user, and
 * the router gets a route that recognises that screen.
 */
#include "stats/screens/StatsSubsystem.h"

#include "session/User.h"
#include "session/WorkoutContext.h"
#include "shell/Registry.h"
#include "stats/screens/ChartCollectionViewController.h"
#include "stats/screens/StatsViewController.h"

namespace stats {
namespace {

class Route final : public shell::StatsRoute {
public:
    bool isStatsScreen(const ui::ViewController& screen) const override {
        // This is a dynamic_cast test, so a subclass of StatsViewController also counts as the
        // stats screen.
        return dynamic_cast<const StatsViewController*>(&screen) != nullptr;
    }
};

// The statistics over the process's workout store and user.
std::unique_ptr<ui::ViewController> makeStatsScreen() {
    return std::make_unique<StatsViewController>(WorkoutContext::shared(), User::shared());
}

}  // namespace

void registerSubsystem(shell::Registry& registry) {
    registry.setTabRoot(shell::Tab::stats, makeStatsScreen);
    registry.registerScreen<StatsViewController>("StatsViewController", makeStatsScreen);
    registry.registerScreen<ChartCollectionViewController>("ChartCollectionViewController", {});
    registry.setStatsRoute(std::make_shared<Route>());
}

}  // namespace stats
