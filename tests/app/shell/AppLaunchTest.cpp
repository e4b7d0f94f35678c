/*
 * These tests launch the whole app from an `AppDelegate` and a `ui::Application`, then check the
 * window, the tab shell, onboarding, Game Center sign-in, widget reloads, reporting of soft
 * assertions and what termination stores. `Launch` starts the app and drains deferred work when
 * built, and terminates it and flushes deletes when destroyed, so each block is one complete run.
 * The suite registers the subsystem and a fake workout tab in the shared registry once, and clears
 * it at both ends. Each test installs a counting Game Center helper and a recording analytics
 * sink, and puts the previous ones back afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <nlohmann/json.hpp>
#include <sstream>

#include "FakeSubsystem.h"
#include "ShellFakes.h"
#include "core/Analytics.h"
#include "core/Date.h"
#include "core/SoftAssert.h"
#include "dispatch/Clock.h"
#include "model/Preferences.h"
#include "ports/GCHelper.h"
#include "session/WorkoutContext.h"
#include "shell/AppDelegate.h"
#include "shell/RootViewController.h"
#include "shell/Router.h"
#include "shell/ScriptRunner.h"
#include "shell/SelectableTabBarController.h"
#include "store/Context.h"
#include "support/AnalyticsEvent.h"
#include "ui/Application.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using Type = Preferences::PreferenceType;

class RecordingGCHelper final : public GCHelper {
public:
    // Each call is counted and then passed on to the base class, so sign-in itself still runs.
    void authenticate(std::function<void(const GameCenterAuthResult&)> completion) override {
        ++calls;
        GCHelper::authenticate(std::move(completion));
    }
    int calls = 0;
};

// A plain view controller that the onboarding test registers as the onboarding storyboard's
// screen.
class OnboardingStandIn : public ui::ViewController {};

// One launch of the app: the delegate, the application object, and its end.
struct Launch {
    // `delegate` is declared before `application`, so it is built first and destroyed last.
    // Draining after `launch` runs queued start-up work before a test looks at the shell.
    Launch() : application(delegate) {
        application.launch();
        dispatch::drain();
    }
    // Deletes are flushed after terminating, so the next `Launch` does not meet this run's
    // windows.
    ~Launch() {
        application.terminate();
        ui::flushDeferredDeletes();
    }
    // This is null when the window's root view controller is not a `RootViewController`.
    RootViewController* root() const {
        return dynamic_cast<RootViewController*>(delegate.window()->rootViewController());
    }

    AppDelegate delegate;
    ui::Application application;
};

class AppLaunchTest : public ::testing::Test {
protected:
    // The registry is shared, so clearing it at both ends keeps these registrations out of other
    // suites.
    static void TearDownTestSuite() { shell::Registry::shared().clear(); }
    static void SetUpTestSuite() {
        shell::Registry::shared().clear();
        shell::registerSubsystem(shell::Registry::shared());
        fake::registerWorkoutTab(shell::Registry::shared());
    }
    void SetUp() override {
        helper_ = std::make_shared<RecordingGCHelper>();
        GCHelper::install(helper_);
        // `setSink` returns the sink it replaces, which `TearDown` puts back.
        previousSink_ = core::Analytics::shared().setSink(analytics_);
    }
    void TearDown() override {
        GCHelper::install(nullptr);
        core::Analytics::shared().setSink(previousSink_);
    }

    // The dump writes one JSON line per stored workout, so tests compare counts before and after
    // and read the last line.
    static std::vector<nlohmann::json> storedWorkouts() {
        std::ostringstream out;
        shell::ScriptRunner::dumpStoredWorkouts(out);
        std::vector<nlohmann::json> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    plimset::test::ShellFakes fakes_;
    std::shared_ptr<RecordingGCHelper> helper_;
    std::shared_ptr<core::RecordingAnalyticsSink> analytics_ = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previousSink_;
};

// In the default launch, the window is key at 390 by 844 and no store-initialization screen is
// shown. The selected tab's top screen is the fake start screen.
TEST_F(AppLaunchTest, LaunchShowsTheTabShellOnThePushUpTab) {
    Launch launch;
    ui::Window* window = launch.delegate.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->size(), QSize(390, 844));
    EXPECT_EQ(launch.delegate.coreDataInitializationController(), nullptr);
    ASSERT_NE(launch.root(), nullptr);
    EXPECT_EQ(Router::rootViewController(), launch.root());
    EXPECT_EQ(launch.root()->tabController()->selectedIndex(), RootViewController::pushUpTabIndex);
    EXPECT_NE(dynamic_cast<fake::StartScreen*>(Router::topViewController(launch.root())), nullptr);
}

// Where the window shows first, as every show event finds it.
class FirstShowPlacement : public QObject {
public:
    std::optional<QRect> placed;

protected:
    // Only the first Show is recorded, because `placed` is set once. Returning false lets every
    // event through unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = dynamic_cast<ui::Window*>(watched);
        if (window && event->type() == QEvent::Show && !placed) placed = window->placement();
        return false;
    }
};

TEST_F(AppLaunchTest, TheWindowShowsFirstWhereItWasPlaced) {
    // A window manager frames a window where it first shows; a move after that can reach it behind its own
    // placement, so the place it was left (here with its title bar above the screen) is taken before it shows.
    const QRect left(100, -20, 390, 844);
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
    const QRect expected = ui::Window::placeOnScreens(left, screens);
    // This guard makes sure the placement really has to be moved onto a screen, or the test would
    // prove nothing.
    ASSERT_NE(expected, left);
    FirstShowPlacement shows;
    // A filter on `qApp` sees the events of every object, including the window created during
    // launch.
    qApp->installEventFilter(&shows);
    {
        AppDelegate delegate;
        delegate.setWindowPlacement(left);
        ui::Application application(delegate);
        application.launch();
        dispatch::drain();
        ASSERT_NE(delegate.window(), nullptr);
        EXPECT_EQ(delegate.window()->placement(), expected);
        application.terminate();
        ui::flushDeferredDeletes();
    }
    qApp->removeEventFilter(&shows);
    ASSERT_TRUE(shows.placed.has_value());
    EXPECT_EQ(*shows.placed, expected);
}

// Without an onboarding interface, onboarding is skipped and `hasOnboarded` stays false. Once one
// is registered, onboarding is pushed above the root as a second controller, and the flag is set
// in both the preferences and the app-group defaults. A third launch sees the flag and shows one
// controller again.
TEST_F(AppLaunchTest, OnboardingIsSkippedWithoutItsInterfaceFileAndShownOnceWithIt) {
    Preferences& preferences = Preferences::shared();
    preferences.setBool(false, Type::hasOnboarded);
    {
        Launch launch;
        EXPECT_EQ(launch.root()->viewControllers().size(), 1u);
        EXPECT_FALSE(preferences.boolValue(Type::hasOnboarded));
    }
    ui::Storyboard::registerStoryboard(QStringLiteral("Onboarding"),
                                       {[] { return std::make_unique<OnboardingStandIn>(); }, {}});
    {
        Launch launch;
        ASSERT_EQ(launch.root()->viewControllers().size(), 2u);
        EXPECT_NE(dynamic_cast<OnboardingStandIn*>(launch.root()->topViewController()), nullptr);
        EXPECT_TRUE(preferences.boolValue(Type::hasOnboarded));
        EXPECT_EQ(preferences.appGroupDefaults().boolValue("hasOnboarded"), true);
    }
    {
        Launch launch;
        EXPECT_EQ(launch.root()->viewControllers().size(), 1u);
    }
    // Registering an empty entry takes the onboarding interface away again for later tests.
    ui::Storyboard::registerStoryboard(QStringLiteral("Onboarding"), {});
}

// With Game Center off, `authenticate` is never called and no error is reported. With it on, there
// is one call, and the failed sign-in is reported once as "authError".
TEST_F(AppLaunchTest, GameCenterSignInOnlyWhenEnabled) {
    Preferences::shared().setBool(false, Type::game_center_enabled);
    {
        Launch launch;
        EXPECT_EQ(helper_->calls, 0);
        EXPECT_TRUE(analytics_->events("authError").empty());
    }
    Preferences::shared().setBool(true, Type::game_center_enabled);
    {
        Launch launch;
        EXPECT_EQ(helper_->calls, 1);
        // Not authenticated: no credential, reported; no backend user, so no sync.
        EXPECT_EQ(analytics_->events("authError").size(), 1u);
    }
}

// Resigning active reloads the widgets once. Going to the background and back to the foreground
// neither reloads them nor changes the tab.
TEST_F(AppLaunchTest, ResignActiveReloadsTheWidgetsAndForegroundChangesNothing) {
    Launch launch;
    const int before = fakes_.widgets->reloads();
    launch.application.resignActive();
    EXPECT_EQ(fakes_.widgets->reloads(), before + 1);
    launch.application.enterBackground();
    launch.application.enterForeground();
    EXPECT_EQ(fakes_.widgets->reloads(), before + 1);
    EXPECT_EQ(launch.root()->tabController()->selectedIndex(), RootViewController::pushUpTabIndex);
}

TEST_F(AppLaunchTest, SoftAssertionsOfAReleaseBuildGoToTheAppsErrorSink) {
    const core::SoftAssertionMode previousMode = core::setSoftAssertionMode(core::SoftAssertionMode::report);
    {
        Launch launch;
        // In report mode, a failed soft assertion returns false and is sent as "Custom-Error". The
        // parameters are the message, the condition's text, the file name and the line.
        const bool held = PLIMSET_SOFT_ASSERT(launch.root() == nullptr, "the shell has no root yet");
        // `__LINE__ - 1` is the line of the assertion just above, which is the line number it
        // reports.
        const unsigned line = __LINE__ - 1;
        EXPECT_FALSE(held);
        const auto reported = analytics_->events("Custom-Error");
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].parameters, (nlohmann::json{{"what", "the shell has no root yet"},
                                                          {"condition", "launch.root() == nullptr"},
                                                          {"f", "AppLaunchTest.cpp"},
                                                          {"ln", line}}));
        EXPECT_TRUE(analytics_->events("softAssertionFailed").empty());
    }
    // The previous mode is restored and the handler cleared, so later tests get the default
    // behaviour.
    core::setSoftAssertionMode(previousMode);
    core::setSoftAssertionHandler({});
}

// A launch that quits with no workout stores nothing. Next, three push-ups are added 1.5 seconds
// apart on the manual clock and the clock moves on 10 seconds. Terminating then stores one workout
// ending at that moment, with a single set of 3.
TEST_F(AppLaunchTest, TerminatingSavesTheRunningWorkoutAtTheTerminationTime) {
    const std::size_t before = storedWorkouts().size();
    {
        Launch launch;  // no workout: quitting stores nothing
    }
    EXPECT_EQ(storedWorkouts().size(), before);

    core::Date terminated;
    {
        Launch launch;
        WorkoutContext& workouts = WorkoutContext::shared();
        for (int i = 0; i < 3; ++i) {
            workouts.context().performAndWait([&] { workouts.addPushUp(core::Date::now()); });
            dispatch::manualClock().advance(1.5);
        }
        ASSERT_TRUE(workouts.hasCurrentWorkout());
        dispatch::manualClock().advance(10);
        terminated = core::Date::now();
        launch.application.terminate();
        // The save happens during `terminate`, and it also ends the current workout.
        EXPECT_TRUE(launch.delegate.terminationSaved());
        EXPECT_FALSE(workouts.hasCurrentWorkout());
    }
    const auto stored = storedWorkouts();
    ASSERT_EQ(stored.size(), before + 1);
    const auto& last = stored.back();
    EXPECT_EQ(last["end"].get<double>(), terminated.secondsSince2001());
    EXPECT_EQ(last["sets"], nlohmann::json::array({3}));
}

}  // namespace
