/*
 * Exercises the shell's Router against a real `RootViewController` in a key window, with the fake
 * subsystem behind four tabs and the Leaderboard left to the shell's generic screen. Each run
 * clears the shared registry, lets the shell and then the subsystem register, and only then builds
 * the shell, so the tabs come from what is registered. The tests push, present and switch tabs by
 * hand, then check which screen `Router::topViewController` reports and what the open calls
 * change. Registry identifiers, interface files and the store link have tests of their own.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <functional>
#include <vector>

#include "FakeSubsystem.h"
#include "core/Date.h"
#include "shell/CalendarNavigationController.h"
#include "shell/EmptyTabViewController.h"
#include "shell/LeaderboardNavigationController.h"
#include "shell/PushUpNavigationController.h"
#include "shell/RootViewController.h"
#include "shell/Router.h"
#include "shell/SelectableTabBarController.h"
#include "shell/SettingsNavigationViewController.h"
#include "shell/StatsNavigationController.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using fake::CalendarScreen;
using fake::CountdownScreen;
using fake::GoalsScreen;
using fake::SettingsScreen;
using fake::StartScreen;
using fake::StatsScreen;
using fake::WorkoutScreen;

// The shell with the fake subsystem behind four of its tabs (the Leaderboard left to the generic screen).
class RouterTest : public ::testing::Test {
protected:
    // Order matters: earlier tests' registrations are cleared, the shell's own and then the
    // subsystem's go in, and the shell is built last from them.
    void SetUp() override {
        registry().clear();
        shell::registerSubsystem(registry());
        registerSubsystems();
        showShell();
    }
    // The window goes first so its screens are destroyed while the registry still holds their
    // registrations; the flush completes deletions deferred by dismissals.
    void TearDown() override {
        window_.reset();
        ui::flushDeferredDeletes();
        registry().clear();
    }
    // Overridden by EmptyShellTest to leave every tab to the shell's generic screen.
    virtual void registerSubsystems() { fake::registerSubsystem(registry()); }
    // A test calls this again after more registrations; assigning `window_` destroys the old
    // window and with it the old shell.
    void showShell() {
        window_ = std::make_unique<ui::Window>();
        window_->setRootViewController(std::make_unique<RootViewController>());
        window_->makeKeyAndVisible();
        // The window owns the root screen; `root_` is a non-owning pointer into it, valid until
        // `window_` is reset or replaced.
        root_ = dynamic_cast<RootViewController*>(window_->rootViewController());
        ASSERT_NE(root_, nullptr);
    }
    static shell::Registry& registry() { return shell::Registry::shared(); }

    ui::TabBarController* tabs() const { return root_->tabController(); }
    // Tab indices are 0 Stats, 1 Calendar, 2 PushUp, 3 Leaderboard, 4 Settings, as the first test
    // checks; `at` throws for an index past the fifth tab.
    ui::NavigationController* tab(int index) const {
        return dynamic_cast<ui::NavigationController*>(tabs()->viewControllers().at(static_cast<std::size_t>(index)));
    }
    // The PushUp tab's root screen, whatever is pushed over it or presented from it.
    ui::ViewController* startScreen() const { return tab(2)->viewControllers().front(); }
    // The screen in front of the whole window, searched from the key window's root.
    ui::ViewController* top() const { return Router::topViewController(Router::rootViewController()); }

    std::unique_ptr<ui::Window> window_;
    RootViewController* root_ = nullptr;
};

TEST_F(RouterTest, TheShellHasFiveTabsWithPushUpSelected) {
    EXPECT_EQ(Router::rootViewController(), root_);
    EXPECT_TRUE(root_->isNavigationBarHidden());
    ASSERT_EQ(tabs()->viewControllers().size(), 5u);
    // The selected index is 2, the PushUp tab, which later tests assume when they start.
    EXPECT_EQ(tabs()->selectedIndex(), RootViewController::pushUpTabIndex);
    EXPECT_NE(dynamic_cast<StatsNavigationController*>(tab(0)), nullptr);
    EXPECT_NE(dynamic_cast<StatsScreen*>(tab(0)->topViewController()), nullptr);
    EXPECT_NE(dynamic_cast<CalendarNavigationController*>(tab(1)), nullptr);
    EXPECT_NE(dynamic_cast<CalendarScreen*>(tab(1)->topViewController()), nullptr);
    EXPECT_NE(dynamic_cast<PushUpNavigationController*>(tab(2)), nullptr);
    EXPECT_NE(dynamic_cast<StartScreen*>(tab(2)->topViewController()), nullptr);
    // The Leaderboard has no fake root, so only its controller class and its title are checked.
    EXPECT_NE(dynamic_cast<LeaderboardNavigationController*>(tab(3)), nullptr);
    EXPECT_EQ(tab(3)->tabBarItem().title, QStringLiteral("Leaderboard"));
    EXPECT_NE(dynamic_cast<SettingsNavigationViewController*>(tab(4)), nullptr);
    EXPECT_NE(dynamic_cast<SettingsScreen*>(tab(4)->topViewController()), nullptr);
    // The tab items come from the shell, whoever fills the tab.
    const std::vector<QString> titles = {QStringLiteral("Stats"), QStringLiteral("Calendar"),
                                         QStringLiteral("Push-Ups"), QStringLiteral("Leaderboard"),
                                         QStringLiteral("Settings")};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tab(i)->tabBarItem().title, titles[static_cast<std::size_t>(i)]) << i;
        // Every tab item carries a picture, including those of the tabs the fake fills.
        EXPECT_FALSE(tab(i)->tabBarItem().image.isNull()) << i;
    }
}

TEST_F(RouterTest, TopViewControllerWalksTabsStacksAndPresentations) {
    // A null start gives null instead of a crash.
    EXPECT_EQ(Router::topViewController(nullptr), nullptr);
    EXPECT_EQ(top(), startScreen());

    // A pushed screen is on top of its stack.
    tab(2)->pushViewController(std::make_unique<ui::ViewController>(), false);
    // After the push, the pushed screen is the stack's top and the screen in front.
    EXPECT_EQ(top(), tab(2)->topViewController());

    // The selected tab decides; an alert presented there is on top of everything.
    tabs()->setSelectedIndex(0);
    EXPECT_EQ(top(), tab(0)->topViewController());
    // Presented from the selected tab's top screen, not from the tab's navigation controller.
    auto* alert = tab(0)->topViewController()->present(
        std::make_unique<ui::AlertController>(QStringLiteral("Title"), QStringLiteral("Message")), false);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(top(), alert);
    // Starting the search at the tab controller gives the same answer as starting at the root.
    EXPECT_EQ(Router::topViewController(tabs()), alert);

    // A screen presented by the stack itself, then an alert over it.
    alert->dismiss(false);
    // Presented by the navigation controller itself; the router descends into the presented
    // navigation stack to its top screen.
    auto* sheet =
        tab(0)->present(std::make_unique<ui::NavigationController>(std::make_unique<ui::ViewController>()), false);
    ASSERT_NE(sheet, nullptr);
    auto* sheetRoot = dynamic_cast<ui::NavigationController*>(sheet)->topViewController();
    EXPECT_EQ(top(), sheetRoot);
    // Presentations chain: the alert over the sheet's root is what is in front.
    auto* second = sheetRoot->present(std::make_unique<ui::AlertController>(QStringLiteral("A"), QString()), false);
    EXPECT_EQ(top(), second);
}

TEST_F(RouterTest, RootViewControllerNeedsAKeyWindowWithTheShell) {
    // With the window gone there is no key window, so the router has no root; `openWorkout` and
    // `openStats` report this with false.
    window_.reset();
    ui::flushDeferredDeletes();
    EXPECT_EQ(ui::Window::keyWindow(), nullptr);
    EXPECT_EQ(Router::rootViewController(), nullptr);
    EXPECT_FALSE(Router::openWorkout());
    EXPECT_FALSE(Router::openStats());
    // Both open calls return nothing, so the test only checks that they run without a shell.
    Router::openGoals();  // nothing to do, nothing happens
    Router::openCalendar();

    // A key window whose root is not the shell's `RootViewController` does not count either.
    ui::Window other;
    other.setRootViewController(std::make_unique<ui::ViewController>());
    other.makeKeyAndVisible();
    EXPECT_EQ(Router::rootViewController(), nullptr);
}

TEST_F(RouterTest, OpenWorkoutWithTheWorkoutScreenOnTopChangesNothing) {
    // Presented straight from the start screen, the way the workout is reached.
    auto* workout = startScreen()->present(std::make_unique<WorkoutScreen>(), false);
    ASSERT_NE(workout, nullptr);
    // `openWorkout` reports true but leaves the running workout in place and presents no countdown
    // over it.
    EXPECT_TRUE(Router::openWorkout());
    EXPECT_EQ(startScreen()->presentedViewController(), workout);
    EXPECT_EQ(top(), workout);
}

// The workout is presented from the PushUp tab's start screen and drawn over the whole shell, whichever tab is
// selected: that is the screen in front, for the router and for scripts.
TEST_F(RouterTest, AScreenPresentedFromAnotherTabIsInFrontOfTheSelectedTab) {
    // Stats, Calendar and Settings: each tab the fake fills other than PushUp.
    for (int selected : {0, 1, 4}) {
        SCOPED_TRACE(selected);
        tabs()->setSelectedIndex(selected);
        auto* workout = startScreen()->present(std::make_unique<WorkoutScreen>(), false);
        ASSERT_NE(workout, nullptr);
        EXPECT_EQ(top(), workout);
        auto* alert = workout->present(std::make_unique<ui::AlertController>(QStringLiteral("A"), QString()), false);
        EXPECT_EQ(top(), alert);
        // Dismissing from the start screen takes the workout and the alert on it away; the flush
        // completes their deletion before the next round.
        startScreen()->dismiss(false);
        ui::flushDeferredDeletes();
        EXPECT_EQ(top(), tab(selected)->topViewController());
    }
    // Presented by the PushUp tab's navigation controller itself.
    tabs()->setSelectedIndex(0);
    // Presented by the PushUp navigation controller rather than by its start screen, and still in
    // front while tab 0 is selected.
    auto* sheet = tab(2)->present(std::make_unique<ui::ViewController>(), false);
    EXPECT_EQ(top(), sheet);
}

// A start handed over while an alert is up in front of the running workout leaves that workout running.
TEST_F(RouterTest, OpenWorkoutUnderAnAlertKeepsTheRunningWorkout) {
    // Run once with the PushUp tab selected and once under the Stats tab.
    for (int selected : {2, 0}) {
        SCOPED_TRACE(selected);
        tabs()->setSelectedIndex(selected);
        auto* workout = startScreen()->present(std::make_unique<WorkoutScreen>(), false);
        ASSERT_NE(workout, nullptr);
        auto* alert = workout->present(std::make_unique<ui::AlertController>(QStringLiteral("A"), QString()), false);
        ASSERT_NE(alert, nullptr);
        // The alert is in front, yet `openWorkout` finds the workout under it and keeps both the
        // workout and its alert.
        EXPECT_TRUE(Router::openWorkout());
        ui::flushDeferredDeletes();
        EXPECT_EQ(startScreen()->presentedViewController(), workout);
        EXPECT_EQ(workout->presentedViewController(), alert);
        // Clears the workout before the next selected tab so each round starts from the bare start
        // screen.
        startScreen()->dismiss(false);
        ui::flushDeferredDeletes();
    }
    // Another screen over the workout (the summary) is not the workout: the new start goes ahead.
    auto* workout = startScreen()->present(std::make_unique<WorkoutScreen>(), false);
    // A plain screen over the workout plays the summary; with it there, `openWorkout` replaces the
    // workout by the countdown.
    ASSERT_NE(workout->present(std::make_unique<ui::ViewController>(), false), nullptr);
    EXPECT_TRUE(Router::openWorkout());
    EXPECT_NE(dynamic_cast<CountdownScreen*>(startScreen()->presentedViewController()), nullptr);
}

TEST_F(RouterTest, OpenWorkoutStartsTheCountdownUnderAnotherSelectedTab) {
    tabs()->setSelectedIndex(0);
    // The countdown is presented from the PushUp start screen while the selected tab stays on
    // Stats.
    EXPECT_TRUE(Router::openWorkout());
    EXPECT_NE(dynamic_cast<CountdownScreen*>(startScreen()->presentedViewController()), nullptr);
    EXPECT_EQ(tabs()->selectedIndex(), 0);
    EXPECT_NE(dynamic_cast<CountdownScreen*>(top()), nullptr) << "the countdown is drawn in front";
}

TEST_F(RouterTest, OpenWorkoutDismissesWhatThePushUpTabPresentsFirst) {
    // A sheet presented by the PushUp navigation controller is dismissed before the countdown is
    // presented from the start screen.
    auto* sheet = tab(2)->present(std::make_unique<ui::ViewController>(), false);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(Router::openWorkout());
    EXPECT_EQ(tab(2)->presentedViewController(), nullptr);
    EXPECT_NE(dynamic_cast<CountdownScreen*>(startScreen()->presentedViewController()), nullptr);
    EXPECT_NE(dynamic_cast<CountdownScreen*>(top()), nullptr);
}

TEST_F(RouterTest, OpenWorkoutNeedsTheStartScreenOnTopOfItsTab) {
    // A pushed screen covers the start screen in its stack, so `openWorkout` refuses and presents
    // nothing.
    tab(2)->pushViewController(std::make_unique<ui::ViewController>(), false);
    EXPECT_FALSE(Router::openWorkout());
    EXPECT_EQ(startScreen()->presentedViewController(), nullptr);
}

TEST_F(RouterTest, OpenStatsSelectsTheStatsTab) {
    // The fixture builds the shell with PushUp selected.
    ASSERT_EQ(tabs()->selectedIndex(), 2);
    EXPECT_TRUE(Router::openStats());
    EXPECT_EQ(tabs()->selectedIndex(), 0);
    EXPECT_NE(dynamic_cast<StatsScreen*>(top()), nullptr);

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
    // `openGoals` returns nothing, so the result is read from the Settings stack.
    Router::openGoals();
    EXPECT_EQ(tabs()->selectedIndex(), 4);
    ASSERT_EQ(tab(4)->viewControllers().size(), 2u);
    EXPECT_NE(dynamic_cast<GoalsScreen*>(tab(4)->topViewController()), nullptr);

    // The goals screen on top: the settings screen is not on top, nothing more happens.
    Router::openGoals();
    EXPECT_EQ(tab(4)->viewControllers().size(), 2u);
}

TEST_F(RouterTest, OpenCalendarSelectsTheCalendarAtToday) {
    auto* calendar = dynamic_cast<CalendarScreen*>(tab(1)->topViewController());
    ASSERT_NE(calendar, nullptr);
    // A sheet over the Calendar tab, which `openCalendar` has to dismiss.
    auto* sheet = tab(1)->present(std::make_unique<ui::ViewController>(), false);
    ASSERT_NE(sheet, nullptr);
    Router::openCalendar();
    EXPECT_EQ(tabs()->selectedIndex(), 1);
    EXPECT_EQ(tab(1)->presentedViewController(), nullptr);
    // By now the calendar's view is loaded and `Routes::scrollToDate` has stored today's date.
    EXPECT_TRUE(calendar->isViewLoaded());
    ASSERT_TRUE(calendar->shownDate.has_value());
    EXPECT_EQ(calendar->shownDate->secondsSince2001(), core::Date::now().secondsSince2001());

    // Another screen on top of the Calendar tab: nothing happens.
    tabs()->setSelectedIndex(2);
    calendar->shownDate.reset();
    // With a screen pushed over the calendar, `openCalendar` neither switches tabs nor scrolls.
    tab(1)->pushViewController(std::make_unique<ui::ViewController>(), false);
    Router::openCalendar();
    EXPECT_EQ(tabs()->selectedIndex(), 2);
    EXPECT_FALSE(calendar->shownDate.has_value());
}

// From the workout's summary: the workout screens are presented from the PushUp tab's start screen and cover
// every tab, so they go (without animation) before the Calendar tab is seen at today.
TEST_F(RouterTest, OpenCalendarFromTheWorkoutScreensTakesThemAwayFirst) {
    auto* calendar = dynamic_cast<CalendarScreen*>(tab(1)->topViewController());
    ASSERT_NE(calendar, nullptr);
    // Two presenters for the workout: the start screen and the PushUp navigation controller
    // itself.
    struct Case {
        const char* name;
        std::function<ui::ViewController*()> presenter;
    };
    const std::vector<Case> cases = {
        {"over the start screen", [this] { return startScreen(); }},
        {"over the PushUp tab", [this] { return static_cast<ui::ViewController*>(tab(2)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tabs()->setSelectedIndex(2);
        calendar->shownDate.reset();
        auto workout = std::make_unique<WorkoutScreen>();
        workout->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
        auto* shown = c.presenter()->present(std::move(workout), false);
        ASSERT_NE(shown, nullptr);
        // A plain screen over the workout plays the summary, so the router starts from the top of
        // a two-level presentation.
        auto* summary = shown->present(std::make_unique<ui::ViewController>(), false);
        ASSERT_NE(summary, nullptr);
        ASSERT_EQ(top(), summary);

        Router::openCalendar();
        // Completes the deferred deletions of the dismissed screens before the checks.
        ui::flushDeferredDeletes();
        EXPECT_EQ(c.presenter()->presentedViewController(), nullptr);
        EXPECT_EQ(tabs()->selectedIndex(), 1);
        EXPECT_EQ(top(), calendar) << "the calendar is what the person sees";
        ASSERT_TRUE(calendar->shownDate.has_value());
        EXPECT_EQ(calendar->shownDate->secondsSince2001(), core::Date::now().secondsSince2001());
    }
}

// The shell alone: every tab shows the one generic screen with its title and picture; the router finds the
// tabs but no screen it could act on.
class EmptyShellTest : public RouterTest {
protected:
    // No fake registrations: only `shell::registerSubsystem` has run, so each tab holds the
    // shell's `EmptyTabViewController`.
    void registerSubsystems() override {}
};

TEST_F(EmptyShellTest, EveryTabShowsTheGenericScreenWithItsTitleAndPicture) {
    ASSERT_EQ(tabs()->viewControllers().size(), 5u);
    EXPECT_EQ(tabs()->selectedIndex(), RootViewController::pushUpTabIndex);
    const std::vector<QString> titles = {QStringLiteral("Stats"), QStringLiteral("Calendar"),
                                         QStringLiteral("Push-Ups"), QStringLiteral("Leaderboard"),
                                         QStringLiteral("Settings")};
    for (int i = 0; i < 5; ++i) {
        auto* screen = dynamic_cast<EmptyTabViewController*>(tab(i)->topViewController());
        ASSERT_NE(screen, nullptr) << i;
        EXPECT_EQ(screen->title(), titles[static_cast<std::size_t>(i)]);
        // The generic screen has one identifier, the same for all five tabs.
        EXPECT_EQ(registry().identifier(screen), QStringLiteral("EmptyTabViewController"));
        EXPECT_EQ(ui::text(ui::findControl(screen->view(), QStringLiteral("emptyTabTitleLabel"))),
                  titles[static_cast<std::size_t>(i)]);
        auto* picture = ui::findControl<QLabel>(screen->view(), QStringLiteral("emptyTabImage"));
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->pixmap().isNull()) << i;
    }

    // With only generic screens there is no start screen for `openWorkout`; `openCalendar` and
    // `openGoals` find no calendar or settings screen and change nothing.
    EXPECT_FALSE(Router::openWorkout());
    EXPECT_EQ(startScreen()->presentedViewController(), nullptr);
    Router::openCalendar();
    Router::openGoals();
    EXPECT_EQ(tabs()->selectedIndex(), RootViewController::pushUpTabIndex);
    EXPECT_EQ(tab(4)->viewControllers().size(), 1u);
    // `openStats` needs only the tab, so it succeeds even over the generic screen.
    EXPECT_TRUE(Router::openStats());  // the tab is there: it is shown
    EXPECT_EQ(tabs()->selectedIndex(), 0);
}

TEST_F(EmptyShellTest, ASubsystemRegisteredLaterFillsItsTabAndTheRouterOpensIt) {
    // The PushUp registrations come after the fixture's shell was built, so the shell is built
    // again to pick them up.
    fake::registerWorkoutTab(registry());
    showShell();
    EXPECT_NE(dynamic_cast<StartScreen*>(tab(2)->topViewController()), nullptr);
    EXPECT_NE(dynamic_cast<EmptyTabViewController*>(tab(0)->topViewController()), nullptr);
    // The tab's interface file gives the same tab, with the subsystem's scenes.
    const auto pushUp = ui::Storyboard::named(QStringLiteral("PushUp"));
    ASSERT_TRUE(pushUp.has_value());
    auto fromFile = pushUp->instantiateInitialViewController();
    auto* navigation = dynamic_cast<PushUpNavigationController*>(fromFile.get());
    ASSERT_NE(navigation, nullptr);
    EXPECT_NE(dynamic_cast<StartScreen*>(navigation->topViewController()), nullptr);
    EXPECT_NE(dynamic_cast<WorkoutScreen*>(pushUp->instantiate(QStringLiteral("WorkoutScreen")).get()), nullptr);

    // Under Settings the countdown still comes from the PushUp start screen, and the selection
    // stays at 4.
    tabs()->setSelectedIndex(4);
    EXPECT_TRUE(Router::openWorkout());
    EXPECT_NE(dynamic_cast<CountdownScreen*>(startScreen()->presentedViewController()), nullptr);
    EXPECT_EQ(tabs()->selectedIndex(), 4);
}

// Identifiers work in both directions: a class to its identifier by exact dynamic type, and an
// identifier to its factory.
TEST(Registry, ScreensByIdentifier) {
    shell::Registry& registry = shell::Registry::shared();
    registry.clear();
    registry.registerScreen<StatsScreen>(QStringLiteral("StatsScreen"), fake::make<StatsScreen>());
    // An empty factory: the class gets an identifier, but `makeScreen` gives null and
    // `canMakeScreen` gives false.
    registry.registerScreen<GoalsScreen>(QStringLiteral("GoalsScreen"), {});  // known, not made this way

    auto stats = registry.makeScreen(QStringLiteral("StatsScreen"));
    EXPECT_NE(dynamic_cast<StatsScreen*>(stats.get()), nullptr);
    EXPECT_EQ(registry.identifier(stats.get()), QStringLiteral("StatsScreen"));
    EXPECT_TRUE(registry.canMakeScreen(QStringLiteral("StatsScreen")));

    GoalsScreen goals;
    EXPECT_EQ(registry.identifier(&goals), QStringLiteral("GoalsScreen"));
    EXPECT_FALSE(registry.canMakeScreen(QStringLiteral("GoalsScreen")));
    EXPECT_EQ(registry.makeScreen(QStringLiteral("GoalsScreen")), nullptr);

    // Unknown classes and identifiers; a subclass is not its base.
    struct Unregistered : StatsScreen {};
    Unregistered other;
    EXPECT_EQ(registry.identifier(&other), QString());
    EXPECT_EQ(registry.identifier(nullptr), QString());
    EXPECT_EQ(registry.makeScreen(QStringLiteral("Nothing")), nullptr);

    // A class registered again under another identifier answers only to the new one.
    registry.registerScreen<StatsScreen>(QStringLiteral("Statistics"), fake::make<StatsScreen>());
    EXPECT_EQ(registry.identifier(stats.get()), QStringLiteral("Statistics"));
    EXPECT_FALSE(registry.canMakeScreen(QStringLiteral("StatsScreen")));

    // `clear` forgets both directions, including for screens made before it.
    registry.clear();
    EXPECT_EQ(registry.identifier(stats.get()), QString());
    EXPECT_EQ(registry.makeScreen(QStringLiteral("Statistics")), nullptr);
}

TEST(Registry, InterfaceFilesGainScenesAndTabFilesStartWithTheTab) {
    shell::Registry& registry = shell::Registry::shared();
    registry.clear();
    // Two registrations under one name merge: the first sets the initial screen and scene a, the
    // second adds scene b.
    registry.registerStoryboard(QStringLiteral("Extra"),
                                {fake::make<StatsScreen>(), {{"a", fake::make<GoalsScreen>()}}});
    registry.registerStoryboard(QStringLiteral("Extra"), {{}, {{"b", fake::make<StatsScreen>()}}});
    auto extra = ui::Storyboard::named(QStringLiteral("Extra"));
    ASSERT_TRUE(extra.has_value());
    EXPECT_NE(dynamic_cast<StatsScreen*>(extra->instantiateInitialViewController().get()), nullptr);
    EXPECT_NE(dynamic_cast<GoalsScreen*>(extra->instantiate("a").get()), nullptr);
    EXPECT_NE(dynamic_cast<StatsScreen*>(extra->instantiate("b").get()), nullptr);

    // A tab's file: whatever initial screen is given, the tab comes first.
    registry.registerStoryboard(QStringLiteral("Stats"), {fake::make<GoalsScreen>(), {}});
    auto stats = ui::Storyboard::named(QStringLiteral("Stats"))->instantiateInitialViewController();
    auto* navigation = dynamic_cast<StatsNavigationController*>(stats.get());
    ASSERT_NE(navigation, nullptr);
    EXPECT_NE(dynamic_cast<EmptyTabViewController*>(navigation->topViewController()), nullptr);

    // After `clear` the file is still found by name, but it makes neither its initial screen nor
    // its scenes.
    registry.clear();
    extra = ui::Storyboard::named(QStringLiteral("Extra"));
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(extra->instantiateInitialViewController(), nullptr);
    EXPECT_EQ(extra->instantiate("a"), nullptr);
}

TEST(RouterLinks, AppStoreLink) {
    // With false, the plain store link ending in the app identifier; with true, the same link with
    // the review action appended as a query.
    const QString plain = Router::appStoreURLString(false);
    EXPECT_TRUE(plain.startsWith(QStringLiteral("itms-apps://")));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("/app/id") + QLatin1String(Router::appStoreIdentifier)));
    EXPECT_EQ(Router::appStoreURLString(true), plain + QStringLiteral("?action=write-review"));
}

}  // namespace
