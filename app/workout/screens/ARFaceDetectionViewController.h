#pragma once

#include <memory>

#include "model/Preferences.h"
#include "ui/ViewController.h"
#include "workout/ARFaceDetectionViewControllerDelegate.h"
#include "workout/FaceDetector.h"

namespace workout {

class FaceWireframeView;

// What a host keeps of the face detector: it starts and stops it.
class ARFaceDetectionActivatable {
public:
    virtual ~ARFaceDetectionActivatable() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The face-tracking detector as a screen a host adds as a child: the workout screen hides its view and counts
// on `pushUpDetected`; the tutorial shows it. Reports come on the detector's frame thread (a lost face too);
// the delegate moves to the main queue itself. `start` and `stop` run on the main thread.
class ARFaceDetectionViewController : public ui::ViewController, public ARFaceDetectionActivatable {
public:
    // The settings (read on the frame thread at every frame) must outlive the screen.
    explicit ARFaceDetectionViewController(bool shouldRenderFace,
                                           std::unique_ptr<FaceDetector> detector = std::make_unique<FaceDetector>(),
                                           const Preferences& preferences = Preferences::shared());
    ~ARFaceDetectionViewController() override;

    // Not owned; held until replaced. Returns after any report to the previous delegate has finished.
    void setDelegate(ARFaceDetectionViewControllerDelegate* delegate);
    ARFaceDetectionViewControllerDelegate* delegate() const { return delegate_; }

    void start() override;
    void stop() override;
    bool isActive() const override { return detector_->isActive(); }
    bool isTracking() const { return detector_->isTracking(); }
    PushUpState pushUpState() const { return detector_->pushUpState(); }
    bool shouldRenderFace() const { return shouldRenderFace_; }
    FaceDetector& detector() { return *detector_; }
    // The drawn face of a detector that renders it (its view); null otherwise.
    FaceWireframeView* faceView();

protected:
    void loadView() override;

private:
    const bool shouldRenderFace_;
    std::unique_ptr<FaceDetector> detector_;
    ARFaceDetectionViewControllerDelegate* delegate_ = nullptr;
};

}  // namespace workout
