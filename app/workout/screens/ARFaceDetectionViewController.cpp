#include "ARFaceDetectionViewController.h"

#include <QWidget>

#include "model/Preferences.h"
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
    detector_->setDelegate(nullptr);
    detector_->stop();
}

void ARFaceDetectionViewController::setDelegate(ARFaceDetectionViewControllerDelegate* delegate) {
    delegate_ = delegate;
    detector_->setDelegate(delegate);
}

void ARFaceDetectionViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName("faceDetectionView");
    view->setGeometry(0, 0, 1, 1);
    setView(view);
}

void ARFaceDetectionViewController::start() { detector_->start(); }

void ARFaceDetectionViewController::stop() { detector_->stop(); }

}  // namespace workout
