#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Date.h"
#include "model/PushUpDetectionMethod.h"
#include "support/Debouncer.h"
#include "workout/DetectionMethods.h"
#include "workout/MusicCoordinating.h"
#include "workout/ProximitySensor.h"
#include "workout/ProximitySensorDelegate.h"
#include "workout/PushUpWorkoutStats.h"
#include "workout/SoundManager.h"
#include "workout/SummaryViewModel.h"

class Watch;
class WorkoutContext;
namespace core {
class Analytics;
}

namespace workout {

// The settings the workout's rules read, as plain values; the model asks for them afresh at every step, so a
// change while the screen is shown takes effect at the next push-up, rest or detection step.
struct PushUpWorkoutSettings {
    PushUpDetectionMethod pushUpDetectionMethod = PushUpDetectionMethod::none;
    bool automaticPauseDetection = true;
    SoundSettings sound;
    bool vibration = true;
    bool dailyGoalEnabled = false;
    long long dailyGoal = 0;
};

// What the counter, the total and the set number show after a label refresh.
struct PushUpWorkoutLabels {
    int pushUpsThisSet = 0;  // the counter
    int workoutTotal = 0;    // the total
    int setNumber = 1;       // the set the next push-up belongs to
    bool operator==(const PushUpWorkoutLabels&) const = default;
};

// What the workout screen renders and the parts only it owns (the rest screen, the face detector, the
// summary). Every call comes on the main thread; each may be left empty.
class PushUpWorkoutModelDelegate {
public:
    virtual ~PushUpWorkoutModelDelegate() = default;

    virtual void showLabels(const PushUpWorkoutLabels& /*labels*/) {}
    // The new-set button takes touches (full alpha) or is dimmed and inert.
    virtual void showNewSetEnabled(bool /*enabled*/) {}
    virtual void showTime(const std::string& /*text*/) {}
    virtual void showCalories(int /*calories*/) {}
    // Today's push-ups towards the daily goal, as the counter's ring fills (1: full).
    virtual void showGoalProgress(double /*fraction*/) {}
    virtual void showGoalConfetti() {}
    virtual void successHaptic() {}
    // A counted tap or "near": the counter pops from 0.75 back to full size, or shrinks to 0.75 and stays.
    virtual void animateCount(bool /*staysSmall*/) {}

    // Face tracking: the button's visibility, and the camera access the detector waits for.
    virtual void configureFaceTracking(bool /*showsButton*/, bool /*requestsCameraAccess*/) {}
    virtual void startFaceTracking() {}
    virtual void stopFaceTracking() {}
    virtual void addFaceDetector() {}
    virtual void removeFaceDetector() {}
    virtual void cameraAccessDenied() {}
    virtual void raiseBrightness() {}
    virtual void restoreBrightness() {}

    // The rest screen: counting up for an automatic pause, else down from `length` seconds.
    virtual void showRest(bool /*automatic*/, double /*length*/) {}
    // Takes the rest screen away; `cancelled` when the workout ends during the rest.
    virtual void removeRest(bool /*cancelled*/) {}

