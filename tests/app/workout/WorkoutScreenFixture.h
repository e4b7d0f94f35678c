/*
 * Sets up a workout-screen test. SetUp builds test services over the store fixture's workouts,
 * reports a camera as present, records analytics, resets device state and haptics, fixes the
 * preferences to taps-only counting with sound and vibration on and no daily goal, registers the
 * workout screens on these services, and shows a window with an empty root controller. Tests call
 * present() to show a PushUpWorkoutViewController over that root and drive it with tap(), near()
 * and advance() on the manual clock. They then read results back from the store through
 * lastStored(), todayTotal() and storedWorkoutCount(). TearDown ends any live screen and closes
 * the window first, then restores the camera, analytics and screen registration before the
 * services are released.
 */
#pragma once

// The workout screen presented full screen over a start screen in a phone window, with recording sounds, the
// companion services replaced by fakes, analytics recorded and a workout store of the test's own on a fresh
// data folder. Everything runs on the manual clock.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../session/WorkoutStoreFixture.h"
#include "RecordingSoundPlayer.h"
#include "RecordingSpeechSynthesizer.h"
#include "ShellFakes.h"
#include "WorkoutServicesForTest.h"
#include "camera/CameraAccess.h"
#include "controls/CircleButton.h"
#include "controls/PushUpButtonView.h"
#include "core/Analytics.h"
#include "dispatch/Clock.h"
#include "media/Recorder.h"
#include "model/Goal.h"
#include "model/Preferences.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Rest.h"
#include "model/Workout.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/Haptics.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"
#include "workout/screens/PushUpWorkoutViewController.h"
#include "workout/screens/SummaryTableViewController.h"

namespace plimset::test {

// 19 names: "beep", "off", "on" and "stronger0" through "stronger15".
inline std::set<std::string> allClips() {
    std::set<std::string> clips{"beep", "off", "on"};
    for (int i = 0; i < 16; ++i) clips.insert("stronger" + std::to_string(i));
    return clips;
}

class WorkoutScreenFixture : public WorkoutStoreFixture {
protected:
    using Type = Preferences::PreferenceType;
    using Screen = workout::PushUpWorkoutViewController;

    void SetUp() override {
        WorkoutStoreFixture::SetUp();
        // Must come before registerWorkoutScreens, whose callback hands out these services.
        services = std::make_unique<WorkoutServicesForTest>(*workouts, fakes);
        // Tests may deny the camera; the process-wide answer comes back in TearDown, whatever failed.
        // The tests' recordings stand in for the camera, whatever this machine has.
        camera::CameraAccess::setCameraPresence([] { return true; });
        // The current status is kept so TearDown can restore it.
        previousCameraAccess_ = camera::CameraAccess::status();
        previousSink_ = core::Analytics::shared().setSink(analytics);
        ui::Device::reset();
        ui::Haptics::clearRecorded();
        // With detection set to "none", push-ups come from taps; tests that need the camera set
        // "faceDetection" themselves.
        preferences().setString("none", Type::pushUpDetectionMethod);
        preferences().setBool(false, Type::duplicatePushUpPrevention);
        preferences().setBool(true, Type::automaticPauseDetection);
        preferences().setBool(true, Type::sound);
        preferences().setInteger(0, Type::soundIndex);
        preferences().setBool(true, Type::vibration);
        preferences().setBool(false, Type::dailyGoalEnabled);
        preferences().setBool(false, Type::customRestTimerEnabled);
        // Clears any workout sync hook a previous test installed.
        workout::PushUpWorkoutViewController::setWorkoutSync({});
        workout::registerWorkoutScreens([this] { return services->services; });
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::make_unique<ui::ViewController>());
        window->makeKeyAndVisible();
        // Lets the window's appearance work finish before a test presents anything.
        dispatch::drain();
    }

    void TearDown() override {
        // The screen pointer is null once the screen is deleted. Otherwise the workout is ended
        // before the window that holds the screen goes.
        if (screen) screen->endWorkout();
        dispatch::drain();
        // Deletions queued by earlier dismissals run while the window still exists.
        ui::flushDeferredDeletes();
        window.reset();
        dispatch::manualClock().advance(10);  // fades and animations run out
        dispatch::drain();
        core::Analytics::shared().setSink(previousSink_);
        ui::Device::reset();
        camera::CameraAccess::setStatus(previousCameraAccess_);
        camera::CameraAccess::setCameraPresence({});
        // The interface file outlives the test: its workout screen no longer reaches this fixture's services.
        workout::registerWorkoutScreens(workout::WorkoutScreenServices::process);
        // Released only after the registration above no longer reaches it.
        services.reset();
        WorkoutStoreFixture::TearDown();
    }

    static Preferences& preferences() { return Preferences::shared(); }
    WorkoutContext& store() { return *workouts; }

