#include "stats/screens/StatsSubsystem.h"

#include "shell/Registry.h"
#include "stats/screens/ChartCollectionViewController.h"
#include "stats/screens/StatsViewController.h"

namespace stats {
namespace {

class Route final : public shell::StatsRoute {
public:
    bool isStatsScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const StatsViewController*>(&screen) != nullptr;
    }
};

template <class Screen>
shell::Registry::ScreenFactory make() {
    return [] { return std::make_unique<Screen>(); };
}

}  // namespace

void registerSubsystem(shell::Registry& registry) {
    registry.setTabRoot(shell::Tab::stats, make<StatsViewController>());
    registry.registerScreen<StatsViewController>("StatsViewController", make<StatsViewController>());
    registry.registerScreen<ChartCollectionViewController>("ChartCollectionViewController", {});
    registry.setStatsRoute(std::make_shared<Route>());
}

}  // namespace stats
