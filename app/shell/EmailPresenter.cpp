/*
 * Builds the feedback mail and hands it to the desktop. A launcher, by default `xdg-email` started
 * detached, gets the recipient, subject and body, and when it cannot be started an alert offers a
 * mailto link instead. That link path first asks `canSendMail` whether any desktop program takes
 * mailto links, then asks the application to open the URL, and on either failure calls
 * `shell::presentLinkFailure` with the matching `handled` flag. Subject and body are rebuilt on
 * each call from the display name, the preferences and the system info, and the constructor can
 * swap both the launcher and the mail check.
 */
#include "EmailPresenter.h"

#include <QPointer>
#include <QProcess>
#include <QSysInfo>
#include <QUrl>

#include "ExternalLinks.h"
#include "model/Preferences.h"
#include "model/PushUpDetectionMethod.h"
#include "music/DesktopUrls.h"
#include "support/BundleProvider.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/ViewController.h"

namespace {

// The arguments go as a list, so subject and body reach `xdg-email` without shell quoting, and the
// recipient comes last as the positional argument; false only when the process could not be
// started.
bool launchDesktopMail(const EmailPresenter::Mail& mail) {
    return QProcess::startDetached(
        QStringLiteral("xdg-email"),
        {QStringLiteral("--subject"), QString::fromStdString(mail.subject), QStringLiteral("--body"),
         QString::fromStdString(mail.body), QString::fromStdString(mail.recipient)});
}

bool desktopHandlesMailto() { return music::DesktopUrls::shared().canOpen("mailto:"); }

}  // namespace

// An empty function stands for the default, so a test that replaces only one of the two keeps the
// other.
EmailPresenter::EmailPresenter(MailLauncher launcher, std::function<bool()> canSendMail)
    : launcher_(launcher ? std::move(launcher) : MailLauncher(launchDesktopMail)),
      canSendMail_(canSendMail ? std::move(canSendMail) : std::function<bool()>(desktopHandlesMailto)) {}

EmailPresenter& EmailPresenter::shared() {
    // Never deleted, so the reference stays usable even while other statics are destroyed at exit.
    static EmailPresenter* presenter = new EmailPresenter();  // kept for the process
    return *presenter;
}

bool EmailPresenter::canSendMail() const { return canSendMail_(); }

// With no display name the subject is " Feedback", with its leading space.
std::string EmailPresenter::feedbackSubject() { return BundleProvider::displayName().value_or("") + " Feedback"; }

std::string EmailPresenter::feedbackBody() {
    const auto stored = Preferences::shared().string(Preferences::PreferenceType::pushUpDetectionMethod);
    // No stored value, a stored text that `fromRawValue` does not recognise, and `none` all end up
    // as "Sensor none".
    const auto method = stored ? PushUpDetectionMethod::fromRawValue(*stored) : std::nullopt;
    const std::string sensor =
        method && *method != PushUpDetectionMethod::none ? std::string(method->rawValue()) : std::string("none");
    // Example shape: "\n\nApp version - <short version>\nSystem <product name> <kernel
    // version>\nSensor <method>".
    return "\n\nApp version - " + shortVersion() + "\nSystem " + QSysInfo::prettyProductName().toStdString() + " " +
           QSysInfo::kernelVersion().toStdString() + "\nSensor " + sensor;
}

void EmailPresenter::presentMailComposer(ui::ViewController& from) {
    // The launcher only reports whether the client started; whether the mail is later sent is not
    // seen here.
    if (!launcher_({supportAddress, feedbackSubject(), feedbackBody()})) presentMailUnavailableAlert(from);
}

void EmailPresenter::presentMailUnavailableAlert(ui::ViewController& from) {
    const QString message = QStringLiteral("You can try to email ") + QLatin1String(supportAddress) +
                            QStringLiteral(" from another device, or try to send the email from your mail program.");
    auto alert = std::make_unique<ui::AlertController>(
        QStringLiteral("Sorry, this device does not support sending mail."), message);
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
    alert->addAction(QStringLiteral("Open Mail"), ui::AlertController::ActionStyle::defaultStyle,
                     [this, screen = QPointer<ui::ViewController>(&from)] {
                         if (screen) openMailApp(*screen);
                     });
    from.present(std::move(alert), true);
}

QString EmailPresenter::mailtoLink() { return mailtoLink(supportAddress, feedbackSubject(), feedbackBody()); }

QString EmailPresenter::mailtoLink(const std::string& address, const std::string& subject, const std::string& body) {
    const auto encode = [](const std::string& text) {
        // The second argument lists characters left unencoded, next to letters, digits and -._~; a
        // space becomes %20 and a newline %0A, so "App version" becomes "App%20version".
        return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text), "!$&'()*+,;=:[]"));
    };
    return QStringLiteral("mailto:") + encode(address) + QStringLiteral("?subject=") + encode(subject) +
           QStringLiteral("&body=") + encode(body);
}

void EmailPresenter::openMailApp(ui::ViewController& from) {
    const QString link = mailtoLink();
    const QUrl url(link, QUrl::StrictMode);
    // A link that fails strict parsing is dropped silently, with no alert.
    if (!url.isValid()) return;
    const QString title = QStringLiteral("Cannot Open Mail");
    // With no mailto handler the alert says no mail program is set up (`handled` false).
    if (!canSendMail()) {
        shell::presentLinkFailure(from, title, link, false);
        return;
    }
    auto* app = ui::Application::shared();
    // A missing application object and a refused open both give the `handled` true message: the
    // opener could not be started.
    if (!app || !app->openUrl(url)) shell::presentLinkFailure(from, title, link, true);
}