    Screen::Dependencies dependencies() {
        Screen::Dependencies made;
        // The sound player and the synthesizer write to the same recorder, so sounds and speech
        // land in one log.
        made.soundPlayer = std::make_unique<media::RecordingSoundPlayer>(recorder, allClips());
        made.synthesizer = std::make_shared<media::RecordingSpeechSynthesizer>(recorder);
        return made;
    }

    // Presents the screen full screen over the start screen, as the countdown does.
    Screen* present(Screen::Dependencies made) {
        auto owned = std::make_unique<Screen>(services->services, std::move(made));
        owned->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
        // Kept in a QPointer, so it reads null once the presented screen is deleted.
        screen = owned.get();
        window->rootViewController()->present(std::move(owned), false);
        dispatch::drain();
        // Discards what the appearance recorded, so assertions see only the sounds that follow.
        recorder->take();
        return screen;
    }
    Screen* present() { return present(dependencies()); }

    // Ends the workout and takes the screens back to the start screen.
    void finish() {
        if (screen) screen->endWorkout();
        dispatch::drain();
        // Dismissing without animation and flushing deletions leaves a bare root, ready for the
        // next present().
        window->rootViewController()->dismiss(false);
        dispatch::drain();
        ui::flushDeferredDeletes();
    }

    void advance(double seconds) { dispatch::manualClock().advance(seconds); }
    void tap() {
        ui::tap(screen->pushUpButtonView);
        dispatch::drain();
    }
    void near() {
        // Near and then away again: one proximity pass.
        ui::Device::setProximityState(true);
        ui::Device::setProximityState(false);
        dispatch::drain();
    }
    QString label(const char* name) const { return ui::text(ui::findControl(screen->view(), name)); }

    // The last stored workout, read on the store's queue.
    struct Stored {
        std::vector<int> sets;
        std::vector<std::pair<std::optional<core::Date>, std::optional<core::Date>>> rests;
        std::optional<int> dailyGoal;
        core::Date start;
        std::vector<std::pair<float, float>> heights;  // lowest, highest
    };
    std::optional<Stored> lastStored() {
        // Drains first so that push-ups and ends queued on the main queue have reached the store.
        dispatch::drain();
        std::optional<Stored> stored;
        store().context().performAndWait([&] {
            // An empty list gives nullopt.
            if (store().workouts().empty()) return;
            const auto& w = store().workouts().back();
            Stored s;
            s.start = w->start();
            std::vector<PushUpSet*> sets(w->sets().begin(), w->sets().end());
            // Sorted by start time, so the sets come out in the order they were made.
            std::sort(sets.begin(), sets.end(), [](PushUpSet* a, PushUpSet* b) {
                return a->start()->secondsSince2001() < b->start()->secondsSince2001();
            });
            for (PushUpSet* set : sets) {
                s.sets.push_back(static_cast<int>(set->pushUps().size()));
                // One pair per push-up, in set order and then in each set's sorted order.
                for (PushUp* p : set->sortedPushUps()) s.heights.emplace_back(p->lowestPoint(), p->highestPoint());
            }
            for (Rest* rest : w->rests()) s.rests.emplace_back(rest->startDate(), rest->endDate());
            if (auto goal = w->goals()) s.dailyGoal = goal->dailyGoal();
            stored = s;
        });
        return stored;
    }
    int todayTotal() {
        dispatch::drain();
        int total = 0;
        store().context().performAndWait(
            [&] { total = store().totalPushUps(core::Date::now(), PeriodComponent::day); });
        return total;
    }
    std::size_t storedWorkoutCount() {
        std::size_t count = 0;
        store().context().performAndWait([&] { count = store().workouts().size(); });
        return count;
    }

    std::unique_ptr<WorkoutServicesForTest> services;
    std::shared_ptr<core::RecordingAnalyticsSink> analytics = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<media::Recorder> recorder = std::make_shared<media::Recorder>();
    std::unique_ptr<ui::Window> window;
    QPointer<Screen> screen;
    // The summary screen the workout screen presented, if any.
    SummaryTableViewController* summary() const {
        if (!screen) return nullptr;
        // The workout screen presents the summary inside a navigation controller. Anything else
        // presented, an alert for example, gives null here.
        auto* navigation = dynamic_cast<ui::NavigationController*>(screen->presentedViewController());
        return navigation ? dynamic_cast<SummaryTableViewController*>(navigation->topViewController()) : nullptr;
    }

private:
    std::shared_ptr<core::AnalyticsSink> previousSink_;
    // Kept as notDetermined until SetUp reads the real status.
    camera::CameraAccess::Status previousCameraAccess_ = camera::CameraAccess::Status::notDetermined;
};

}  // namespace plimset::test
