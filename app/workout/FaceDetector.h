#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "dispatch/WorkItem.h"
#include "face/Session.h"
#include "workout/ARFaceDetectionViewControllerDelegate.h"
#include "workout/PushUpMeasurement.h"

namespace workout {

// The face-tracking detector without its view: runs a face session, measures every frame and reports push-ups,
// states and tracking to its delegate. The face-detection screen wraps it.
//
// Threads: everything the detector keeps belongs to the session's frame thread (frames, the measurement, the
// half-second lost-face timer all run on its serial queue). `start`, `stop` and `setDelegate` may be called
// from any thread (the screens call them on the main thread); they take effect on the frame thread and return
// when they have. `isActive`, `isTracking` and `pushUpState` are published for other threads to read.
class FaceDetector {
public:
    static constexpr double trackingTimeout = 0.5;  // seconds without a frame before the face counts as lost

    // A detector on a session of the configured source.
    FaceDetector();
    explicit FaceDetector(std::unique_ptr<face::Session> session);
    ~FaceDetector();
    FaceDetector(const FaceDetector&) = delete;
    FaceDetector& operator=(const FaceDetector&) = delete;

    // Not owned; it must outlive the detector or be replaced first. Returns after any call to the previous one.
    void setDelegate(ARFaceDetectionViewControllerDelegate* delegate);
    // Told the eyes of every frame, and none when the face counts as lost; on the frame thread (a view that draws
    // the face moves to the main queue itself). Returns after any call to the previous one.
    void setFrameObserver(std::function<void(std::optional<face::EyePositions>)> observer);
    // Asked on every frame, on the frame thread, whether the push-up-bar thresholds apply (default: no).
    void setPushUpBarMode(std::function<bool()> pushUpBarMode);

    // Runs the session; does nothing while already active.
    void start();
    // Pauses the session and returns to the initial state; the extremes and the tracking flag stay as they are.
    void stop();

    bool isActive() const { return isActive_.load(); }
    bool isTracking() const { return isTracking_.load(); }
    PushUpState pushUpState() const { return pushUpState_.load(); }
    face::Session& session() { return *session_; }

private:
    void frame(const face::Frame& frame);  // frame thread
    void rearmTrackingTimeout();           // frame thread

    std::unique_ptr<face::Session> session_;

    // frame thread only
    PushUpMeasurement measurement_;
    ARFaceDetectionViewControllerDelegate* delegate_ = nullptr;
    std::function<bool()> pushUpBarMode_;
    std::function<void(std::optional<face::EyePositions>)> frameObserver_;
    dispatch::WorkItemPtr trackingTimeout_;

    // published
    std::atomic<bool> isActive_{false};
    std::atomic<bool> isTracking_{false};
    std::atomic<PushUpState> pushUpState_{PushUpState::initial};
};

}  // namespace workout
