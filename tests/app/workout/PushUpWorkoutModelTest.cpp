// The workout's rules without a window: which triggers count under each detection method, the counting path in
// order, duplicate prevention, sets and rests (planned, automatic, the one-hour limit), the goal step and the
// end of the workout, once whatever asks.
#include <gmock/gmock.h>

#include "../session/WorkoutStoreFixture.h"
#include "FakeProximityDevice.h"
#include "RecordingSpeechSynthesizer.h"
#include "core/Analytics.h"
#include "dispatch/Clock.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Rest.h"
#include "model/Workout.h"
#include "ports/Watch.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "store/Context.h"
#include "workout/PushUpWorkoutModel.h"

using namespace workout;
using Lines = std::vector<std::string>;
using Trigger = PushUpWorkoutModel::Trigger;
using State = PushUpWorkoutModel::State;

namespace {

// Plays every clip; each cue goes into the shared log, after what `beforeCue` adds.
class LoggingSoundPlayer final : public media::SoundPlayer {
public:
    // `beforeCue` runs before the cue's own line is logged, which lets the fixture record the
    // inactivity timer's state at the moment the cue plays.
    LoggingSoundPlayer(Lines& log, std::function<void()> beforeCue) : log_(log), beforeCue_(std::move(beforeCue)) {}
    // Every name has a clip here, so no cue is skipped for want of one.
    bool hasClip(const std::string&) const override { return true; }
    // The hook runs first, so any line it logs comes just before "cue <name>"; playing always
    // succeeds.
    core::Result<void> play(const std::string& name) override {
        if (beforeCue_) beforeCue_();
        log_.push_back("cue " + name);
        return {};
    }
    void stop() override {}
    void setVolume(float) override {}
    float volume() const override { return 1; }

private:
    Lines& log_;
    std::function<void()> beforeCue_;
};

// Turns each message the model sends to the watch into one log line; only the pushUpCounted and
// workoutEnd payloads are read.
class LoggingWatch final : public Watch {
public:
    explicit LoggingWatch(Lines& log) : log_(log) {}
    void send(WatchNetwork kind, nlohmann::json payload) override {
        if (kind == WatchNetwork::pushUpCounted) {
            // total and calories; the time stamp is checked on the screen
            log_.push_back("watch count " + std::to_string(payload[0].get<int>()) + " " +
                           std::to_string(payload[1].get<int>()));
        } else if (kind == WatchNetwork::workoutEnd) {
            // The workoutEnd payload is a JSON string that is parsed again, and only its pushUps
            // field is logged, e.g. "watch summary 2" after two push-ups.
            log_.push_back("watch summary " +
                           std::to_string(nlohmann::json::parse(payload.get<std::string>())["pushUps"].get<int>()));
        } else {
            // Every other message kind lands here and logs "watch start".
            log_.push_back("watch start");
        }
    }
    void updateApplicationContext(int, core::Date) override {}

private:
    Lines& log_;
};

// What the screen would render, as lines of one log.
class LoggingScreen final : public PushUpWorkoutModelDelegate {
public:
    explicit LoggingScreen(Lines& log) : log_(log) {}
    // One line per refresh: push-ups in this set, workout total and set number, e.g. "labels 1 1
    // set 1" after the first push-up.
    void showLabels(const PushUpWorkoutLabels& l) override {
        log_.push_back("labels " + std::to_string(l.pushUpsThisSet) + " " + std::to_string(l.workoutTotal) + " set " +
                       std::to_string(l.setNumber));
    }
    void showNewSetEnabled(bool enabled) override { log_.push_back(enabled ? "new set on" : "new set off"); }
    // The time text is kept only in `time`, outside the log, so clock updates never appear in the
    // expected line lists.
    void showTime(const std::string& text) override { time = text; }
    // std::to_string gives six decimals and the line keeps the first four characters: 0.5 gives
    // "0.500000" and so "ring 0.50", 1.0 gives "ring 1.00".
    void showGoalProgress(double fraction) override { log_.push_back("ring " + std::to_string(fraction).substr(0, 4)); }
    void showGoalConfetti() override { log_.push_back("confetti"); }
    void successHaptic() override { log_.push_back("haptic"); }
    // Face-detection taps are expected to log "shrink", other methods "pop".
    void animateCount(bool staysSmall) override { log_.push_back(staysSmall ? "shrink" : "pop"); }
    void configureFaceTracking(bool button, bool camera) override {
        // The camera part is appended only when the camera is asked for, e.g. "face button shown,
        // camera asked" or "face button hidden".
        log_.push_back(std::string("face button ") + (button ? "shown" : "hidden") + (camera ? ", camera asked" : ""));
    }
    void startFaceTracking() override { log_.push_back("face start"); }
    void stopFaceTracking() override { log_.push_back("face stop"); }
    void addFaceDetector() override { log_.push_back("face added"); }
    void removeFaceDetector() override { log_.push_back("face removed"); }
    void cameraAccessDenied() override { log_.push_back("camera denied"); }
    void raiseBrightness() override { log_.push_back("brightness up"); }
    void restoreBrightness() override { log_.push_back("brightness back"); }
    void showRest(bool automatic, double length) override {
        // Automatic rests log no length; planned ones log it cut to whole seconds by the cast,
        // e.g. "rest planned 95".
        log_.push_back(automatic ? "rest automatic" : "rest planned " + std::to_string(static_cast<int>(length)));
    }
    void removeRest(bool cancelled) override { log_.push_back(cancelled ? "rest cancelled" : "rest removed"); }
    // The answer comes from `summaryShown`; when it is false the end-of-workout table expects
    // "back to start" after the summary line.
    bool showSummary(const SummaryViewModel& model) override {
        log_.push_back("summary " + std::to_string(model.pushUpCount));
        return summaryShown;
    }
    void unwindToStart() override { log_.push_back("back to start"); }

