#pragma once

#include <QPointer>
#include <memory>

#include "ui/ViewController.h"
#include "workout/ARFaceDetectionViewControllerDelegate.h"
#include "workout/FaceDetector.h"

class QLabel;
namespace shell {
class BorderButton;
}

namespace workout {

class ARFaceDetectionViewController;
class FaceWireframeView;

// Teaches how face tracking counts: the detector's picture (the face drawn as a wireframe) in a circle whose
// white ring lights while a face is tracked and turns faint (alpha 0.1) while none is, a two-row legend of the
// light, and "Got It!", which closes the screen. Built in code; presented in a navigation controller.
class FaceDetectionTutorialViewController : public ui::ViewController, public ARFaceDetectionViewControllerDelegate {
public:
    static constexpr double ringWidth = 10;
    static constexpr double faintRingAlpha = 0.1;

    explicit FaceDetectionTutorialViewController(
        std::unique_ptr<FaceDetector> detector = std::make_unique<FaceDetector>());
    ~FaceDetectionTutorialViewController() override;

    ARFaceDetectionViewController* faceDetectionViewController() const { return faceDetection_; }
    FaceWireframeView* faceView() const;
    // Outlets, named as their object names.
    QLabel* lightOnLabel = nullptr;
    QLabel* lightOffLabel = nullptr;
    shell::BorderButton* gotItButton = nullptr;

    void doDismiss();

    // ARFaceDetectionViewControllerDelegate (the detector's frame thread): only the ring follows.
    void trackingChanged(bool isTracking) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void buildView();

    std::unique_ptr<ARFaceDetectionViewController> pending_;  // until the view adopts it
    ARFaceDetectionViewController* faceDetection_ = nullptr;
    QWidget* legend_ = nullptr;
};

}  // namespace workout
