#pragma once

#include <memory>
#include <string>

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
    // The person chose "Maybe Later"; told before the sheet goes.
    virtual void friendRequestDidDecline() {}
};

// The sheet that offers an invite: a medium page sheet with a grabber, a title and a message naming the inviter
// (plain text), "Let's Go!" and "Maybe Later". "Let's Go!" dismisses the sheet and, once it has gone, tells the
// delegate; "Maybe Later" tells the delegate, then dismisses the sheet. Without a delegate neither button does
// anything. A sheet closed any other way tells nobody.
class FriendRequestViewController : public ui::ViewController {
public:
    static constexpr const char* acceptTitle = "Let's Go!";
    static constexpr const char* declineTitle = "Maybe Later";
    // The sheet's texts for an inviter: the name is put in as it stands (plain text, never a template).
    static std::string titleText(const std::string& inviterDisplayName);
    static std::string messageText(const std::string& inviterDisplayName);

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
