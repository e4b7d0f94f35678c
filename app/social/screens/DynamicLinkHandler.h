#pragma once

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/LinkHandling.h"
#include "social/BackendFriends.h"
#include "social/DynamicLink.h"
#include "social/screens/FriendRequestViewController.h"

namespace ui {
class ViewController;
}

namespace social {

// Acts on the links that reach the app: the widget's link and the app's two schemes open the statistics or
// start a workout through the router, or hand the music service's redirect on as "spotify-redirect"; a
// friend-invite link runs the invite: the inviter's details from the backend behind a waiting alert, the
// friend-request sheet, and on acceptance the backend's accept behind another waiting alert and the outcome.
// It also builds the invite link the leaderboard shares. Main thread; make it with std::make_shared (each invite
// flow holds the handler until its backend call returns).
class DynamicLinkHandler final : public shell::LinkHandling,
                                 public FriendRequestViewControllerDelegate,
                                 public std::enable_shared_from_this<DynamicLinkHandler> {
public:
    static constexpr const char* spotifyRedirect = "spotify-redirect";

    // `friendInviteHost` answers the invite links' host (lower case) at each use; by default the setting
    // (`FriendInviteHost::current`). `inviteAddress` answers the backend's address, whose invitation pages'
    // links are invites too; by default the configured one (`configuredInviteAddress`).
    explicit DynamicLinkHandler(std::shared_ptr<BackendFriends> backendFriends,
                                std::function<std::string()> friendInviteHost = {},
                                std::function<std::string()> inviteAddress = {});

    // True when the link was ours and was taken (a friend-invite link is taken whatever happens after).
    bool handle(const QString& link) override;
    // "https://<friend-invite host>/<identifier>/<token>"; none when the identifier or token is not valid.
    std::optional<QUrl> inviteURL(const std::string& inviterUID, const std::string& inviteToken) const;
    // The sheet's acceptance: adds the friend behind a waiting alert and shows the outcome.
    void acceptInvite(const FriendInviteRequest& invite) override;

    // The waiting alert: no title, the message and a spinning indicator.
    static std::unique_ptr<ui::ViewController> makeWaitingAlert(const QString& message);

private:
    void openInvite(const LinkRoute& route);
    static void presentAlert(ui::ViewController& on, const char* title, const QString& message,
                             const char* actionTitle);

    std::shared_ptr<BackendFriends> backendFriends_;
    std::function<std::string()> friendInviteHost_;
    std::function<std::string()> inviteAddress_;
};

}  // namespace social
