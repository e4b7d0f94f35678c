/*
 * Routes each incoming link by the action `routeLink` picks: the statistics and workout actions go
 * to the router, the music redirect is posted on the default notification center with the whole
 * link under "url", and a friend invite starts an asynchronous flow. That flow shows a waiting
 * alert on the top screen and asks the backend for the inviter. Back on the main queue, it
 * dismisses the alert, then shows either an error alert or the friend-request sheet with this
 * handler as its delegate. `acceptInvite` repeats the pattern around the backend's accept call.
 * Every callback captures `shared_from_this()`, so the handler must already be owned by a
 * `shared_ptr` before a link arrives.
 */
#include "social/screens/DynamicLinkHandler.h"

#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "ports/AuthManager.h"
#include "shell/RootViewController.h"
#include "shell/Router.h"
#include "social/FriendInviteHost.h"
#include "ui/ActivityIndicator.h"
#include "ui/AlertController.h"

namespace social {
namespace {

// The screen in front, found from the root; it can be null, so each caller checks it before
// presenting.
ui::ViewController* topScreen() { return Router::topViewController(Router::rootViewController()); }

// Dismisses the waiting alert `alert` that `presenter` shows, then runs `next`; runs `next` at once when the
// alert is no longer in front of it (dismissing then would take the presenter itself away).
void dismissWaitingAlert(ui::ViewController& presenter, const QPointer<ui::ViewController>& alert,
                         std::function<void()> next) {
    // `next` goes to the dismissal's completion rather than running here, so it follows the
    // alert's going away; a destroyed alert (null `QPointer`) also takes the direct branch.
    if (alert && presenter.presentedViewController() == alert.data()) {
        presenter.dismiss(true, std::move(next));
    } else {
        next();
    }
}

}  // namespace

DynamicLinkHandler::DynamicLinkHandler(std::shared_ptr<BackendFriends> backendFriends,
                                       std::function<std::string()> friendInviteHost,
                                       std::function<std::string()> inviteAddress)
    : backendFriends_(std::move(backendFriends)),
      friendInviteHost_(std::move(friendInviteHost)),
      inviteAddress_(std::move(inviteAddress)) {
    // Calling an empty `std::function` throws, so filling both defaults here lets `handle` and
    // `inviteURL` call them without checking.
    if (!friendInviteHost_) friendInviteHost_ = &FriendInviteHost::current;
    if (!inviteAddress_) {
        inviteAddress_ = &configuredInviteAddress;
    }
}

bool DynamicLinkHandler::handle(const QString& link) {
    const std::string text = link.toStdString();
    // The host and address are read again for every link, so a changed setting applies to the next
    // link without rebuilding the handler.
    const LinkRoute route = routeLink(text, friendInviteHost_(), inviteAddress_());
    switch (route.action) {
        case LinkRoute::Action::openStats:
            return Router::openStats();
        case LinkRoute::Action::openWorkout:
            return Router::openWorkout();
        case LinkRoute::Action::spotifyRedirect:
            // Answers true whether or not anyone is listening for the notification.
            core::NotificationCenter::defaultCenter().post(spotifyRedirect, nullptr, {{"url", text}});
            return true;
        case LinkRoute::Action::friendInvite:
            // Taken even when `openInvite` returns early (a path too short, no screen to present
            // on).
            openInvite(route);
            return true;
        case LinkRoute::Action::none:
            break;
    }
    // The action `none`: false tells the caller the link was not one of ours.
    return false;
}

std::optional<QUrl> DynamicLinkHandler::inviteURL(const std::string& inviterUID, const std::string& inviteToken) const {
    const auto text = social::inviteURL(inviterUID, inviteToken, friendInviteHost_());
    if (!text) return std::nullopt;
    // Strict parsing: text that `QUrl` rejects gives an invalid URL, not a tolerantly corrected
    // one.
    return QUrl(QString::fromStdString(*text), QUrl::StrictMode);
}

std::unique_ptr<ui::ViewController> DynamicLinkHandler::makeWaitingAlert(const QString& message) {
    auto alert = std::make_unique<ui::AlertController>(QString(), message);
    auto* indicator = new ui::ActivityIndicator(ui::ActivityIndicator::Size::medium);
    indicator->setObjectName(QStringLiteral("waitingIndicator"));
    indicator->startAnimating();
    alert->addSubview(indicator);
    return alert;
}

void DynamicLinkHandler::presentAlert(ui::ViewController& on, const char* title, const QString& message,
                                      const char* actionTitle) {
    auto alert = std::make_unique<ui::AlertController>(QString::fromUtf8(title), message);
    alert->addAction(QString::fromUtf8(actionTitle), ui::AlertController::ActionStyle::defaultStyle);
    on.present(std::move(alert), true);
}

void DynamicLinkHandler::openInvite(const LinkRoute& route) {
    // A path too short to be an invite is dropped silently: no alert, no backend call.
    if (route.invitePath == LinkRoute::InvitePath::tooShort) return;
    ui::ViewController* top = topScreen();
    if (!top) return;
    // An identifier or token that cannot be one never reaches the backend.
    if (route.invitePath == LinkRoute::InvitePath::invalid || !route.invite) {
        presentAlert(*top, inviteText::oops, QString::fromUtf8(inviteText::notValid), inviteText::ok);
        return;
    }
    // Guarded pointers let the later callbacks see whether the presenter or the waiting alert was
    // destroyed while the backend call ran.
    QPointer<ui::ViewController> presenter(top);
    QPointer<ui::ViewController> waiting(top->present(makeWaitingAlert(QString::fromUtf8(inviteText::loading)), true));
    auto self = shared_from_this();
    backendFriends_->getInviterInfo(
        route.invite->inviterUID, route.invite->inviteToken,
        [self, presenter, waiting](const core::Result<FriendInviteRequest>& result) {
            // The backend's callback is not assumed to run on the main thread; every screen change
            // happens after this hop.
            dispatch::Queue::main()->async([self, presenter, waiting, result] {
                // With the presenter gone nothing is shown, and the waiting alert is left to
                // whatever destroyed it.
                if (!presenter) return;
                dismissWaitingAlert(*presenter, waiting, [self, presenter, result] {
                    // Checked again because the dismissal completes later, and the presenter can
                    // go in between.
                    if (!presenter) return;
                    if (!result) {
                        presentAlert(*presenter, inviteText::oops,
                                     QString::fromStdString(inviteErrorMessage(result.error())), inviteText::ok);
                        return;
                    }
                    auto sheet = std::make_unique<FriendRequestViewController>(*result);
                    // The sheet holds the handler weakly, so its acceptance reaches `acceptInvite`
                    // only while some `shared_ptr` still owns the handler.
                    sheet->delegate = self;
                    presenter->present(std::move(sheet), true);
                });
            });
        });
}

void DynamicLinkHandler::acceptInvite(const FriendInviteRequest& invite) {
    ui::ViewController* top = topScreen();
    if (!top) return;
    QPointer<ui::ViewController> presenter(top);
    QPointer<ui::ViewController> waiting(
        top->present(makeWaitingAlert(QString::fromUtf8(inviteText::addingFriend)), true));
    auto self = shared_from_this();
    backendFriends_->acceptInvite(
        invite.inviterUID, invite.inviteToken, [self, presenter, waiting, invite](bool accepted) {
            dispatch::Queue::main()->async([self, presenter, waiting, invite, accepted] {
                if (!presenter) return;
                // The inner step does not capture `self`: `presentAlert` and
                // `AuthManager::syncWorkouts` are both static calls.
                dismissWaitingAlert(*presenter, waiting, [presenter, invite, accepted] {
                    if (!presenter) return;
                    if (accepted) {
                        // Both boards now hold both: the totals go up and the board reloads when they are in.
                        AuthManager::syncWorkouts();
                        presentAlert(*presenter, inviteText::friendsTitle,
                                     QString::fromStdString(friendsMessage(invite.inviterDisplayName)),
                                     inviteText::awesome);
                    } else {
                        presentAlert(*presenter, inviteText::oops, QString::fromUtf8(inviteText::couldNotAdd),
                                     inviteText::ok);
                    }
                });
            });
        });
}

}  // namespace social
