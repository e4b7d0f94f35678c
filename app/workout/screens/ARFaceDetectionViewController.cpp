/*
 * Wraps a face detector as a child screen. The constructor gives the detector the push-up-bar
 * setting, and setDelegate passes the delegate on to it. loadView makes either a plain 1×1
 * placeholder or a wireframe view that is fed each frame's eye positions. start and stop forward
 * to the detector, and destruction detaches the observer and the delegate before stopping it.
 */
#include "ARFaceDetectionViewController.h"

#include <QPointer>
#include <QWidget>

#include "dispatch/Queue.h"
#include "model/Preferences.h"
#include "workout/screens/FaceWireframeView.h"
namespace workout {

ARFaceDetectionViewController::ARFaceDetectionViewController(bool shouldRenderFace,
                                                             std::unique_ptr<FaceDetector> detector,
                                                             const Preferences& preferences)
    : shouldRenderFace_(shouldRenderFace), detector_(std::move(detector)) {
    // Read on every frame, so a change of the setting applies at once.
    detector_->setPushUpBarMode(
        [&preferences] { return preferences.boolValue(Preferences::PreferenceType::pushUpBarMode); });
}

ARFaceDetectionViewController::~ARFaceDetectionViewController() {
    // The frame observer refers to the wireframe view and the delegate is not owned, so both are
    // dropped before the detector stops.
    detector_->setFrameObserver(nullptr);
    detector_->setDelegate(nullptr);
    detector_->stop();
}

void ARFaceDetectionViewController::setDelegate(ARFaceDetectionViewControllerDelegate* delegate) {
    delegate_ = delegate;
    detector_->setDelegate(delegate);
}

void ARFaceDetectionViewController::loadView() {
    if (!shouldRenderFace_) {
        auto* view = new QWidget;
        view->setObjectName("faceDetectionView");
        // The view stays 1×1 until the host lays it out or hides it.
        view->setGeometry(0, 0, 1, 1);
        setView(view);
        return;
    }
    auto* view = new FaceWireframeView;
    view->setGeometry(0, 0, 1, 1);
    setView(view);
    // Each frame's eyes move to the main queue; the view is skipped once it is gone.
    QPointer<FaceWireframeView> guarded(view);
    detector_->setFrameObserver([guarded](std::optional<face::EyePositions> eyes) {
        dispatch::Queue::main()->async(guarded, [guarded, eyes] { guarded->setEyes(eyes); });
    });
}

// This is null for the placeholder, because a plain QWidget does not cast to FaceWireframeView.
FaceWireframeView* ARFaceDetectionViewController::faceView() { return dynamic_cast<FaceWireframeView*>(view()); }

void ARFaceDetectionViewController::start() { detector_->start(); }

void ARFaceDetectionViewController::stop() { detector_->stop(); }

}  // namespace workout
