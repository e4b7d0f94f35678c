#include <gtest/gtest.h>

#include "StandInScreens.h"
#include "core/Date.h"
#include "shell/CalendarViewController.h"
#include "shell/GoalsTableViewController.h"
#include "shell/RootViewController.h"
#include "shell/Router.h"
#include "shell/SelectableTabBarController.h"
#include "shell/SettingsTableViewController.h"
#include "shell/ShellStoryboards.h"
#include "shell/StatsViewController.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerStandInScreens();
        shell::registerShellStoryboards();
        window_ = std::make_unique<ui::Window>();
        window_->setRootViewController(std::make_unique<RootViewController>());
        window_->makeKeyAndVisible();
        root_ = dynamic_cast<RootViewController*>(window_->rootViewController());
        ASSERT_NE(root_, nullptr);
    }
    void TearDown() override {
        window_.reset();
        ui::flushDeferredDeletes();
    }

    ui::TabBarController* tabs() const { return root_->tabController(); }
    ui::NavigationController* tab(int index) const {
        return dynamic_cast<ui::NavigationController*>(tabs()->viewControllers().at(static_cast<std::size_t>(index)));
    }
    ui::ViewController* startScreen() const { return tab(2)->viewControllers().front(); }
    ui::ViewController* top() const { return Router::topViewController(Router::rootViewController()); }

    std::unique_ptr<ui::Window> window_;
    RootViewController* root_ = nullptr;
};

TEST_F(RouterTest, TheShellHasFiveTabsWithPushUpSelected) {
    EXPECT_EQ(Router::rootViewController(), root_);
    EXPECT_TRUE(root_->isNavigationBarHidden());
    ASSERT_EQ(tabs()->viewControllers().size(), 5u);
    EXPECT_EQ(tabs()->selectedIndex(), RootViewController::pushUpTabIndex);
    EXPECT_NE(dynamic_cast<StatsViewController*>(tab(0)->topViewController()), nullptr);
    EXPECT_NE(dynamic_cast<CalendarViewController*>(tab(1)->topViewController()), nullptr);
    EXPECT_NE(dynamic_cast<StartPushUpWorkoutViewController*>(tab(2)->topViewController()), nullptr);
    EXPECT_EQ(tab(3)->tabBarItem().title, QStringLiteral("Leaderboard"));
    EXPECT_NE(dynamic_cast<SettingsTableViewController*>(tab(4)->topViewController()), nullptr);
}

TEST_F(RouterTest, TopViewControllerWalksTabsStacksAndPresentations) {
    EXPECT_EQ(Router::topViewController(nullptr), nullptr);
    EXPECT_EQ(top(), startScreen());

    // A pushed screen is on top of its stack.
    tab(2)->pushViewController(std::make_unique<ui::ViewController>(), false);
    EXPECT_EQ(top(), tab(2)->topViewController());

    // The selected tab decides; an alert presented there is on top of everything.
    tabs()->setSelectedIndex(0);
    EXPECT_EQ(top(), tab(0)->topViewController());
    auto* alert = tab(0)->topViewController()->present(
        std::make_unique<ui::AlertController>(QStringLiteral("Title"), QStringLiteral("Message")), false);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(top(), alert);
    EXPECT_EQ(Router::topViewController(tabs()), alert);

    // A screen presented by the stack itself, then an alert over it.
    alert->dismiss(false);
    auto* sheet =
        tab(0)->present(std::make_unique<ui::NavigationController>(std::make_unique<ui::ViewController>()), false);
    ASSERT_NE(sheet, nullptr);
    auto* sheetRoot = dynamic_cast<ui::NavigationController*>(sheet)->topViewController();
    EXPECT_EQ(top(), sheetRoot);
    auto* second = sheetRoot->present(std::make_unique<ui::AlertController>(QStringLiteral("A"), QString()), false);
    EXPECT_EQ(top(), second);
}

TEST_F(RouterTest, RootViewControllerNeedsAKeyWindowWithTheShell) {
    window_.reset();
    ui::flushDeferredDeletes();
    EXPECT_EQ(ui::Window::keyWindow(), nullptr);
    EXPECT_EQ(Router::rootViewController(), nullptr);
    EXPECT_FALSE(Router::openWorkout());
    EXPECT_FALSE(Router::openStats());
    Router::openGoals();  // nothing to do, nothing happens
    Router::openCalendar();

    ui::Window other;
    other.setRootViewController(std::make_unique<ui::ViewController>());
    other.makeKeyAndVisible();
    EXPECT_EQ(Router::rootViewController(), nullptr);
}

