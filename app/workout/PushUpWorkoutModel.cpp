/*
 * Runs a live push-up workout through the states counting, resting and ended. It is driven by
 * screen lifecycle calls, taps, the proximity sensor, face reports and the rest screen. A trigger
 * passes the detection method's rules and, with prevention on, the push-up debouncer. It then
 * reaches countPushUp, which rearms the automatic rest, plays sound, feeds the stats, tells the
 * watch and refreshes labels and goal progress. Sets and rests are recorded in the shared
 * WorkoutContext inside performAndWait on its store queue. View effects go through out(), which
 * falls back to an inert delegate. endWorkout tears everything down once, then shows a summary or
 * unwinds.
 */
#include "workout/PushUpWorkoutModel.h"

#include <algorithm>
#include <cmath>

#include "core/Analytics.h"
#include "dispatch/Queue.h"
#include "ports/Watch.h"
#include "ports/WatchSummaryInfo.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"

namespace workout {

// services_ is declared before proximitySensor_, so the sensor is built from the already moved-in
// services. Both debouncers fire on the main queue, as the model's main-thread rule needs.
PushUpWorkoutModel::PushUpWorkoutModel(Services services, bool duplicatePushUpPrevention)
    : services_(std::move(services)),
      isDuplicatePushUpPreventionEnabled_(duplicatePushUpPrevention),
      proximitySensor_(services_.proximityDevice),
      inactivityDebouncer_(inactivityDelay, dispatch::Queue::main()),
      pushUpDebouncer_(duplicatePreventionDelay, dispatch::Queue::main()) {}

PushUpWorkoutModel::~PushUpWorkoutModel() {
    // Both delegate pointers are cleared, so neither the sensor nor the stats keeps a pointer to
    // this model once it is destroyed.
    proximitySensor_.setDelegate(nullptr);
    proximitySensor_.stop();
    if (stats_) stats_->setDelegate(nullptr);
}

// ---- The screen's steps

void PushUpWorkoutModel::load() {
    configureDetection();
    // The stats are made once; a repeated load keeps the existing object.
    if (!stats_) stats_ = std::make_unique<PushUpWorkoutStats>(this, services_.workouts);
    services_.watch->send(WatchNetwork::startButtonPressed, "");
    updateLabels();
}

void PushUpWorkoutModel::willAppear() {
    configureDetection();
    startDetection();
    updateNewSetButtonState();
}

void PushUpWorkoutModel::didAppear() {
    if (rules().raisesBrightness && state_ != State::ended) out().raiseBrightness();
}

void PushUpWorkoutModel::willDisappear() { stopDetection(); }

// ---- Detection

bool PushUpWorkoutModel::triggerCounts(Trigger trigger) const {
    const DetectionRules r = rules();
    switch (trigger) {
        case Trigger::tap:
            // A tap counts under every detection method. Proximity and face count only when the
            // current method's rules use them.
            return true;
        case Trigger::proximity:
            return r.usesProximitySensor;
        case Trigger::face:
            return r.usesFaceTracking;
    }
    return false;
}

void PushUpWorkoutModel::configureDetection() {
    const DetectionRules r = rules();
    // Only the delegate is set here; the sensor is started by startDetection.
    if (r.usesProximitySensor) proximitySensor_.setDelegate(this);
    out().configureFaceTracking(r.showsFaceTrackingButton, r.requestsCameraAccess);
}

void PushUpWorkoutModel::cameraAccessAnswered(bool granted, bool onScreen) {
    // An answer arriving after the end is ignored, so no detector is added to a finished screen.
    if (state_ == State::ended) return;
    if (!granted) {
        out().cameraAccessDenied();
        return;
    }
    out().addFaceDetector();
    // During a rest nothing starts here; resumeAfterRest starts detection when counting resumes.
    if (state_ == State::counting && onScreen) startDetection();
}

void PushUpWorkoutModel::startDetection() {
    // Neither a rest nor the end turns detection on.
    if (state_ != State::counting) return;
    const DetectionRules r = rules();
    if (r.usesProximitySensor) proximitySensor_.start();
    if (r.usesFaceTracking) out().startFaceTracking();
}

void PushUpWorkoutModel::stopDetection() {
    const DetectionRules r = rules();
    if (r.usesProximitySensor) proximitySensor_.stop();
    if (r.usesFaceTracking) out().stopFaceTracking();
}

// ---- Triggers

void PushUpWorkoutModel::pushUpTriggered(Trigger trigger, std::optional<float> lowestPoint,
                                         std::optional<float> highestPoint) {
    if (!triggerCounts(trigger)) return;
    // Face reports carry their heights; the counter animates only for taps and "near".
    const bool animated = trigger != Trigger::face;
    // With prevention on, the count waits in the debouncer for duplicatePreventionDelay. showRest
    // and endWorkout cancel a count still waiting.
    if (isDuplicatePushUpPreventionEnabled_) {
        pushUpDebouncer_.call(
            [this, animated, lowestPoint, highestPoint] { countPushUp(animated, lowestPoint, highestPoint); });
    } else {
        countPushUp(animated, lowestPoint, highestPoint);
    }
}

void PushUpWorkoutModel::proximityDidBecomeNear() { pushUpTriggered(Trigger::proximity); }

// ---- Counting

int PushUpWorkoutModel::workoutTotal() const { return services_.workouts.pushUpCountThisWorkout(); }

int PushUpWorkoutModel::setCount() const {
    WorkoutContext& context = services_.workouts;
    int count = 0;
    // Counted on the store's queue and waited for, so the value is current for the caller.
    context.context().performAndWait([&] { count = static_cast<int>(context.pushUpsThisSet().size()); });
    return count;
}

void PushUpWorkoutModel::countPushUp(bool animated, std::optional<float> lowestPoint,
                                     std::optional<float> highestPoint) {
    // A push-up counts only while counting: never during a rest or after the end.
    if (state_ != State::counting || !stats_) return;
    const PushUpWorkoutSettings settings = services_.settings();

    // Each counted push-up hands the automatic rest to the inactivity debouncer again. The closure
    // rechecks the state because a planned rest or the end may have come first.
    if (settings.automaticPauseDetection) {
        inactivityDebouncer_.call([this] {
            if (state_ != State::counting) return;
            closeSet();
            showRest(true);
        });
    }

    if (settings.sound.sound) services_.sounds.pushUpCounted(settings.sound, workoutTotal(), setCount());

    stats_->pushUpCounted(lowestPoint, highestPoint);

    // The current time is floored to whole seconds since 1970. The watch gets an array such as
    // [42, 12, t]: total, calories, time.
    const auto now = static_cast<long long>(std::floor(core::Date::now().secondsSince1970()));
    services_.watch->send(WatchNetwork::pushUpCounted,
                          nlohmann::json::array({workoutTotal(), stats_->calories(), now}));

    // Only a counted push-up can reach the goal: its goal step may celebrate.
    updateLabels(true);

    if (settings.vibration) out().successHaptic();

    // The shrink-or-pop choice follows the rules of the method in the settings just read.
    if (animated) out().animateCount(detectionRules(settings.pushUpDetectionMethod).tapShrinksCounter);
}

void PushUpWorkoutModel::updateLabels(bool afterPushUp) {
    // The set number is at least 1, so a workout with no recorded set yet shows set 1.
    out().showLabels({setCount(), workoutTotal(), std::max(1, services_.workouts.setCountThisWorkout())});
    updateNewSetButtonState();
    // The goal completion holds only a weak pointer, so if the model is gone when the progress
    // arrives, nothing happens.
    std::weak_ptr<PushUpWorkoutModel> weak = weak_from_this();
    services_.todayProgress([weak, afterPushUp](int progress, int goal) {
        if (auto self = weak.lock()) self->goalProgressArrived(progress, goal, afterPushUp);
    });
}

void PushUpWorkoutModel::updateNewSetButtonState() {
    out().showNewSetEnabled(state_ == State::counting && setCount() > 0);
}

void PushUpWorkoutModel::goalProgressArrived(int progress, int goal, bool afterPushUp) {
    const PushUpWorkoutSettings settings = services_.settings();
    // Celebrated when a counted push-up brings today's total to an enabled goal, never on a refresh alone.
    if (afterPushUp && settings.dailyGoalEnabled && settings.dailyGoal >= 1 && goal == settings.dailyGoal &&
        progress == goal) {
        celebrateGoal();
    }
    // A goal of 0 shows no ring, avoiding a division by zero. Progress past the goal gives more
    // than 1, e.g. 120/100 = 1.2.
    if (goal > 0) out().showGoalProgress(static_cast<double>(progress) / goal);
}

void PushUpWorkoutModel::celebrateGoal() {
    // At most once per workout screen.
    if (goalCelebrated_) return;
    goalCelebrated_ = true;
    if (services_.settings().vibration) out().successHaptic();
    out().showGoalConfetti();
}

void PushUpWorkoutModel::cancelInactivityTimer() {
    // Does nothing when no automatic rest is waiting.
    if (const auto& item = inactivityDebouncer_.workItem()) item->cancel();
}

// ---- Stats

void PushUpWorkoutModel::showTime(const std::string& text) { out().showTime(text); }

void PushUpWorkoutModel::showCalories(int calories) { out().showCalories(calories); }

// ---- Sets and rests

bool PushUpWorkoutModel::newSet() {
    // Refused while resting, after the end or with an empty set: the same condition that enables
    // the button.
    if (state_ != State::counting || setCount() == 0) return false;
    // The waiting automatic rest is cancelled, so it cannot close a second set during this planned
    // rest.
    cancelInactivityTimer();
    // The rest's length comes from the set just finished: the rest starts before the set is closed.
    showRest(false);
    closeSet();
    return true;
}

void PushUpWorkoutModel::closeSet() {
    WorkoutContext& context = services_.workouts;
    context.context().performAndWait([&] { context.finishSet(); });
    // The shown set number is the finished sets plus one: the set the next push-up joins.
    out().showLabels({setCount(), workoutTotal(), context.setCountThisWorkout() + 1});
    updateNewSetButtonState();
}

void PushUpWorkoutModel::showRest(bool automatic) {
    if (state_ != State::counting) return;
    // The state changes first, so any count arriving from here on stops at countPushUp's state
    // check.
    state_ = State::resting;
    // A push-up still waiting in the debouncer belongs to no set now.
    if (const auto& item = pushUpDebouncer_.workItem()) item->cancel();
    services_.sounds.restStarted(services_.settings().sound);
    stopDetection();
    if (stats_) stats_->invalidateTimer();
    WorkoutContext& context = services_.workouts;
    const core::Date now = core::Date::now();
    // The rest's start is stored synchronously, before the rest screen's length is derived from
    // the set just finished.
    context.context().performAndWait([&] { context.startRest(now); });
    out().showRest(automatic, plannedRestLength(PushUpWorkoutStats::currentSetDuration(context)));
    updateNewSetButtonState();
}

void PushUpWorkoutModel::restDidFinish(bool endWorkoutToo) {
    std::weak_ptr<PushUpWorkoutModel> weak = weak_from_this();
    // The rest screen may call from any thread. The work moves to the main queue and is dropped if
    // the model is gone or no longer resting, e.g. already ended.
    dispatch::Queue::main()->async([weak, endWorkoutToo] {
        auto self = weak.lock();
        if (!self || self->state_ != State::resting) return;
        self->resumeAfterRest();
        // Resuming first sets counting and ends the rest, so endWorkout then sees no rest and does
        // not remove the rest screen as cancelled.
        if (endWorkoutToo) self->endWorkout();
    });
}

void PushUpWorkoutModel::resumeAfterRest() {
    // A second call is ignored, so the rest ends once.
    if (state_ != State::resting) return;
    state_ = State::counting;
    const PushUpWorkoutSettings settings = services_.settings();
    services_.sounds.restEnded(settings.sound);
    if (settings.vibration) out().successHaptic();
    out().removeRest(false);
    startDetection();
    WorkoutContext& context = services_.workouts;
    context.context().performAndWait([&] { context.endRest(); });
    if (stats_) stats_->startTimer();
    updateNewSetButtonState();
}

// ---- The end

void PushUpWorkoutModel::endWorkout() {
    // Once, whatever asks: the button, the watch, the rest's limit, the end during a rest.
    if (state_ == State::ended) return;
    // The earlier state is kept before ended is set; the rest cleanup below depends on it.
    const bool wasResting = state_ == State::resting;
    state_ = State::ended;
    // Both waiting debounced actions are cancelled; their closures would also stop at the state
    // check.
    if (const auto& item = pushUpDebouncer_.workItem()) item->cancel();
    cancelInactivityTimer();

    WorkoutContext& context = services_.workouts;
    if (wasResting) {
        // The rest ends with the workout.
        out().removeRest(true);
        context.context().performAndWait([&] { context.endRest(); });
    }

    // Read once, this total decides both the analytics value and the choice between a summary and
    // a plain unwind.
    const int total = workoutTotal();
    stopDetection();
    out().removeFaceDetector();
    updateNewSetButtonState();

    // Without stats, which only load creates, seconds and calories are reported as 0.
    const double seconds = stats_ ? stats_->seconds() : 0.0;
    const int calories = stats_ ? stats_->calories() : 0;
    services_.analytics.logEvent(
        "finishedWorkout", {{"push_ups", total}, {"sets", context.setCountThisWorkout()}, {"timeInterval", seconds}});

    if (stats_) stats_->invalidateTimer();
    const core::Date now = core::Date::now();
    if (total > 0) {
        // Built while the workout still runs; the best workout is looked up before the end is stored.
        summaryViewModel_ = services_.makeSummary(seconds, calories);
        sendWatchSummary(*summaryViewModel_);
        const bool shown = out().showSummary(*summaryViewModel_);
        // The store removes the snapshot once the workout is written; a failed save keeps it for the next launch
        // and the summary says so.
        std::weak_ptr<PushUpWorkoutModel> self = weak_from_this();
        // Only a failed save reaches the screen: its notice is posted to the main queue and
        // skipped if the model is gone.
        context.endWorkout(now, [self](bool saved) {
            if (saved) return;
            dispatch::Queue::main()->async(self, [self] {
                if (auto model = self.lock()) model->out().showWorkoutNotSaved();
            });
        });
        if (services_.workoutSync) services_.workoutSync();
        // When no summary can be shown, the screen unwinds; the store end has already been
        // requested.
        if (!shown) out().unwindToStart();
    } else {
        // Without push-ups the store ends the workout with no completion, and no summary, watch
        // summary or sync follows.
        context.endWorkout(now);
        // Music the app itself started stops; music another program played goes on.
        if (music_ && !music_->wasOtherAudioPlayingOnStart() && music_->isCurrentServiceAuthorized()) {
            music_->stopCurrentService();
        }
        out().unwindToStart();
    }
    // Brightness is restored on both paths.
    out().restoreBrightness();
}

void PushUpWorkoutModel::sendWatchSummary(const SummaryViewModel& model) {
    std::shared_ptr<Watch> watch = services_.watch;
    // The best count arrives asynchronously. The watch gets the greater of it and this workout's
    // count, e.g. 40 against a stored best of 35 sends 40.
    services_.workouts.fetchBestWorkoutPushUps([model, watch](int best) {
        // `model` and `watch` are captured by value, so the message can still be sent after the
        // model is gone.
        dispatch::Queue::main()->async([model, watch, best] {
            WatchSummaryInfo info;
            info.workoutNumber = model.workoutNumber;
            info.pushUps = model.pushUpCount;
            info.calories = model.calorieCount;
            info.bestPushUps = std::max(model.pushUpCount, best);
            info.startDate = model.startDate;
            info.setCount = model.setCount;
            watch->send(WatchNetwork::workoutEnd, info.encode());
        });
    });
}

}  // namespace workout
