/*
 * Builds the shell's root: a navigation controller with a hidden bar whose first screen is the tab
 * controller the registry fills, with the onboarding pages pushed above it on first launch. When
 * the view loads it also subscribes to the purchase notification on the main queue, and each
 * notification shows a thank-you alert over whatever screen is in front.
 */
#include "RootViewController.h"

#include "Registry.h"
#include "Router.h"
#include "SelectableTabBarController.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "model/Preferences.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Storyboard.h"

namespace {
QString localized(const char* english) { return QString::fromStdString(LocalizedStrings::lookup(english)); }

// The five tabs, each made by the registry around its subsystem's root (or the generic empty screen).
std::unique_ptr<SelectableTabBarController> makeTabs() {
    auto tabs = std::make_unique<SelectableTabBarController>();
    std::vector<std::unique_ptr<ui::ViewController>> screens;
    // The screens follow the order of allTabs, so pushUpTabIndex 2 selects the PushUp tab.
    for (const shell::Tab tab : shell::allTabs) screens.push_back(shell::Registry::shared().makeTab(tab));
    tabs->setViewControllers(std::move(screens));
    tabs->setSelectedIndex(RootViewController::pushUpTabIndex);
    return tabs;
}
}  // namespace

RootViewController::RootViewController() : ui::NavigationController(makeTabs()) {
    // The static_cast relies on makeTabs having made the navigation controller's only root screen.
    tabController_ = static_cast<SelectableTabBarController*>(viewControllers().front());
    setNavigationBarHidden(true);
}

RootViewController::~RootViewController() = default;

void RootViewController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();

    Preferences& preferences = Preferences::shared();
    if (!preferences.boolValue(Preferences::PreferenceType::hasOnboarded)) {
        const auto onboarding = ui::Storyboard::named(QStringLiteral("Onboarding"));
        // The flag is set only once the onboarding screen was made, so a missing storyboard leaves
        // onboarding pending for the next launch.
        if (auto pages = onboarding ? onboarding->instantiateInitialViewController() : nullptr) {
            pushViewController(std::move(pages), false);
            preferences.setBool(true, Preferences::PreferenceType::hasOnboarded);
        }
    }

    purchaseObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        purchaseNotification, nullptr, dispatch::Queue::main(), [this](const core::Notification&) { showThankYou(); });
}

void RootViewController::showThankYou() {
    const QString message = localized("I greatly appreciate your support.") + QLatin1Char('\n') +
                            localized("If there's anything you'd like suggest, I'm all ears. Thanks again!") +
                            QStringLiteral("\n\n- ") + localized("The Plimset team");
    auto alert = std::make_unique<ui::AlertController>(localized("Thank You!"), message);
    alert->addAction(localized("You're the Best"), ui::AlertController::ActionStyle::cancel);
    // With no shell root or no screen in front, the thanks is dropped without showing anything.
    if (ui::ViewController* top = Router::topViewController(Router::rootViewController())) {
        top->present(std::move(alert), true);
    }
}
