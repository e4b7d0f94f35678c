#pragma once

#include <QPointer>
#include <memory>

#include "controls/BorderButton.h"
#include "shell/Onboarding.h"
#include "ui/ViewController.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class HealthKitSetupAssistant;

namespace health {

// The onboarding's Health page: what the app writes to the health records and why it reads body data, a button
// that asks for access (or explains the state already decided) and a Done control to the next page. After the
// request the page moves on by itself, unless health records turned out to be unavailable.
class SetupHealthViewController : public ui::ViewController, public shell::OnboardingController {
public:
    // The page's own assistant, made with the prompt key "promptedForHealthKit2".
    explicit SetupHealthViewController(std::shared_ptr<::HealthKitSetupAssistant> healthSetup);
    ~SetupHealthViewController() override;

    QVBoxLayout* stackView = nullptr;
    QPointer<QLabel> imageView;
    QPointer<QLabel> titleLabel;
    QPointer<QLabel> descriptionLabel;
    QPointer<shell::BorderButton> enableHealthButton;
    QPointer<QPushButton> doneButton;

    void viewDidLoad() override;
    void doneButtonPressed();
    void enableHealthButtonPressed();
    // After the permission request, on the main queue: on to the next page unless the records are unavailable.
    void advanceAfterAuthorization();

protected:
    void loadView() override;

private:
    const std::shared_ptr<::HealthKitSetupAssistant> healthSetup_;
};

}  // namespace health