    // Public so a table case can set it before `make` builds the model.
    bool summaryShown = true;
    std::string time;

private:
    Lines& log_;
};

class PushUpWorkoutModelTest : public WorkoutStoreFixture {
protected:
    // The recording analytics sink replaces the shared one, and the previous sink is kept so
    // TearDown can put it back. Sound is on with index 0, the numbered clips logged as "cue
    // stronger<n>", and vibration is on unless a case changes them.
    void SetUp() override {
        WorkoutStoreFixture::SetUp();
        previousSink_ = core::Analytics::shared().setSink(analytics);
        settings.sound = {true, 0};
        settings.vibration = true;
    }
    void TearDown() override {
        // The model is released while the recording sink is still installed; only then is the
        // previous sink restored.
        model.reset();
        core::Analytics::shared().setSink(previousSink_);
        WorkoutStoreFixture::TearDown();
    }

    // A model as the screen makes it, loaded and shown. The log starts empty; `loading` gets what the loading
    // and appearing steps logged.
    PushUpWorkoutModel& make(bool duplicatePrevention = false, Lines* loading = nullptr) {
        // A fresh SoundManager is built for each model. When `logInactivity` is set, its hook
        // reads the model's inactivity debouncer before each cue and logs "inactivity armed" only
        // if the work item exists, is not cancelled and has not run.
        sounds = std::make_unique<SoundManager>(
            std::make_unique<LoggingSoundPlayer>(log,
                                                 [this] {
                                                     if (logInactivity) {
                                                         const auto& item = model->inactivityDebouncer().workItem();
                                                         log.push_back(item && !item->isCancelled() && !item->hasRun()
                                                                           ? "inactivity armed"
                                                                           : "inactivity idle");
                                                     }
                                                 }),
            std::make_shared<media::RecordingSpeechSynthesizer>(speech));
        // The services in order: the store, analytics, a logging watch, the sounds, the fake
        // proximity device, a settings getter, the goal query, the summary factory and a sync hook
        // that logs "sync". The settings lambda returns the fixture's settings as they are at each
        // call, so a case can change vibration or automatic pauses between triggers.
        PushUpWorkoutModel::Services services{*workouts,
                                              core::Analytics::shared(),
                                              std::make_shared<LoggingWatch>(log),
                                              *sounds,
                                              device,
                                              [this] { return settings; },
                                              [this](std::function<void(int, int)> completion) {
                                                  // The query never answers by itself; each completion
                                                  // waits in `goalAnswers` until `answerGoal` runs it.
                                                  log.push_back("goal asked");
                                                  goalAnswers.push_back(std::move(completion));
                                              },
                                              [this](double seconds, int calories) {
                                                  return SummaryViewModel::make(seconds, calories, *workouts,
                                                                                Preferences::shared());
                                              },
                                              [this] { log.push_back("sync"); }};
        // The flag turns duplicate prevention on for the whole life of this model.
        model = std::make_shared<PushUpWorkoutModel>(std::move(services), duplicatePrevention);
        model->setDelegate(&screen);
        // Load, will-appear and did-appear run in the order a screen calls them, and the drain
        // runs queued main-queue work, so every loading effect is in the log before it is copied.
        model->load();
        model->willAppear();
        model->didAppear();
        dispatch::drain();
        if (loading != nullptr) *loading = log;
        log.clear();
        // A goal query asked while loading is dropped here, so a later `answerGoal` answers only
        // queries asked by the case itself.
        goalAnswers.clear();
        return *model;
    }

