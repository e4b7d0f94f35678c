/*
 * Builds the welcome and detection pages of the onboarding with Qt widgets, filling their text
 * from the onboarding model each time they appear. Both pages reach the pager only through
 * `onboardDelegate()`, so their buttons do nothing until the pager sets it. The detection page
 * re-reads the device's detection and camera status on each appearance and asks `detectionAction`
 * what a tap does. After an asynchronous camera request, it gets the answer back through
 * `cameraAccessAnswered` if the page still exists.
 */
#include "onboarding/screens/OnboardingPages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "camera/CameraAccess.h"
#include "controls/CameraPermissions.h"
#include "controls/ViewHelpers.h"
#include "model/DeviceCapabilities.h"
#include "onboarding/screens/OnboardingViewController.h"
#include "support/AnalyticsEvent.h"
#include "support/BundleProvider.h"
#include "support/LocalizedStrings.h"
#include "ui/Animator.h"
#include "ui/ImageView.h"
#include "ui/Resources.h"

namespace onboarding {
namespace {

// The object name is what the page's stylesheet selector matches, and the styled-background
// attribute lets a plain widget paint that background.
QWidget* makeOnboardingPage(const char* name) {
    auto* root = new QWidget;
    root->setObjectName(name);
    root->setAttribute(Qt::WA_StyledBackground);
    return root;
}

void setOnboardingBackground(QWidget* view) {
    // An id selector colours only the root widget; children with other names keep their own
    // backgrounds.
    view->setStyleSheet(QString("#%1 { background: %2; }").arg(view->objectName(), onboardingBackground().name()));
}

QLabel* makeOnboardingLabel(QWidget* parent, const char* name, const QString& style) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Labels clear their background so the page colour shows behind the text.
    label->setStyleSheet("background: transparent; " + style);
    return label;
}

shell::BorderButton* makeOnboardingButton(QWidget* parent, const char* name) {
    auto* button = new shell::BorderButton(Qt::white, QColor(220, 220, 220), parent);
    button->setObjectName(name);
    button->setBackgroundColor(Qt::white);
    button->setFixedHeight(56);
    button->setFontSize(20);
    return button;
}

}  // namespace

// ---- WelcomeViewController

WelcomeViewController::WelcomeViewController(std::function<core::Date()> startDate)
    : startDate_(std::move(startDate)) {}

WelcomeViewController::~WelcomeViewController() = default;

void WelcomeViewController::loadView() {
    QWidget* root = makeOnboardingPage("welcomeView");
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(32, 48, 32, 24);
    outer->addStretch(1);
    stackView = new QVBoxLayout;
    stackView->setSpacing(8);
    outer->addLayout(stackView);
    outer->addStretch(1);

    imageView = new ui::ImageView(root);
    imageView->setObjectName("welcomeImageView");
    // If the icon cannot be loaded, the view stays empty but keeps its 160-point height, so the
    // layout does not shift.
    if (auto picture = ui::image(QStringLiteral("AppIcon"), QSize(160, 160))) imageView->setImage(*picture);
    imageView->setContentMode(ui::ImageView::ContentMode::aspectFit);
    imageView->setFixedHeight(160);
    // The picture fades in once the page shows.
    ui::setAlpha(imageView, 0.0);
    stackView->addWidget(imageView);
    stackView->addSpacing(24);

    titleLabel = makeOnboardingLabel(root, "welcomeTitleLabel", "color: white; font-size: 26px;");
    stackView->addWidget(titleLabel);
    // The subtitle sits 5 points closer under the app's name than the stack's spacing.
    auto* nameBlock = new QVBoxLayout;
    // With the stack's spacing of 8, the name and subtitle sit 3 apart.
    nameBlock->setSpacing(stackView->spacing() - 5);
    plimSetLabel = makeOnboardingLabel(root, "plimSetLabel", "color: white; font-size: 48px; font-weight: bold;");
    nameBlock->addWidget(plimSetLabel);
    subtitleLabel = makeOnboardingLabel(root, "welcomeSubtitleLabel", "color: #c7c7cc; font-size: 18px;");
    nameBlock->addWidget(subtitleLabel);
    stackView->addLayout(nameBlock);

    nextButton = makeOnboardingButton(root, "welcomeNextButton");
    QObject::connect(nextButton, &QPushButton::clicked, this, [this] { nextButtonPressed(); });
    outer->addWidget(nextButton);
    setView(root);
}

void WelcomeViewController::viewDidLoad() { setOnboardingBackground(view()); }

void WelcomeViewController::viewWillAppear(bool /*animated*/) {
    // Without a start-date function the start is taken as now, which `isNewUser` counts as new,
    // giving "Welcome to".
    const core::Date start = startDate_ ? startDate_() : core::Date::now();
    titleLabel->setText(QString::fromStdString(welcomeTitle(start, core::Date::now())));
    subtitleLabel->setText(QString::fromStdString(LocalizedStrings::onboarding_welcome_subtitle()));
    // An absent display name leaves the name label empty.
    plimSetLabel->setText(QString::fromStdString(BundleProvider::displayName().value_or("")));
    nextButton->setText(QString::fromStdString(LocalizedStrings::next()));
}

