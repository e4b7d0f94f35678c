#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "controls/BorderButton.h"
#include "core/Date.h"
#include "onboarding/OnboardingModel.h"
#include "shell/Onboarding.h"
#include "ui/ViewController.h"

class QLabel;
class QVBoxLayout;
class DeviceCapabilities;
namespace ui {
class ImageView;
}

namespace onboarding {

// The first page: the app's picture fading in, its name, "Welcome to" (or "Welcome Back to" for someone who
// started more than a minute ago), the subtitle and a Next button to the next page.
class WelcomeViewController : public ui::ViewController, public shell::OnboardingController {
public:
    // `startDate`: the user's start date, asked each time the page comes into view.
    explicit WelcomeViewController(std::function<core::Date()> startDate);
    ~WelcomeViewController() override;

    QVBoxLayout* stackView = nullptr;
    QPointer<ui::ImageView> imageView;
    QPointer<QLabel> plimSetLabel;
    QPointer<QLabel> titleLabel;
    QPointer<QLabel> subtitleLabel;
    QPointer<shell::BorderButton> nextButton;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void nextButtonPressed();

protected:
    void loadView() override;

private:
    std::function<core::Date()> startDate_;
};

// The second page: how push-ups are counted on this machine and, with face tracking, the camera question. Its
// button always shows: without face tracking it reads "Next". A refused camera lets the person on after the
// denied alert (shown at most once); the chosen detection method stays as it is stored, and the workout counts
// taps while the camera is refused.
class HowToUseViewController : public ui::ViewController, public shell::OnboardingController {
public:
    explicit HowToUseViewController(std::shared_ptr<DeviceCapabilities> device);
    ~HowToUseViewController() override;

    QPointer<QLabel> titleLabel;
    QPointer<QLabel> descriptionLabel;
    QPointer<shell::BorderButton> cameraAccessButton;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The camera button's action, by the camera's status.
    void enableCameraPermissions();
    // The answer to the camera question, on the main queue.
    void cameraAccessAnswered(bool granted);

    void updateCameraButton();
    void updateDetectionDescription();

protected:
    void loadView() override;

private:
    std::shared_ptr<DeviceCapabilities> device_;
    Detection how_ = Detection::none;
    bool deniedAlertShown_ = false;
};

}  // namespace onboarding