    // Ends the model's workout and forgets it and the stored workouts, for the next case of a table.
    void finishAndForget() {
        // Ending first means the next case starts without a current workout; the stored workouts
        // are then deleted inside the store's context, and the inactivity logging goes back off.
        if (model) model->endWorkout();
        dispatch::drain();
        model.reset();
        sounds.reset();
        run([&] { workouts->deleteAllWorkouts(); });
        log.clear();
        goalAnswers.clear();
        logInactivity = false;
    }

    // Answers the goal queries asked so far with today's progress.
    void answerGoal(int progress, int goal) {
        // The answers are moved out before any runs, so a completion that queues a new query adds
        // to a fresh list instead of the one being walked.
        auto answers = std::move(goalAnswers);
        goalAnswers.clear();
        for (auto& answer : answers) answer(progress, goal);
    }
    Lines take() {
        // The moved-from log is cleared so it is certainly empty afterwards.
        Lines taken = std::move(log);
        log.clear();
        return taken;
    }
    int storedSets() {
        int count = 0;
        // The store is read inside `run`, in its own context.
        run([&] { count = static_cast<int>(workouts->setsThisWorkout().size()); });
        return count;
    }
    // Advancing the manual clock is what fires the model's scheduled work, such as the inactivity
    // timer and the duplicate-prevention delay.
    void advance(double seconds) { dispatch::manualClock().advance(seconds); }

    Lines log;
    // Off by default; only the counting-path test turns it on, after `make`, so no inactivity line
    // is logged while loading.
    bool logInactivity = false;
    PushUpWorkoutSettings settings;
    FakeProximityDevice device;
    std::shared_ptr<media::Recorder> speech = std::make_shared<media::Recorder>();
    std::unique_ptr<SoundManager> sounds;
    LoggingScreen screen{log};
    std::vector<std::function<void(int, int)>> goalAnswers;
    std::shared_ptr<core::RecordingAnalyticsSink> analytics = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<PushUpWorkoutModel> model;

private:
    std::shared_ptr<core::AnalyticsSink> previousSink_;
};

}  // namespace