    // Hands over to the summary; false when none can be shown.
    virtual bool showSummary(const SummaryViewModel& /*model*/) { return false; }
    virtual void unwindToStart() {}
    // The workout the summary shows could not be written (it stays in the snapshot for the next launch).
    virtual void showWorkoutNotSaved() {}
};

// The live workout's rules without a widget: which triggers count under the detection method
// (`detectionRules`), the duplicate-prevention debounce, the counting path, sets, rests (planned, or automatic
// after 10 seconds without a push-up) and the end, once whatever asks. The screen forwards its events here and
// renders what the delegate hears. Main thread only; the store is read and changed through `WorkoutContext`.
class PushUpWorkoutModel : public std::enable_shared_from_this<PushUpWorkoutModel>,
                           public ProximitySensorDelegate,
                           public PushUpWorkoutStatsDelegate {
public:
    static constexpr double inactivityDelay = 10.0;
    static constexpr double duplicatePreventionDelay = 0.15;

    enum class State { counting, resting, ended };
    enum class Trigger { tap, proximity, face };

    // What the model works with; every member is required.
    struct Services {
        WorkoutContext& workouts;
        core::Analytics& analytics;
        std::shared_ptr<Watch> watch;
        SoundManager& sounds;
        ProximityDevice& proximityDevice;
        std::function<PushUpWorkoutSettings()> settings;
        // Today's progress towards the daily goal; the completion runs later on the main queue.
        std::function<void(std::function<void(int progress, int goal)>)> todayProgress;
        // The summary of the running workout, from the clock's seconds and the calories.
        std::function<SummaryViewModel(double seconds, int calories)> makeSummary;
        // Runs after a workout with push-ups has been handed to the store.
        std::function<void()> workoutSync;
    };

    // `duplicatePushUpPrevention` is read once, when the screen is made.
    PushUpWorkoutModel(Services services, bool duplicatePushUpPrevention);
    ~PushUpWorkoutModel() override;
    PushUpWorkoutModel(const PushUpWorkoutModel&) = delete;
    PushUpWorkoutModel& operator=(const PushUpWorkoutModel&) = delete;

    // Not owned; the owner clears it before it goes.
    void setDelegate(PushUpWorkoutModelDelegate* delegate) { delegate_ = delegate; }

    // The screen's steps: loading (detection, the clock, the watch's start, the labels), appearing, leaving.
    void load();
    void willAppear();
    void didAppear();
    void willDisappear();

    // A push-up reported by a trigger: counts when the detection method lets the trigger count, through the
    // debouncer when duplicate prevention is on. Face reports come with their heights.
    void pushUpTriggered(Trigger trigger, std::optional<float> lowestPoint = std::nullopt,
                         std::optional<float> highestPoint = std::nullopt);
    // The counting step: nothing unless counting.
    void countPushUp(bool animated, std::optional<float> lowestPoint = std::nullopt,
                     std::optional<float> highestPoint = std::nullopt);
    // The camera's answer for face tracking; `onScreen` whether the screen is shown now.
    void cameraAccessAnswered(bool granted, bool onScreen);

    void configureDetection();
    void startDetection();
    void stopDetection();
    void updateLabels(bool afterPushUp = false);
    void updateNewSetButtonState();
    void goalProgressArrived(int progress, int goal, bool afterPushUp);

    // The new-set button: a planned rest after a set with a push-up. False when it does nothing.
    bool newSet();
    void closeSet();
    void showRest(bool automatic);
    // The rest screen's end (any thread): on the main queue, back to counting, and the end when asked.
    void restDidFinish(bool endWorkout);
    void resumeAfterRest();
    // Ends the workout once, whatever asks.
    void endWorkout();
    // Cancels the pending automatic rest.
    void cancelInactivityTimer();

    // ProximitySensorDelegate
    void proximityDidBecomeNear() override;
    // PushUpWorkoutStatsDelegate
    void showTime(const std::string& text) override;
    void showCalories(int calories) override;

    State state() const { return state_; }
    PushUpDetectionMethod detectionMethod() const { return services_.settings().pushUpDetectionMethod; }
    DetectionRules rules() const { return detectionRules(detectionMethod()); }
    bool isDuplicatePushUpPreventionEnabled() const { return isDuplicatePushUpPreventionEnabled_; }
    // Whether the trigger counts under the current detection method.
    bool triggerCounts(Trigger trigger) const;
    int workoutTotal() const;
    int setCount() const;
    PushUpWorkoutStats* stats() const { return stats_.get(); }
    ProximitySensor& proximitySensor() { return proximitySensor_; }
    Debouncer& inactivityDebouncer() { return inactivityDebouncer_; }
    Debouncer& pushUpDebouncer() { return pushUpDebouncer_; }
    const std::optional<SummaryViewModel>& summaryViewModel() const { return summaryViewModel_; }
    // The workout's music: an end without push-ups stops music the app started.
    void setMusic(std::shared_ptr<MusicCoordinating> music) { music_ = std::move(music); }
    const std::shared_ptr<MusicCoordinating>& music() const { return music_; }

private:
    void sendWatchSummary(const SummaryViewModel& model);
    void celebrateGoal();

    Services services_;
    PushUpWorkoutModelDelegate* delegate_ = nullptr;
    PushUpWorkoutModelDelegate none_;
    PushUpWorkoutModelDelegate& out() { return delegate_ != nullptr ? *delegate_ : none_; }

    State state_ = State::counting;
    const bool isDuplicatePushUpPreventionEnabled_;
    std::unique_ptr<PushUpWorkoutStats> stats_;
    ProximitySensor proximitySensor_;
    Debouncer inactivityDebouncer_;
    Debouncer pushUpDebouncer_;
    bool goalCelebrated_ = false;
    std::optional<SummaryViewModel> summaryViewModel_;
    std::shared_ptr<MusicCoordinating> music_;
};

}  // namespace workout
