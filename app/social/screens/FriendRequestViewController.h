#pragma once

#include <memory>

#include "social/FriendInviteRequest.h"
#include "ui/ViewController.h"

class QLabel;
class QPushButton;

namespace social {

// Hears the friend-request sheet's answer. Held weakly by the sheet.
class FriendRequestViewControllerDelegate {
public:
    virtual ~FriendRequestViewControllerDelegate() = default;
    // The person accepted `invite`; called once the sheet has gone.
    virtual void acceptInvite(const FriendInviteRequest& invite) = 0;
};

// The sheet that offers an invite: a medium page sheet with a grabber, the inviter's name (plain text) and
// "Accept" / "Decline". Accept dismisses the sheet and, once it has gone, tells the delegate; decline only
// dismisses it. Without a delegate neither button does anything.
class FriendRequestViewController : public ui::ViewController {
public:
    // The sheet's own fixed texts; "{}" in the message is the inviter's name, filled in one pass.
    static constexpr const char* titleText = "Friend Request";
    static constexpr const char* messageTemplate = "{} wants to be your friend on Plimset.";
    static constexpr const char* acceptTitle = "Accept";
    static constexpr const char* declineTitle = "Decline";

    explicit FriendRequestViewController(FriendInviteRequest invite);

    const FriendInviteRequest& invite() const { return invite_; }
    std::weak_ptr<FriendRequestViewControllerDelegate> delegate;

    void accept();
    void decline();

protected:
    void loadView() override;

private:
    FriendInviteRequest invite_;
};

}  // namespace social
