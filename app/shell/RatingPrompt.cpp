/*
 * Works out the page where the app is reviewed and shows the dialog that offers it.
 * `reviewPageUrl` prefers an appstream: link built from the bundle identifier when the desktop can
 * open it, and otherwise falls back to the store's web address switched to https. `present` adds a
 * cancel action and a rate action whose handler opens that page.
 */
#include "RatingPrompt.h"

#include <QPointer>

#include "ExternalLinks.h"
#include "RootViewController.h"
#include "Router.h"
#include "core/Bundle.h"
#include "music/DesktopUrls.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"

namespace shell {
namespace {

QString localized(const char* english) { return QString::fromStdString(LocalizedStrings::lookup(english)); }

// The app's component in the software centre: its bundle identifier, as in its desktop entry's name.
QString softwareCentreUrl() {
    return QStringLiteral("appstream://") + QString::fromStdString(core::Bundle::main().identifier().value_or(""));
}

// The store entry's web page: the same host and app identifier, over https.
QString webPageUrl() {
    QString url = Router::appStoreURLString(true);
    return QStringLiteral("https") + url.mid(url.indexOf(QLatin1Char(':')));
}

}  // namespace

QString reviewPageUrl(const music::DesktopUrls& urls) {
    const QString centre = softwareCentreUrl();
    return urls.canOpen(centre.toStdString()) ? centre : webPageUrl();
}

bool openReviewPage() {
    return openOrExplain(localized(RatingPrompt::reviewFailureTitle), reviewPageUrl(music::DesktopUrls::shared()));
}

bool openReviewPage(music::DesktopUrls& urls) { return urls.open(reviewPageUrl(urls).toStdString()); }

void RatingPrompt::requestReview() {
    if (ui::ViewController* top = Router::topViewController(Router::rootViewController())) present(*top);
}

bool RatingPrompt::present(ui::ViewController& from) {
    auto alert = std::make_unique<ui::AlertController>(localized(title), localized(message));
    alert->addAction(localized(laterAction), ui::AlertController::ActionStyle::cancel);
    // The opener is copied into the handler as a pointer; when it is null, the desktop's shared
    // opener is used at the time of the tap.
    music::DesktopUrls* urls = urls_;
    alert->addAction(localized(rateAction), ui::AlertController::ActionStyle::defaultStyle,
                     [urls, screen = QPointer<ui::ViewController>(&from)] {
                         music::DesktopUrls& desktop = urls ? *urls : music::DesktopUrls::shared();
                         // The screen is held weakly. If it has gone before the tap, the page is
                         // opened without a screen to explain a failure on.
                         if (screen) {
                             openOrExplain(*screen, localized(reviewFailureTitle), reviewPageUrl(desktop), desktop);
                         } else {
                             openReviewPage(desktop);
                         }
                     });
    // A null result from present means nothing was shown.
    return from.present(std::move(alert), true) != nullptr;
}

}  // namespace shell
