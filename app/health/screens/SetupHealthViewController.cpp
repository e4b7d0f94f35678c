/*
 * Builds and drives the onboarding's Health page. loadView makes the widget tree and wires both
 * buttons. viewDidLoad then sets the texts and the page background, so it relies on the labels
 * already existing. Done asks the onboarding delegate for the next page. The enable button hands
 * the request to healthStatusTapped, using the pager or else the page itself to present alerts.
 * The request's completion, advanceAfterAuthorization, then moves on unless the assistant reports
 * health data as unavailable. Each advance does nothing when no delegate is set.
 */
#include "health/screens/SetupHealthViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "health/HealthKitSetupAssistant.h"
#include "health/screens/HealthAlerts.h"
#include "support/LocalizedStrings.h"

namespace health {

SetupHealthViewController::SetupHealthViewController(std::shared_ptr<::HealthKitSetupAssistant> healthSetup)
    : healthSetup_(std::move(healthSetup)) {}

SetupHealthViewController::~SetupHealthViewController() = default;

void SetupHealthViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName("setupHealthView");
    root->setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(32, 16, 32, 24);

    auto* bar = new QHBoxLayout;
    // The leading stretch pushes the Done button to the right end of its bar.
    bar->addStretch(1);
    doneButton = new QPushButton(QString::fromStdString(LocalizedStrings::done()), root);
    doneButton->setObjectName("healthDoneButton");
    doneButton->setCursor(Qt::PointingHandCursor);
    doneButton->setStyleSheet(
        "QPushButton { color: white; border: none; font-size: 17px; font-weight: bold;"
        " padding: 8px 4px; background: transparent; }");
    QObject::connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    bar->addWidget(doneButton);
    outer->addLayout(bar);
    // This stretch and the one after the stack share the free height one to two, which places the
    // picture and text above the middle of the page.
    outer->addStretch(1);

    stackView = new QVBoxLayout;
    stackView->setSpacing(16);
    // The picture is a heart symbol drawn as large coloured text rather than an image.
    imageView = new QLabel(QStringLiteral("\u2665"), root);
    imageView->setObjectName("healthImageView");
    imageView->setAlignment(Qt::AlignCenter);
    imageView->setStyleSheet("color: #ff375f; font-size: 110px; background: transparent;");
    stackView->addWidget(imageView);
    // 50 points after the picture rather than the stack's spacing.
    stackView->addSpacing(50 - stackView->spacing());
    titleLabel = new QLabel(root);
    titleLabel->setObjectName("healthTitleLabel");
    titleLabel->setAlignment(Qt::AlignCenter);
    // The title is wider than the narrow window in its large type: it wraps rather than losing its ends.
    titleLabel->setWordWrap(true);
    titleLabel->setStyleSheet("color: white; font-size: 28px; font-weight: bold; background: transparent;");
    stackView->addWidget(titleLabel);
    descriptionLabel = new QLabel(root);
    descriptionLabel->setObjectName("healthDescriptionLabel");
    descriptionLabel->setWordWrap(true);
    descriptionLabel->setAlignment(Qt::AlignCenter);
    descriptionLabel->setStyleSheet("color: #e5e5ea; font-size: 17px; background: transparent;");
    stackView->addWidget(descriptionLabel);
    outer->addLayout(stackView);
    outer->addStretch(2);

    enableHealthButton = new shell::BorderButton(Qt::white, QColor(220, 220, 220), root);
    enableHealthButton->setObjectName("enableHealthButton");
    enableHealthButton->setBackgroundColor(Qt::white);
    enableHealthButton->setFixedHeight(56);
    QObject::connect(enableHealthButton, &QPushButton::clicked, this, [this] { enableHealthButtonPressed(); });
    outer->addWidget(enableHealthButton);
    // The root becomes the controller's view only once every child and connection is in place.
    setView(root);
}

void SetupHealthViewController::viewDidLoad() {
    // The selector matches only the root's object name, so the children keep their own style
    // sheets. The WA_StyledBackground attribute set in loadView is what lets a plain QWidget paint
    // this background.
    view()->setStyleSheet("#setupHealthView { background: rgb(0, 18, 41); }");
    titleLabel->setText(QString::fromStdString(LocalizedStrings::onboard_health_title()));
    descriptionLabel->setText(QString::fromStdString(LocalizedStrings::onboard_health_description()));
    enableHealthButton->setText(QString::fromStdString(LocalizedStrings::onboard_health_enable_button()));
}

void SetupHealthViewController::doneButtonPressed() {
    // Without an onboarding delegate the press does nothing.
    if (shell::OnboardingSkippable* pager = onboardDelegate()) pager->showNextPage();
}

void SetupHealthViewController::enableHealthButtonPressed() {
    // Alerts go over the pager, the screen in front, when there is one.
    auto* pager = dynamic_cast<ui::ViewController*>(onboardDelegate());
    // dynamic_cast gives null when the delegate is not also a ViewController, and then the page
    // presents its own alerts.
    ui::ViewController& presenter = pager != nullptr ? *pager : *this;
    // healthSetup_ is dereferenced without a check, so the page must be built with a non-null
    // assistant.
    healthStatusTapped(presenter, *healthSetup_, this, [this] { advanceAfterAuthorization(); });
}

void SetupHealthViewController::advanceAfterAuthorization() {
    // Only notAvailable stops the advance, so both a granted and a refused request move on to the
    // next page.
    const auto status = static_cast<HealthAuthorizationStatus>(healthSetup_->authorizationStatus());
    if (status == HealthAuthorizationStatus::notAvailable) return;
    if (shell::OnboardingSkippable* pager = onboardDelegate()) pager->showNextPage();
}

}  // namespace health
