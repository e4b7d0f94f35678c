/*
 * Names the kind of program a link needs and the readable form of a link for failure alerts, and
 * opens links through `music::DesktopUrls`. When a link does not open, an alert is presented over
 * a given screen or over the screen in front. All `openOrExplain` overloads end in the one that
 * takes a `DesktopUrls`. The two "not handled" alerts go through `presentOverFront`, which shows
 * nothing when there is no screen or when either of those alerts is already in front.
 */
#include "ExternalLinks.h"

#include <QUrl>
#include <memory>

#include "RootViewController.h"
#include "Router.h"
#include "music/DesktopUrls.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/ViewController.h"

namespace shell {

QString programForLink(const QString& link) {
    // An unlisted scheme such as "ftp" falls through to "program for “ftp:” links".
    const QString scheme = QString::fromStdString(music::FreedesktopUrls::scheme(link.toStdString()));
    if (scheme == QLatin1String("mailto")) return QStringLiteral("mail program");
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return QStringLiteral("web browser");
    if (scheme == QLatin1String("appstream")) return QStringLiteral("software centre");
    if (scheme == QLatin1String("file")) return QStringLiteral("file manager");
    return QStringLiteral("program for “%1:” links").arg(scheme);
}

QString readableLink(const QString& link) {
    const QUrl url(link);
    // An unparsable link is shown exactly as given.
    if (!url.isValid()) return link;
    if (url.isLocalFile()) return url.toLocalFile();
    if (url.scheme() == QLatin1String("mailto")) {
        // The subject and body are the mail program's to show; a person reads whom the mail is for.
        const QString to = url.path(QUrl::FullyDecoded);
        return to.isEmpty() ? QStringLiteral("a new mail") : QStringLiteral("a new mail to ") + to;
    }
    // Percent-encoding is decoded for display, so "%20" shows as a space.
    return url.toDisplayString();
}

QString linkFailureMessage(const QString& link, bool handled) {
    const QString named = readableLink(link);
    // `handled` false means no desktop program takes the scheme, so the message names the kind of
    // program that is missing.
    if (!handled) {
        return QStringLiteral("No %1 is set up on this computer to open %2.").arg(programForLink(link), named);
    }
    return QStringLiteral("The desktop's link opener (xdg-open or gio) could not be started to open %1.").arg(named);
}

void presentLinkFailure(ui::ViewController& from, const QString& title, const QString& link, bool handled) {
    auto alert = std::make_unique<ui::AlertController>(title, linkFailureMessage(link, handled));
    alert->setObjectName(QStringLiteral("linkFailureAlert"));
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
    from.present(std::move(alert), true);
}

bool openOrExplain(ui::ViewController& from, const QString& title, const QString& link, music::DesktopUrls& urls) {
    const std::string url = link.toStdString();
    // Asking `canOpen` first tells the two failures apart: a known scheme whose `open` still fails
    // yields the "could not be started" message.
    const bool handled = urls.canOpen(url);
    if (handled && urls.open(url)) return true;
    presentLinkFailure(from, title, link, handled);
    return false;
}

bool openOrExplain(ui::ViewController& from, const QString& title, const QString& link) {
    return openOrExplain(from, title, link, music::DesktopUrls::shared());
}

bool openOrExplain(const QString& title, const QString& link) {
    ui::ViewController* front = Router::topViewController(Router::rootViewController());
    // With no screen to present over, the link is opened directly and a failure is only reported
    // through the return value.
    if (!front) return music::DesktopUrls::shared().open(link.toStdString());
    return openOrExplain(*front, title, link, music::DesktopUrls::shared());
}

namespace {

// One such alert at a time: a second refusal while the first is still in front adds nothing to read.
void presentOverFront(const QString& name, const QString& title, const QString& message) {
    // Only the front screen's object name is compared, so an earlier alert of this kind that is no
    // longer in front does not block a new one.
    ui::ViewController* front = Router::topViewController(Router::rootViewController());
    if (!front || front->objectName() == QLatin1String("linkNotHandledAlert") ||
        front->objectName() == QLatin1String("requestNotHandledAlert")) {
        return;
    }
    auto alert = std::make_unique<ui::AlertController>(title, message);
    alert->setObjectName(name);
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
    front->present(std::move(alert), true);
}

}  // namespace

void presentLinkNotHandled(const QString& link) {
    presentOverFront(QStringLiteral("linkNotHandledAlert"), QStringLiteral("Cannot Open Link"),
                     QStringLiteral("Plimset cannot open “%1”: it is not one of Plimset's links, or what it asks for "
                                    "cannot be done right now.")
                         .arg(link));
}

void presentRequestNotHandled(const QString& activityType) {
    presentOverFront(QStringLiteral("requestNotHandledAlert"), QStringLiteral("Cannot Do That"),
                     QStringLiteral("Plimset was asked for “%1” (by the assistant or another program), which it does "
                                    "not know or cannot do right now, so nothing was started.")
                         .arg(activityType));
}

}  // namespace shell