// Taps always count; "near" only with the proximity sensor, face reports only with face tracking. What each
// method starts and shows, and how a counted tap moves the counter, come from the same table.
TEST_F(PushUpWorkoutModelTest, TheDetectionMethodTableDecidesWhichTriggersCountAndWhatRuns) {
    // One row per detection method: the triggers that count, whether the proximity sensor is
    // monitored, the face and brightness lines of loading, and which counter animation a counted
    // tap gives.
    struct Case {
        PushUpDetectionMethod method;
        std::vector<Trigger> counting;
        bool monitoring;
        Lines loading;  // load, will appear, did appear
        const char* tapAnimation;
    };
    const Case cases[] = {
        {PushUpDetectionMethod::none, {Trigger::tap}, false, {"face button hidden", "face button hidden"}, "pop"},
        {PushUpDetectionMethod::proximitySensor,
         {Trigger::tap, Trigger::proximity},
         true,
         {"face button hidden", "face button hidden"},
         "pop"},
        {PushUpDetectionMethod::faceDetection,
         {Trigger::tap, Trigger::face},
         false,
         {"face button shown, camera asked", "face button shown, camera asked", "face start", "brightness up"},
         "shrink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method.rawValue()));
        settings.pushUpDetectionMethod = c.method;
        settings.sound.sound = false;
        settings.vibration = false;
        Lines loading;
        PushUpWorkoutModel& m = make(false, &loading);
        Lines loadingSteps;
        // Only the face and brightness lines are compared, so other loading lines may change
        // freely; face detection expects the button line twice, then tracking started and
        // brightness raised.
        for (const std::string& line : loading) {
            if (line.starts_with("face") || line.starts_with("brightness")) loadingSteps.push_back(line);
        }
        EXPECT_EQ(loadingSteps, c.loading);
        EXPECT_EQ(device.isProximityMonitoringEnabled(), c.monitoring);

        // Each trigger is tried under every method. Proximity goes through the fake device, a
        // cover then an uncover, so the sensor's own path is the one under test.
        for (Trigger t : {Trigger::tap, Trigger::proximity, Trigger::face}) {
            const bool counts = std::find(c.counting.begin(), c.counting.end(), t) != c.counting.end();
            EXPECT_EQ(m.triggerCounts(t), counts);
            const int before = m.workoutTotal();
            if (t == Trigger::proximity) {
                device.cover();
                device.uncover();
            } else {
                m.pushUpTriggered(t, 20.0f, 40.0f);
            }
            // Under "none", for example, the tap takes the total from 0 to 1, while proximity and
            // face leave it at 1.
            EXPECT_EQ(m.workoutTotal(), before + (counts ? 1 : 0)) << static_cast<int>(t);
            const Lines effects = take();
            const bool animated = std::find(effects.begin(), effects.end(), c.tapAnimation) != effects.end();
            // Counted taps and sensor reports animate; counted face reports do not.
            EXPECT_EQ(animated, counts && t != Trigger::face) << "face reports never animate the counter";
        }
        // This is the case's own end; the one in `finishAndForget` comes after it and is expected
        // to change nothing.
        m.endWorkout();
        EXPECT_FALSE(device.isProximityMonitoringEnabled()) << "the end stops the sensor";
        finishAndForget();
    }
}

// One counted push-up, in order: the inactivity timer re-armed, the cue (from the counts before it), the
// push-up stored (the watch's total includes it), the labels, the new-set button, the goal query, the haptic,
// the counter's pop; then the goal step when today's progress arrives.
TEST_F(PushUpWorkoutModelTest, TheCountingPathRunsInOrder) {
    settings.dailyGoalEnabled = true;
    // A goal of 2 lets the second push-up reach it exactly.
    settings.dailyGoal = 2;
    PushUpWorkoutModel& m = make();
    // Set after `make`, so the inactivity line appears for the push-up below and not for loading.
    logInactivity = true;
    m.pushUpTriggered(Trigger::tap);
    // "cue stronger0" is chosen from the total before this push-up, while "watch count 1 0"
    // already includes it: total 1, calories 0.
    EXPECT_EQ(take(), (Lines{"inactivity armed", "cue stronger0", "watch count 1 0", "labels 1 1 set 1", "new set on",
                             "goal asked", "haptic", "pop"}));
    // One of two gives the ring 0.50 and no confetti.
    answerGoal(1, 2);
    EXPECT_EQ(take(), Lines{"ring 0.50"});

    // The second push-up reaches the goal: the confetti with its haptic, once.
    settings.vibration = false;
    m.pushUpTriggered(Trigger::tap);
    answerGoal(2, 2);
    EXPECT_EQ(take(), (Lines{"inactivity armed", "cue stronger1", "watch count 2 0", "labels 2 2 set 1", "new set on",
                             "goal asked", "pop", "confetti", "ring 1.00"}));
    settings.vibration = true;
    m.pushUpTriggered(Trigger::tap);
    answerGoal(2, 2);  // the same answer again: the confetti shows once per screen
    const Lines third = take();
    EXPECT_EQ(std::count(third.begin(), third.end(), "confetti"), 0);

    // A label refresh alone (loading) never celebrates.
    m.updateLabels();
    answerGoal(2, 2);
    // A label refresh still asks for the goal and redraws the ring, but logs no cue, watch count
    // or haptic.
    EXPECT_EQ(take(), (Lines{"labels 3 3 set 1", "new set on", "goal asked", "ring 1.00"}));
}

TEST_F(PushUpWorkoutModelTest, TheGoalStepCelebratesOnlyAnEnabledGoalReachedExactly) {
    struct Case {
        bool enabled;
        long long dailyGoal;
        int progress;
        int goal;
        bool confetti;
    };
    // Confetti only for an enabled goal whose answer matches the settings goal and is reached
    // exactly: 5/5 celebrates, while 6/5, 4/5, a disabled goal, a settings goal of 0, and an
    // answer for goal 3 while the settings say 5 do not.
    const Case cases[] = {
        {true, 5, 5, 5, true},   {true, 5, 6, 5, false}, {true, 5, 4, 5, false},
        {false, 5, 5, 5, false}, {true, 0, 1, 1, false}, {true, 5, 3, 3, false},  // an answer for an older goal
    };
    for (const Case& c : cases) {
        settings.dailyGoalEnabled = c.enabled;
        settings.dailyGoal = c.dailyGoal;
        PushUpWorkoutModel& m = make();
        m.goalProgressArrived(c.progress, c.goal, true);
        const Lines effects = take();
        EXPECT_EQ(std::count(effects.begin(), effects.end(), "confetti"), c.confetti ? 1 : 0)
            << c.enabled << " " << c.dailyGoal << " " << c.progress << "/" << c.goal;
        finishAndForget();
    }
}

TEST_F(PushUpWorkoutModelTest, DuplicatePreventionCountsABurstOnceWithItsLastHeights) {
    settings.pushUpDetectionMethod = PushUpDetectionMethod::faceDetection;
    PushUpWorkoutModel& m = make(true);
    // Three triggers at 0, 0.1 and 0.2 seconds form one burst. Nothing counts at 0.34 seconds and
    // one push-up counts at 0.35, which is 0.15 seconds after the last trigger.
    m.pushUpTriggered(Trigger::face, 10.0f, 30.0f);
    advance(0.1);
    m.pushUpTriggered(Trigger::tap);
    advance(0.1);
    m.pushUpTriggered(Trigger::face, 20.0f, 40.0f);
    advance(0.14);
    EXPECT_EQ(m.workoutTotal(), 0);
    advance(0.01);
    EXPECT_EQ(m.workoutTotal(), 1);
    run([&] {
        ASSERT_EQ(workouts->pushUpsThisSet().size(), 1u);
        // The stored heights are the last face report's 20 and 40, not the first one's 10 and 30.
        EXPECT_FLOAT_EQ(workouts->pushUpsThisSet()[0]->lowestPoint(), 20.0f);
        EXPECT_FLOAT_EQ(workouts->pushUpsThisSet()[0]->highestPoint(), 40.0f);
    });
    const Lines effects = take();
    // The burst's last trigger decides the animation; a face report never animates, so no "shrink"
    // appears although a tap was part of the burst.
    EXPECT_EQ(std::count(effects.begin(), effects.end(), "shrink"), 0) << "the last of the burst was a face report";

    // A push-up still pending when a rest begins belongs to no set.
    m.pushUpTriggered(Trigger::tap);
    // The new set is accepted because the set already holds the counted push-up; the pending tap
    // is then dropped, and the total stays 1 after a full second.
    EXPECT_TRUE(m.newSet());
    advance(1);
    EXPECT_EQ(m.workoutTotal(), 1);
    EXPECT_EQ(m.state(), State::resting);
}

TEST_F(PushUpWorkoutModelTest, APlannedRestClosesTheSetAndResumesCounting) {
    settings.pushUpDetectionMethod = PushUpDetectionMethod::proximitySensor;
    // With automatic pauses off, the 95 quiet seconds below start no rest of their own.
    settings.automaticPauseDetection = false;
    PushUpWorkoutModel& m = make();
    // A set with no push-up cannot be closed: newSet returns false and the state stays counting.
    EXPECT_FALSE(m.newSet()) << "no push-up in the set: the button does nothing";
    EXPECT_EQ(m.state(), State::counting);
    m.pushUpTriggered(Trigger::tap);
    advance(95);
    m.pushUpTriggered(Trigger::tap);
    take();

    EXPECT_TRUE(m.newSet());
    EXPECT_EQ(m.state(), State::resting);
    // The off cue, then the rest, the disabled button, the labels reset to 0 of 2 in set 2, and
    // the button once more.
    EXPECT_EQ(take(), (Lines{"cue off", "rest planned 95", "new set off", "labels 0 2 set 2", "new set off"}));
    EXPECT_FALSE(device.isProximityMonitoringEnabled()) << "no detection during a rest";
    EXPECT_FALSE(m.stats()->isTimerRunning()) << "the clock pauses";
    m.pushUpTriggered(Trigger::tap);
    EXPECT_EQ(m.workoutTotal(), 2) << "nothing counts during a rest";

    // false here is an ordinary end of the rest, not the one-hour limit that ends the workout.
    m.restDidFinish(false);
    EXPECT_EQ(m.state(), State::resting) << "the rest's end comes on the main queue";
    dispatch::drain();
    EXPECT_EQ(m.state(), State::counting);
    // The on cue and a haptic come before the rest view is removed.
    EXPECT_EQ(take(), (Lines{"cue on", "haptic", "rest removed", "new set off"}));
    EXPECT_TRUE(device.isProximityMonitoringEnabled());
    EXPECT_TRUE(m.stats()->isTimerRunning());
    m.pushUpTriggered(Trigger::tap);
    // Ending the rest stores no set; the next push-up creates the second one.
    EXPECT_EQ(storedSets(), 2) << "the next push-up opens a new set";
    run([&] {
        ASSERT_EQ(workouts->restsThisWorkout().size(), 1u);
        // The planned rest is stored with its end date once it finishes.
        EXPECT_TRUE(workouts->restsThisWorkout()[0]->endDate());
    });

    // The new-set button cancels the pending automatic pause: none comes after the planned rest.
    settings.automaticPauseDetection = true;
    m.pushUpTriggered(Trigger::tap);
    EXPECT_TRUE(m.newSet());
    m.restDidFinish(false);
    dispatch::drain();
    // 10.5 seconds is past the ten quiet seconds, so a timer still armed from before the rest
    // would have started an automatic pause by now.
    advance(10.5);
    EXPECT_EQ(m.state(), State::counting);
}

TEST_F(PushUpWorkoutModelTest, TenQuietSecondsStartAnAutomaticPauseUnlessItIsTurnedOff) {
    for (bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        settings.automaticPauseDetection = automatic;
        PushUpWorkoutModel& m = make();
        // The wall time before the first push-up, against which the rest's start date is checked.
        const double started = dispatch::Clock::current().wallTime();
        m.pushUpTriggered(Trigger::tap);
        advance(5);
        m.pushUpTriggered(Trigger::tap);  // re-arms the timer
        take();
        // 9.9 seconds after the second push-up the workout is still counting; the next 0.1
        // seconds, ten in all, starts the pause.
        advance(9.9);
        EXPECT_EQ(m.state(), State::counting);
        advance(0.1);
        if (!automatic) {
            // Ten more minutes with the setting off still start no rest and log nothing.
            advance(600);
            EXPECT_EQ(m.state(), State::counting) << "no automatic rest, however long the pause";
            EXPECT_TRUE(take().empty());
            finishAndForget();
            continue;
        }
        EXPECT_EQ(m.state(), State::resting);
        EXPECT_EQ(take(), (Lines{"labels 0 2 set 2", "new set off", "cue off", "rest automatic", "new set off"}))
            << "the set closes, then the pause begins";
        run([&] {
            ASSERT_EQ(workouts->restsThisWorkout().size(), 1u);
            // First push-up at `started`, second at +5 seconds, pause 10 seconds later: the rest
            // starts at `started` + 15.
            EXPECT_DOUBLE_EQ(workouts->restsThisWorkout()[0]->startDate()->secondsSince1970(), started + 15.0);
        });
        finishAndForget();
    }
}

// The rest screen ends an automatic pause after an hour with the workout: back to counting, then the end.
TEST_F(PushUpWorkoutModelTest, TheOneHourLimitEndsTheWorkoutThroughTheRest) {
    PushUpWorkoutModel& m = make();
    m.pushUpTriggered(Trigger::tap);
    // With the default settings, ten quiet seconds after one push-up start an automatic pause.
    advance(10);
    ASSERT_EQ(m.state(), State::resting);
    take();
    // true is the rest screen's one-hour limit, which ends the workout after the drain instead of
    // returning to counting.
    m.restDidFinish(true);
    dispatch::drain();
    EXPECT_EQ(m.state(), State::ended);
    const Lines effects = take();
    EXPECT_THAT(effects, ::testing::IsSupersetOf({"rest removed", "summary 1", "brightness back"}));
    // The rest view goes away before the summary appears.
    EXPECT_LT(std::find(effects.begin(), effects.end(), "rest removed") - effects.begin(),
              std::find(effects.begin(), effects.end(), "summary 1") - effects.begin());
    EXPECT_EQ(analytics->events("finishedWorkout").size(), 1u);
}

TEST_F(PushUpWorkoutModelTest, TheWorkoutEndsOnceWithOrWithoutPushUpsAndDuringARest) {
    struct Case {
        const char* name;
        int pushUps;
        bool rest;
        bool summaryShown;
        Lines effects;
        int sets;
    };
    // No push-ups return to the start screen without a summary or sync; push-ups show the summary
    // and sync, and a refused summary also returns to start; during a rest, the rest is cancelled
    // before anything else.
    const Case cases[] = {
        {"without push-ups", 0, false, true, {"face removed", "new set off", "back to start", "brightness back"}, 0},
        {"with push-ups", 2, false, true, {"face removed", "new set off", "summary 2", "sync", "brightness back"}, 1},
        {"with push-ups, no summary to show",
         2,
         false,
         false,
         {"face removed", "new set off", "summary 2", "sync", "back to start", "brightness back"},
         1},
        {"during a rest",
         2,
         true,
         true,
         {"rest cancelled", "face removed", "new set off", "summary 2", "sync", "brightness back"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        analytics->clear();
        screen.summaryShown = c.summaryShown;
        PushUpWorkoutModel& m = make();
        for (int i = 0; i < c.pushUps; ++i) m.pushUpTriggered(Trigger::tap);
        // With two push-ups in the set, this starts a planned rest.
        if (c.rest) m.newSet();
        take();
        m.endWorkout();
        EXPECT_EQ(take(), c.effects);
        // Whatever asks again changes nothing: the button, the rest's end, a trigger.
        m.endWorkout();
        m.restDidFinish(true);
        m.pushUpTriggered(Trigger::tap);
        dispatch::drain();
        const Lines after = take();
        // The only line a repeated request may add is the watch summary.
        EXPECT_TRUE(after.empty() || after == Lines{"watch summary 2"}) << after.size();
        EXPECT_EQ(m.state(), State::ended);

        const auto finished = analytics->events("finishedWorkout");
        ASSERT_EQ(finished.size(), 1u);
        // The single finishedWorkout event carries the push-ups and sets, e.g. 2 and 1, or 0 and 0
        // when nothing was counted.
        EXPECT_EQ(finished[0].parameters["push_ups"], c.pushUps);
        EXPECT_EQ(finished[0].parameters["sets"], c.sets);
        // A summary exists only for a workout with push-ups.
        EXPECT_EQ(m.summaryViewModel().has_value(), c.pushUps > 0);
        EXPECT_FALSE(workouts->hasCurrentWorkout());
        EXPECT_FALSE(UnfinishedWorkoutSnapshot::readBytes()) << "the snapshot is cleared";
        if (c.rest) {
            run([&] {
                ASSERT_FALSE(workouts->workouts().empty());
                ASSERT_EQ(workouts->workouts().back()->rests().size(), 1u);
                // The rest that was running when the workout ended is stored with an end date.
                EXPECT_TRUE((*workouts->workouts().back()->rests().begin())->endDate()) << "the rest ends with it";
            });
        }
        finishAndForget();
    }
}

TEST_F(PushUpWorkoutModelTest, TheCameraAnswerAddsTheDetectorOrReportsTheDenial) {
    settings.pushUpDetectionMethod = PushUpDetectionMethod::faceDetection;
    struct Case {
        bool granted;
        bool onScreen;
        bool resting;
        Lines effects;
    };
    // Granted on screen adds the detector and starts tracking; granted off screen or during a rest
    // only adds it; a denial is reported and adds nothing.
    const Case cases[] = {
        {true, true, false, {"face added", "face start"}},
        {true, false, false, {"face added"}},
        {true, true, true, {"face added"}},
        {false, true, false, {"camera denied"}},
    };
    for (const Case& c : cases) {
        PushUpWorkoutModel& m = make();
        if (c.resting) {
            m.pushUpTriggered(Trigger::tap);
            // A push-up first, so the new set is accepted and a rest begins.
            m.newSet();
        }
        take();
        m.cameraAccessAnswered(c.granted, c.onScreen);
        EXPECT_EQ(take(), c.effects) << c.granted << c.onScreen << c.resting;
        m.endWorkout();
        take();
        // The same answer after the end is ignored, whatever it is.
        m.cameraAccessAnswered(c.granted, c.onScreen);
        EXPECT_TRUE(take().empty()) << "an answer after the end changes nothing";
        finishAndForget();
    }
}