void WelcomeViewController::viewDidAppear(bool /*animated*/) {
    // The guarded pointer lets the step callback skip frames once the image view has been
    // destroyed.
    QPointer<ui::ImageView> image = imageView;
    ui::AnimationOptions options;
    options.delay = 0.1;
    options.curve = QEasingCurve::OutQuad;
    // Fades from the current alpha, set to 0 in `loadView`, to full opacity after a 0.1 delay with
    // an ease-out curve; each step is applied through the callback.
    ui::Animator::animate(
        imageView, QStringLiteral("alpha"), ui::alpha(imageView), 1.0, 1.0,
        [image](const QVariant& value) {
            if (image) ui::setAlpha(image, value.toDouble());
        },
        options);
}

void WelcomeViewController::nextButtonPressed() {
    // Until the pager sets itself as delegate, the button does nothing.
    if (shell::OnboardingSkippable* pager = onboardDelegate()) pager->showNextPage();
}

// ---- HowToUseViewController

HowToUseViewController::HowToUseViewController(std::shared_ptr<DeviceCapabilities> device)
    : device_(std::move(device)) {}

HowToUseViewController::~HowToUseViewController() = default;

void HowToUseViewController::loadView() {
    QWidget* root = makeOnboardingPage("howToUseView");
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(32, 64, 32, 24);
    layout->setSpacing(24);
    auto* picture = new ui::ImageView(root);
    picture->setObjectName("howToUseImageView");
    if (auto face = ui::image(QStringLiteral("face"), QSize(120, 120))) picture->setImage(ui::tinted(*face, Qt::white));
    picture->setContentMode(ui::ImageView::ContentMode::aspectFit);
    picture->setFixedHeight(120);
    layout->addStretch(1);
    layout->addWidget(picture);
    titleLabel = makeOnboardingLabel(root, "howToUseTitleLabel", "color: white; font-size: 28px; font-weight: bold;");
    layout->addWidget(titleLabel);
    descriptionLabel = makeOnboardingLabel(root, "howToUseDescriptionLabel", "color: #e5e5ea; font-size: 17px;");
    descriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(descriptionLabel);
    layout->addStretch(2);
    cameraAccessButton = makeOnboardingButton(root, "cameraAccessButton");
    QObject::connect(cameraAccessButton, &QPushButton::clicked, this, [this] { enableCameraPermissions(); });
    layout->addWidget(cameraAccessButton);
    setView(root);
}

void HowToUseViewController::viewDidLoad() {
    setOnboardingBackground(view());
    titleLabel->setText(QString::fromStdString(LocalizedStrings::onboarding_how_to_use_title()));
}

void HowToUseViewController::viewWillAppear(bool /*animated*/) {
    // Re-evaluated on each appearance; with no device the page falls back to `none`, whose button
    // reads Next and only moves on.
    how_ = device_ ? detection(*device_) : Detection::none;
    updateCameraButton();
    updateDetectionDescription();
}

void HowToUseViewController::updateCameraButton() {
    const CameraButton look = detectionButton(how_, camera::CameraAccess::status());
    // The button is re-enabled and redrawn for the current status each time, including after an
    // access answer or a move to the next page.
    cameraAccessButton->setEnabled(true);
    cameraAccessButton->setText(QString::fromStdString(look.title));
    cameraAccessButton->setTitleColor(look.systemGrey ? QColor(142, 142, 147) : shell::darkGray);
}

void HowToUseViewController::updateDetectionDescription() {
    // The title, the text and the button fit what this machine can do; every machine gets a way on.
    titleLabel->setText(QString::fromStdString(detectionTitle(how_)));
    descriptionLabel->setText(QString::fromStdString(detectionDescription(how_)));
    cameraAccessButton->setVisible(true);
}

void HowToUseViewController::enableCameraPermissions() {
    const camera::CameraAccess::Status status = camera::CameraAccess::status();
    const CameraAction action = detectionAction(how_, status, deniedAlertShown_);
    switch (action) {
        case CameraAction::requestAccess: {
            // The request answers later; the guarded pointer drops the answer if the page has been
            // destroyed by then, and `deliverAccessResult` passes it on before it reaches the
            // page.
            QPointer<HowToUseViewController> page(this);
            camera::CameraAccess::requestAccess([page](bool granted) {
                shell::CameraPermissions::deliverAccessResult(granted, [page](bool answer) {
                    if (page) page->cameraAccessAnswered(answer);
                });
            });
            break;
        }
        case CameraAction::showNextPage:
            if (shell::OnboardingSkippable* pager = onboardDelegate()) pager->showNextPage();
            // The button is refreshed even after leaving, so it shows the current status if the
            // person pages back.
            updateCameraButton();
            break;
        case CameraAction::presentDeniedAlert: {
            // Set before presenting, so the next tap with a denied camera moves on instead of
            // showing the alert again.
            deniedAlertShown_ = true;
            // Over the pager, the screen in front, so that it is found as the page's front screen.
            auto* pager = dynamic_cast<ui::ViewController*>(onboardDelegate());
            shell::CameraPermissions::presentDeniedAlert(pager != nullptr ? pager : this);
            break;
        }
    }
}

void HowToUseViewController::cameraAccessAnswered(bool granted) {
    AnalyticsEvent::log(AnalyticsEvent::onboardingCameraPermissions, {{"granted", granted}});
    updateCameraButton();
    // Every answer is logged, but only a grant moves on; after a refusal the page stays, and its
    // next tap follows the status reported then.
    if (granted) {
        if (shell::OnboardingSkippable* pager = onboardDelegate()) pager->showNextPage();
    }
}

}  // namespace onboarding