TEST_F(RouterTest, OpenWorkoutWithTheWorkoutScreenOnTopChangesNothing) {
    auto* workout = startScreen()->present(std::make_unique<PushUpWorkoutViewController>(), false);
    ASSERT_NE(workout, nullptr);
    EXPECT_TRUE(Router::openWorkout());
    EXPECT_EQ(startScreen()->presentedViewController(), workout);
    EXPECT_EQ(top(), workout);
}

TEST_F(RouterTest, OpenWorkoutStartsTheCountdownUnderAnotherSelectedTab) {
    tabs()->setSelectedIndex(0);
    EXPECT_TRUE(Router::openWorkout());
    EXPECT_NE(dynamic_cast<CountdownViewController*>(startScreen()->presentedViewController()), nullptr);
    EXPECT_EQ(tabs()->selectedIndex(), 0);
}

TEST_F(RouterTest, OpenWorkoutDismissesWhatThePushUpTabPresentsFirst) {
    auto* sheet = tab(2)->present(std::make_unique<ui::ViewController>(), false);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(Router::openWorkout());
    EXPECT_EQ(tab(2)->presentedViewController(), nullptr);
    EXPECT_NE(dynamic_cast<CountdownViewController*>(startScreen()->presentedViewController()), nullptr);
    EXPECT_NE(dynamic_cast<CountdownViewController*>(top()), nullptr);
}

TEST_F(RouterTest, OpenWorkoutNeedsTheStartScreenOnTopOfItsTab) {
    tab(2)->pushViewController(std::make_unique<ui::ViewController>(), false);
    EXPECT_FALSE(Router::openWorkout());
    EXPECT_EQ(startScreen()->presentedViewController(), nullptr);
}

TEST_F(RouterTest, OpenStatsSelectsTheStatsTab) {
    ASSERT_EQ(tabs()->selectedIndex(), 2);
    EXPECT_TRUE(Router::openStats());
    EXPECT_EQ(tabs()->selectedIndex(), 0);
    EXPECT_NE(dynamic_cast<StatsViewController*>(top()), nullptr);

    // Already there: true, nothing changes.
    EXPECT_TRUE(Router::openStats());
    EXPECT_EQ(tabs()->selectedIndex(), 0);

    // A screen pushed on the Stats tab: the tab is still selected, the pushed screen stays.
    tabs()->setSelectedIndex(4);
    tab(0)->pushViewController(std::make_unique<ui::ViewController>(), false);
    EXPECT_TRUE(Router::openStats());
    EXPECT_EQ(tabs()->selectedIndex(), 0);
    EXPECT_EQ(tab(0)->viewControllers().size(), 2u);
}

TEST_F(RouterTest, OpenGoalsPerformsTheGoalsSegueFromTheSettingsScreen) {
    Router::openGoals();
    EXPECT_EQ(tabs()->selectedIndex(), 4);
    ASSERT_EQ(tab(4)->viewControllers().size(), 2u);
    EXPECT_NE(dynamic_cast<GoalsTableViewController*>(tab(4)->topViewController()), nullptr);

    // The goals screen on top: the settings screen is not on top, nothing more happens.
    Router::openGoals();
    EXPECT_EQ(tab(4)->viewControllers().size(), 2u);
}

TEST_F(RouterTest, TheSettingsGoalsButtonOpensTheGoals) {
    tabs()->setSelectedIndex(4);
    QWidget* button = ui::findControl(tab(4)->topViewController()->view(), QStringLiteral("goalsButton"));
    ASSERT_NE(button, nullptr);
    ui::tap(button);
    EXPECT_NE(dynamic_cast<GoalsTableViewController*>(tab(4)->topViewController()), nullptr);
}

TEST_F(RouterTest, OpenCalendarSelectsTheCalendarAtToday) {
    auto* calendar = dynamic_cast<CalendarViewController*>(tab(1)->topViewController());
    ASSERT_NE(calendar, nullptr);
    auto* sheet = tab(1)->present(std::make_unique<ui::ViewController>(), false);
    ASSERT_NE(sheet, nullptr);
    Router::openCalendar();
    EXPECT_EQ(tabs()->selectedIndex(), 1);
    EXPECT_EQ(tab(1)->presentedViewController(), nullptr);
    ASSERT_TRUE(calendar->shownDate().has_value());
    EXPECT_EQ(calendar->shownDate()->secondsSince2001(), core::Date::now().secondsSince2001());
}

TEST(RouterLinks, AppStoreLink) {
    const QString plain = Router::appStoreURLString(false);
    EXPECT_TRUE(plain.startsWith(QStringLiteral("itms-apps://")));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("/app/id") + QLatin1String(Router::appStoreIdentifier)));
    EXPECT_EQ(Router::appStoreURLString(true), plain + QStringLiteral("?action=write-review"));
}

}  // namespace
