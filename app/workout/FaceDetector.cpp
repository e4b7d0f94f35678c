/*
 * Runs a face session and turns each frame's eye positions into push-up measurements, which go to
 * a raw delegate pointer and an optional frame observer. The setters and stop change state inside
 * sync blocks on the session's queue, and the destructor clears everything and cancels the timeout
 * there. Each frame re-arms a timeout on that queue that reports tracking as lost.
 */
#include "FaceDetector.h"

namespace workout {

FaceDetector::FaceDetector() : FaceDetector(std::make_unique<face::Session>()) {}

// The handlers capture this; the destructor stops the session on its queue before the detector
// goes.
FaceDetector::FaceDetector(std::unique_ptr<face::Session> session) : session_(std::move(session)) {
    session_->setHandlers({[this](const face::Frame& f) { frame(f); },
                           {},
                           [this](const std::string& message) {
                               if (delegate_ != nullptr) delegate_->trackingFailed(message);
                           }});
}

FaceDetector::~FaceDetector() {
    session_->queue()->sync([this] {
        session_->stop();
        if (trackingTimeout_) {
            trackingTimeout_->cancel();
        }
        delegate_ = nullptr;
        frameObserver_ = nullptr;
    });
}

void FaceDetector::setDelegate(ARFaceDetectionViewControllerDelegate* delegate) {
    session_->queue()->sync([&] { delegate_ = delegate; });
}

void FaceDetector::setFrameObserver(std::function<void(std::optional<face::EyePositions>)> observer) {
    session_->queue()->sync([&] { frameObserver_ = std::move(observer); });
}

void FaceDetector::setPushUpBarMode(std::function<bool()> pushUpBarMode) {
    session_->queue()->sync([&] { pushUpBarMode_ = std::move(pushUpBarMode); });
}

void FaceDetector::start() {
    // exchange makes repeated starts reach the session only once.
    if (isActive_.exchange(true)) {
        return;
    }
    session_->start();
}

void FaceDetector::stop() {
    session_->queue()->sync([this] {
        // Resets the measurement and the state so that the next start counts from the initial
        // state.
        isActive_.store(false);
        session_->pause();
        measurement_.reset();
        pushUpState_.store(PushUpState::initial);
    });
}

void FaceDetector::frame(const face::Frame& f) {
    // Frames arriving after stop are dropped.
    if (!isActive_.load()) {
        return;
    }
    const bool barMode = pushUpBarMode_ ? pushUpBarMode_() : false;
    const auto result = measurement_.measure(PushUpMeasurement::distance(f.eyes), barMode);
    pushUpState_.store(result.state);
    if (frameObserver_) {
        frameObserver_(f.eyes);
    }
    if (delegate_ != nullptr) {
        if (result.pushUp) {
            delegate_->pushUpDetected(result.pushUp->lowestPoint, result.pushUp->highestPoint);
        }
        delegate_->stateUpdated(result.state, result.previousState, result.distance, result.progress);
    }
    // trackingChanged(true) fires only on the change from not tracking to tracking.
    if (!isTracking_.exchange(true) && delegate_ != nullptr) {
        delegate_->trackingChanged(true);
    }
    rearmTrackingTimeout();
}

void FaceDetector::rearmTrackingTimeout() {
    if (trackingTimeout_) {
        trackingTimeout_->cancel();
    }
    // Cancelled on the session's queue by the destructor, so it never runs after the detector is gone.
    trackingTimeout_ = dispatch::makeWorkItem([this] {
        isTracking_.store(false);
        if (frameObserver_) {
            frameObserver_(std::nullopt);
        }
        if (delegate_ != nullptr) {
            delegate_->trackingChanged(false);
        }
    });
    session_->queue()->asyncAfter(trackingTimeout, trackingTimeout_);
}

}  // namespace workout
