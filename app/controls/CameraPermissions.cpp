/*
 * Gathers the camera-permission interface in one place: an in-app question with Don't Allow and OK
 * actions, an alert for refused access whose second action opens the app's settings page, and a
 * hop that brings an answer back onto the main queue. askForAccess keeps the question it presents
 * in a file-level weak pointer, and isAskingForAccess reads that pointer to tell whether the
 * question is still on screen.
 */
#include "controls/CameraPermissions.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "core/Bundle.h"
#include "dispatch/Queue.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace shell {

void CameraPermissions::deliverAccessResult(bool granted, std::function<void(bool)> completion) {
    // The completion and the answer are captured by value so they outlive the caller; an empty
    // function is skipped when the block runs.
    dispatch::Queue::main()->async([completion = std::move(completion), granted] {
        if (completion) completion(granted);
    });
}

void CameraPermissions::presentDeniedAlert(ui::ViewController* presenter) {
    // Without a presenter no alert is built and nothing else happens.
    if (presenter == nullptr) return;
    auto alert =
        std::make_unique<ui::AlertController>(QString::fromStdString(LocalizedStrings::camera_access_denied_title()),
                                              QString::fromStdString(LocalizedStrings::camera_access_denied_message()));
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
    alert->addAction(QString::fromStdString(LocalizedStrings::open_settings()),
                     ui::AlertController::ActionStyle::defaultStyle, [] { openAppSettings(); });
    presenter->present(std::move(alert), true);
}

void CameraPermissions::openAppSettings() {
    const auto identifier = core::Bundle::main().identifier();
    // A missing identifier, a URL that fails to parse or a missing shared application each end the
    // call quietly.
    if (!identifier) return;
    const QUrl url(QStringLiteral("app-settings:") + QString::fromStdString(*identifier));
    if (!url.isValid()) return;
    if (auto* app = ui::Application::shared()) app->openUrl(url);
}

namespace {
// The camera question on screen, if any.
QPointer<ui::ViewController>& cameraQuestion() {
    // QPointer clears itself when the presented controller is destroyed, so a question that is
    // gone reads as null instead of dangling.
    static QPointer<ui::ViewController> question;
    return question;
}
}  // namespace

bool CameraPermissions::isAskingForAccess() {
    const QPointer<ui::ViewController>& question = cameraQuestion();
    // A controller that still exists but is no longer presented, has no loaded view, or has a
    // hidden view counts as not asking.
    if (question.isNull() || !question->isBeingPresented()) return false;
    QWidget* view = question->viewIfLoaded();
    return view != nullptr && !view->isHidden();
}

void CameraPermissions::askForAccess(std::function<void(bool)> decide) {
    ui::Window* window = ui::Window::keyWindow();
    ui::ViewController* front = window != nullptr ? ui::topViewController(window->rootViewController()) : nullptr;
    // With no key window or no front controller, decide is never called, so the caller's request
    // stays pending.
    if (front == nullptr) return;
    const QString app = QString::fromStdString(core::Bundle::main().displayName().value_or("Plimset"));
    auto alert = std::make_unique<ui::AlertController>(
        "\u201C" + app + "\u201D Would Like to Access the Camera",
        QStringLiteral("The camera follows your face to count push-ups. The pictures stay on this computer."));
    // Each action holds its own copy of decide; only the tapped action calls it.
    alert->addAction(QStringLiteral("Don't Allow"), ui::AlertController::ActionStyle::cancel,
                     [decide] { decide(false); });
    alert->addAction(QStringLiteral("OK"), ui::AlertController::ActionStyle::defaultStyle, [decide] { decide(true); });
    // Replaces any earlier question, so isAskingForAccess then tracks this one.
    cameraQuestion() = front->present(std::move(alert), true);
}

}  // namespace shell
