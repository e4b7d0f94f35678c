#pragma once

// The workout screens over a fresh store, with recording companions, a window and a stand-in workout screen
// in the "PushUp" interface file.

#include <QPointer>
#include <string>
#include <vector>

#include "../../session/WorkoutStoreFixture.h"
#include "controls/HapticManager.h"
#include "model/Preferences.h"
#include "model/WorkoutType.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/Haptics.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "workout/screens/PushUpStoryboard.h"
#include "workout/screens/StartPushUpWorkoutViewController.h"
#include "workout/screens/WorkoutRoutes.h"

// Stands in for the live workout screen: it only records that it was shown.
class FakeWorkoutScreen : public ui::ViewController {
public:
    static int& created() {
        static int count = 0;
        return count;
    }
    FakeWorkoutScreen() { ++created(); }
};

class ScreenFixture : public WorkoutStoreFixture {
protected:
    void SetUp() override {
        WorkoutStoreFixture::SetUp();
        FakeWorkoutScreen::created() = 0;
        PushUpStoryboard::registerStoryboard([this] { return services(); });
        PushUpStoryboard::addScene("PushUpWorkoutViewController", [] { return std::make_unique<FakeWorkoutScreen>(); });
        ui::Haptics::clearRecorded();
        ui::Device::reset();
        routes.clear();
        WorkoutRoutes::openGoals() = [this] { routes.push_back("goals"); };
        WorkoutRoutes::openCalendar() = [this] { routes.push_back("calendar"); };
    }
    void TearDown() override {
        window.reset();
        ui::flushDeferredDeletes();
        WorkoutRoutes::openGoals() = [] {};
        WorkoutRoutes::openCalendar() = [] {};
        PushUpStoryboard::registerStoryboard({});  // its services are this fixture's
        WorkoutStoreFixture::TearDown();
    }

    // The PushUp tab alone: its navigation controller with a start screen over this fixture's store.
    StartPushUpWorkoutViewController* showStartScreen(const std::string& version = "1.0") {
        auto start = std::make_unique<StartPushUpWorkoutViewController>(services(version));
        auto* s = start.get();
        auto nav = std::make_unique<ui::NavigationController>(std::move(start));
        nav->setNavigationBarHidden(true);
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::move(nav));
        window->makeKeyAndVisible();
        settle();
        return s;
    }

    // The start screen's and the countdown's services over this fixture's store; warming up counts its runs.
    workout::StartScreenServices services(const std::string& version = "1.0") {
        return workout::StartScreenServices{*workouts, Preferences::shared(), shell::HapticManager::shared(),
                                            WorkoutRestoreService(*workouts, version), [this] { ++warmUps; }};
    }

    // Runs everything queued, on every queue, and the screens' deferred deletions.
    void settle() { dispatch::drain(); }

    void finished(core::Date date, long long count) {
        run([&] { ASSERT_TRUE(workouts->insertWithPushUps(date, WorkoutType::openGoal, count)); });
    }
    void running(core::Date start, std::initializer_list<int> sets) {
        run([&] {
            double t = 0;
            for (int set : sets) {
                for (int i = 0; i < set; ++i) workouts->addPushUp(start.addingSeconds(t += 1));
                workouts->finishSet();
            }
        });
    }

    std::unique_ptr<ui::Window> window;
    std::vector<std::string> routes;
    int warmUps = 0;
};
