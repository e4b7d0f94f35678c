#include "workout/screens/WorkoutSubsystem.h"

#include "shell/Registry.h"
#include "shell/Router.h"
#include "workout/screens/CountdownViewController.h"
#include "workout/screens/FaceDetectionTutorialViewController.h"
#include "workout/screens/PushUpStoryboard.h"
#include "workout/screens/PushUpWorkoutViewController.h"
#include "workout/screens/RestViewController.h"
#include "workout/screens/StartPushUpWorkoutViewController.h"
#include "workout/screens/SummaryTableViewController.h"
#include "workout/screens/WorkoutRoutes.h"

namespace workout {
namespace {

class Route final : public shell::WorkoutRoute {
public:
    bool isWorkoutScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const PushUpWorkoutViewController*>(&screen) != nullptr;
    }
    bool isStartScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const StartPushUpWorkoutViewController*>(&screen) != nullptr;
    }
};

template <class Screen>
shell::Registry::ScreenFactory make() {
    return [] { return std::make_unique<Screen>(); };
}

}  // namespace

void registerSubsystem(shell::Registry& registry) {
    registry.setTabRoot(shell::Tab::pushUp, make<StartPushUpWorkoutViewController>());
    PushUpStoryboard::registerStoryboard();
    registerWorkoutScreens();
    registry.registerScreen<StartPushUpWorkoutViewController>("StartPushUpWorkoutViewController",
                                                              make<StartPushUpWorkoutViewController>());
    registry.registerScreen<CountdownViewController>("CountdownViewController", make<CountdownViewController>());
    registry.registerScreen<PushUpWorkoutViewController>("PushUpWorkoutViewController",
                                                         make<PushUpWorkoutViewController>());
    registry.registerScreen<RestViewController>("RestViewController", make<RestViewController>());
    registry.registerScreen<SummaryTableViewController>("SummaryTableViewController",
                                                        make<SummaryTableViewController>());
    registry.registerScreen<FaceDetectionTutorialViewController>("FaceDetectionTutorialViewController",
                                                                 make<FaceDetectionTutorialViewController>());
    registry.setWorkoutRoute(std::make_shared<Route>());
    WorkoutRoutes::openGoals() = [] { Router::openGoals(); };
    WorkoutRoutes::openCalendar() = [] { Router::openCalendar(); };
}

}  // namespace workout
