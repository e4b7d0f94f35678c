#pragma once

#include <memory>

#include "ui/NavigationController.h"

class SelectableTabBarController;
namespace core {
class ObserverToken;
}

// The window's root once the store is ready: a navigation controller with a hidden bar whose root is the tab
// controller with the five tabs Stats, Calendar, PushUp, Leaderboard and Settings (PushUp selected), made by
// `shell::Registry`. On the first launch it shows the onboarding pages above the tabs; after a tip purchase it
// thanks the user.
class RootViewController : public ui::NavigationController {
public:
    static constexpr int pushUpTabIndex = 2;
    static constexpr const char* purchaseNotification = "IAPHelperPurchaseNotification";

    RootViewController();
    ~RootViewController() override;

    SelectableTabBarController* tabController() const { return tabController_; }
    void viewDidLoad() override;

private:
    void showThankYou();

    SelectableTabBarController* tabController_ = nullptr;
    std::unique_ptr<core::ObserverToken> purchaseObserver_;
};
