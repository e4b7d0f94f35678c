/*
 * Exercises FaceDetector, which turns a face::Session's stream of eye distances into push-up
 * counts, state updates and tracking changes for an ARFaceDetectionViewControllerDelegate. Frames
 * come either from a synthetic recording played as dispatch::manualClock advances, or from samples
 * handed to session().deliver and then run by dispatch::drain. Recorder logs every callback under
 * a mutex and flags any callback that arrives off the session's queue. The tests cover the
 * counting thresholds, the half-second lost-face timeout, start and stop, the bar-mode switch,
 * changing the delegate, destroying the detector, and reporting failures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "camera/FrameSource.h"
#include "dispatch/Clock.h"
#include "face/FaceFinder.h"
#include "workout/FaceDetector.h"

using namespace workout;

namespace {

// Records the calls as they arrive on the frame thread.
class Recorder final : public ARFaceDetectionViewControllerDelegate {
public:
    // Without a session, check() does nothing, so only tests that pass a session can assert
    // offFrameThread.
    explicit Recorder(const face::Session* session = nullptr) : session_(session) {}

    void pushUpDetected(std::optional<float> lowest, std::optional<float> highest) override {
        check();
        std::lock_guard lock(mutex_);
        // A missing extreme is logged as -1, which can never equal a real distance, so the
        // comparisons fail visibly.
        pushUps.emplace_back(lowest.value_or(-1), highest.value_or(-1));
    }
    void stateUpdated(PushUpState state, PushUpState, float, float) override {
        check();
        std::lock_guard lock(mutex_);
        ++frames;
        lastState = state;
    }
    void trackingChanged(bool isTracking) override {
        check();
        std::lock_guard lock(mutex_);
        tracking.push_back(isTracking);
    }
    void trackingFailed(const std::string& message) override {
        check();
        std::lock_guard lock(mutex_);
        failures.push_back(message);
    }

    std::vector<std::pair<float, float>> pushUps;
    std::vector<bool> tracking;
    std::vector<std::string> failures;
    int frames = 0;
    PushUpState lastState = PushUpState::initial;
    // Atomic because check() writes it from the frame thread without taking the mutex.
    std::atomic<bool> offFrameThread{false};

private:
    void check() {
        // A callback counts as on the frame thread only when the session's own queue reports
        // itself as current.
        if (session_ != nullptr && !session_->queue()->isCurrent()) {
            offFrameThread = true;
        }
    }
    const face::Session* session_;
    std::mutex mutex_;
};

// Builds one sample per distance in centimetres, each with eyes placed at that distance and a zero
// first field.
std::vector<face::Sample> distances(std::initializer_list<float> cm) {
    std::vector<face::Sample> samples;
    for (float d : cm) {
        samples.push_back({0, face::EyePositions::atDistance(d)});
    }
    return samples;
}

std::unique_ptr<face::Session> emptySession() {
    return std::make_unique<face::Session>(std::make_shared<const face::Recording>());
}

}  // namespace

TEST(FaceDetector, SyntheticProfileCountsExactlyItsPushUps) {
    // Starting at 42 cm and going 24 cm deeper puts the bottom at 18 cm, with one push-up every
    // 1.2 s.
    for (int count : {1, 7, 20}) {
        face::PushUpProfile profile;
        profile.count = count;
        profile.topDistance = 42;
        profile.depth = 24;
        profile.pace = 1.2;
        auto session = std::make_unique<face::Session>(
            std::make_shared<const face::Recording>(face::Recording::synthetic(profile)));
        Recorder recorder(session.get());
        FaceDetector detector(std::move(session));
        detector.setDelegate(&recorder);
        detector.start();
        // Runs two seconds past the push-ups. For 7 push-ups that is 7 × 1.2 + 2 = 10.4 s, which
        // leaves room for the last push-up and the lost-face timeout.
        dispatch::manualClock().advance(count * 1.2 + 2.0);
        ASSERT_EQ(recorder.pushUps.size(), static_cast<std::size_t>(count)) << count;
        for (const auto& [lowest, highest] : recorder.pushUps) {
            // Every push-up's lowest point is 42 − 24 = 18 cm.
            EXPECT_NEAR(lowest, 18.0f, 0.01f);
            EXPECT_GE(highest, 29.0f);
        }
        EXPECT_NEAR(recorder.pushUps.front().second, 42.0f, 0.01f);  // the first covers the start at the top
        EXPECT_FALSE(recorder.offFrameThread);
        // the face left at the end: tracked once, lost once
        EXPECT_EQ(recorder.tracking, (std::vector<bool>{true, false}));
        EXPECT_FALSE(detector.isTracking());
    }
}

TEST(FaceDetector, ReportsEachFrameAndLosesTheFaceHalfASecondAfterTheLastOne) {
    FaceDetector detector(emptySession());
    Recorder recorder;
    detector.setDelegate(&recorder);
    detector.start();
    // Four frames at 40 cm come first. The dip to 24 cm reads as down and the rise to 30 cm as up,
    // so one push-up is counted, spanning 24 to 40.
    detector.session().deliver(distances({40, 40, 40, 40, 24, 30}));
    dispatch::drain();
    // stateUpdated is called for each of the six samples, including the four at the start.
    EXPECT_EQ(recorder.frames, 6);
    EXPECT_EQ(recorder.pushUps, (std::vector<std::pair<float, float>>{{24.0f, 40.0f}}));
    EXPECT_EQ(detector.pushUpState(), PushUpState::up);
    EXPECT_TRUE(detector.isTracking());
    // The timeout runs from the latest frame. After 0.3 s a frame restarts it, so tracking is
    // still on 0.49 s later and is lost at exactly 0.5 s.
    dispatch::manualClock().advance(0.3);
    detector.session().deliver(distances({35}));  // a frame re-arms the timeout
    dispatch::manualClock().advance(0.49);
    EXPECT_EQ(recorder.tracking, std::vector<bool>{true});
    dispatch::manualClock().advance(0.01);
    EXPECT_EQ(recorder.tracking, (std::vector<bool>{true, false}));
    // The loss is reported once, and more time passing adds nothing.
    dispatch::manualClock().advance(5);
    EXPECT_EQ(recorder.tracking, (std::vector<bool>{true, false}));
}

TEST(FaceDetector, StopNeedsFourNewFramesAndCarriesTheExtremes) {
    FaceDetector detector(emptySession());
    Recorder recorder;
    detector.setDelegate(&recorder);
    detector.start();
    detector.start();  // a second start while active does nothing
    // Four frames at 40 cm, then 18 cm, reach down.
    detector.session().deliver(distances({40, 40, 40, 40, 18}));
    dispatch::drain();
    EXPECT_EQ(detector.pushUpState(), PushUpState::down);
    // stop returns the state to initial, but the end of the test shows the extremes of 18 and 40
    // are kept.
    detector.stop();
    EXPECT_FALSE(detector.isActive());
    EXPECT_EQ(detector.pushUpState(), PushUpState::initial);
    detector.session().deliver(distances({50}));  // paused: nothing arrives
    dispatch::drain();
    // Only the five frames delivered before stop arrive; the 50 cm sample sent while stopped is
    // not counted.
    EXPECT_EQ(recorder.frames, 5);
    detector.start();
    // After the restart, four frames are needed again. The 35 cm frame then completes a push-up
    // whose extremes are still 18 and 40 from before the stop, not 22.
    detector.session().deliver(distances({22, 22, 22, 22, 35}));
    dispatch::drain();
    EXPECT_EQ(recorder.pushUps, (std::vector<std::pair<float, float>>{{18.0f, 40.0f}}));
}

TEST(FaceDetector, ReadsBarModeOnEveryFrame) {
    FaceDetector detector(emptySession());
    Recorder recorder;
    std::atomic<bool> barMode{true};
    detector.setDelegate(&recorder);
    // The closure is read on each frame, so flipping the atomic changes the thresholds from the
    // next frame on.
    detector.setPushUpBarMode([&] { return barMode.load(); });
    detector.start();
    // With the bar, 34 cm already counts as down and 41 cm as up, giving one push-up.
    detector.session().deliver(distances({50, 50, 50, 50, 34, 41}));
    dispatch::drain();
    EXPECT_EQ(recorder.pushUps.size(), 1u);
    barMode = false;
    detector.session().deliver(distances({34, 24, 30}));  // 34 is no longer down without the bar
    dispatch::drain();
    // Without the bar, 24 cm is the down and 30 cm the up, giving the second push-up.
    EXPECT_EQ(recorder.pushUps.size(), 2u);
}

TEST(FaceDetector, CountsWithoutADelegateAndStopsCallingOneThatIsRemoved) {
    FaceDetector detector(emptySession());
    detector.start();
    detector.session().deliver(distances({40, 40, 40, 40, 20, 35}));
    dispatch::drain();
    EXPECT_EQ(detector.pushUpState(), PushUpState::up);
    Recorder recorder;
    detector.setDelegate(&recorder);
    detector.session().deliver(distances({20, 35}));
    dispatch::drain();
    // the extremes were reset by the push-up counted without a delegate
    EXPECT_EQ(recorder.pushUps, (std::vector<std::pair<float, float>>{{20.0f, 35.0f}}));
    // Once the delegate is removed, nothing more is recorded, including the lost-face report due
    // 0.5 s after the last frame.
    detector.setDelegate(nullptr);
    detector.session().deliver(distances({20, 35}));
    dispatch::manualClock().advance(1);
    EXPECT_EQ(recorder.pushUps.size(), 1u);
    EXPECT_TRUE(recorder.tracking.empty());  // tracking began before this delegate and ended after it left
}

TEST(FaceDetector, NothingArrivesAfterTheDetectorIsGone) {
    Recorder recorder;
    {
        face::PushUpProfile profile;
        FaceDetector detector(std::make_unique<face::Session>(
            std::make_shared<const face::Recording>(face::Recording::synthetic(profile))));
        detector.setDelegate(&recorder);
        detector.start();
        // 0.2 s of the default profile delivers some frames and starts the lost-face timer.
        dispatch::manualClock().advance(0.2);
    }
    const int frames = recorder.frames;
    EXPECT_GT(frames, 0);
    // Twenty seconds after the detector is destroyed, no frame and no loss report has arrived.
    dispatch::manualClock().advance(20);
    EXPECT_EQ(recorder.frames, frames);
    EXPECT_EQ(recorder.tracking, std::vector<bool>{true});  // the pending lost-face report was cancelled
}

namespace {

// A camera that will not start: it says so once started.
class BrokenCamera final : public camera::FrameSource {
public:
    // The frame handler is ignored; if a failure handler is set, the failure is reported at once,
    // inside start.
    void start(Handler) override {
        if (failed_) failed_("The camera is in use by another program.");
    }
    void stop() override {}
    void setFailureHandler(std::function<void(std::string)> failed) override { failed_ = std::move(failed); }

private:
    std::function<void(std::string)> failed_;
};

}  // namespace

// A camera that cannot start, or pictures whose faces cannot be found, reach the delegate with a reason, on
// the frame thread, rather than leaving the detector silently counting nothing.
TEST(FaceDetector, ACameraThatCannotStartOrUnreadableDetectionDataIsReported) {
    const struct {
        const char* name;
        std::string dataFolder;
        std::string reason;
    } cases[] = {
        {"the camera fails", "", "The camera is in use by another program."},
        {"no detection data", "/nonexistent/plimset-face-data", "Faces cannot be found in the camera's pictures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case chooses the face-data folder; the folder is reset after the loop so later
        // tests are not affected.
        face::FaceFinder::setDataFolder(c.dataFolder);
        FaceDetector detector(std::make_unique<face::Session>(
            face::Session::PictureSourceFactory([] { return std::make_shared<BrokenCamera>(); })));
        Recorder recorder(&detector.session());
        detector.setDelegate(&recorder);
        detector.start();
        dispatch::drain();
        // The detector is stopped and the delegate removed before the recorder is read, so no
        // callback runs during the checks.
        detector.stop();
        detector.setDelegate(nullptr);
        ASSERT_EQ(recorder.failures.size(), 1u);
        // rfind at position 0 only checks that the message starts with the reason, so further
        // detail may follow it.
        EXPECT_EQ(recorder.failures[0].rfind(c.reason, 0), 0u) << recorder.failures[0];
        EXPECT_FALSE(recorder.offFrameThread.load());
        EXPECT_EQ(recorder.frames, 0);
    }
    face::FaceFinder::setDataFolder({});
}
