// The onboarding pager and its pages in a phone window: the pages and their order, each page's step forward,
// the camera button by status, the fade and the pop to the tabs, and the shell showing the pages only once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <cstdlib>
#include <filesystem>

#include "camera/CameraAccess.h"
#include "controls/BorderButton.h"
#include "controls/CameraPermissions.h"
#include "core/Analytics.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "model/DeviceCapabilities.h"
#include "model/Preferences.h"
#include "onboarding/screens/OnboardingPages.h"
#include "onboarding/screens/OnboardingSubsystem.h"
#include "onboarding/screens/OnboardingViewController.h"
#include "shell/Registry.h"
#include "shell/RootViewController.h"
#include "ui/AlertController.h"
#include "ui/Animator.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using camera::CameraAccess;
using onboarding::HowToUseViewController;
using onboarding::OnboardingViewController;
using onboarding::WelcomeViewController;

// Device capabilities whose face-tracking answer each test sets through `face`. Proximity
// monitoring always reports off, and setting it does nothing. The fixture hands the shared
// instance to every HowToUse page it makes, and one test also makes it the current device.
class OnboardingDevice final : public DeviceCapabilities {
public:
    // True by default. The no-camera test sets it false before pushing any pager, so each HowToUse
    // page made afterwards sees no face tracking.
    bool face = true;
    bool isFaceTrackingSupported() const override { return face; }
    bool isProximityMonitoringEnabled() const override { return false; }
    void setProximityMonitoringEnabled(bool) override {}
};

// The Health page's stand-in: a page that takes the pager as its delegate.
class HealthPageStandIn : public ui::ViewController, public shell::OnboardingController {};

// Each test starts with analytics going to a recording sink and camera access reset, with a camera
// present. Recorded animations are cleared. A shown window holds a navigation stack whose root is
// a plain controller standing in for the tabs, with the bar hidden. Pagers are pushed over that
// root, and popping returns to it.
class OnboardingScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // setSink hands back the sink it replaces. It is kept so TearDown can put it back, and
        // later tests then do not record into this test's sink.
        previousSink_ = core::Analytics::shared().setSink(analytics);
        CameraAccess::reset();
        // With presence reporting true, the camera counts as present unless a test says otherwise.
        CameraAccess::setCameraPresence([] { return true; });
        // Cleared so the fade check sees only the animations started in this test.
        ui::Animator::clearRecorded();
        window = std::make_unique<ui::Window>();
        auto root = std::make_unique<ui::ViewController>();
        // The pointer is taken before the root moves into the navigation controller, which the
        // window owns. It stays valid until TearDown resets the window.
        tabs = root.get();
        auto navigation = std::make_unique<ui::NavigationController>(std::move(root));
        navigation->setNavigationBarHidden(true);
        this->navigation = navigation.get();
        window->setRootViewController(std::move(navigation));
        window->makeKeyAndVisible();
        // Runs the queued work of showing the window, so every test starts from a settled screen.
        dispatch::drain();
    }
    void TearDown() override {
        // The window and its controllers go first, while the camera hooks and the sink are still
        // in place. settle then runs what their destruction queued.
        window.reset();
        settle();
        // The prompt hooks set by tests capture test locals by reference, so they are cleared
        // before the next test.
        CameraAccess::setPrompt({});
        CameraAccess::setCameraPresence({});
        CameraAccess::reset();
        core::Analytics::shared().setSink(previousSink_);
    }
    // Drains the queues and deletes deferred widgets three rounds over. A drained block can queue
    // more work or delete widgets later, and a deletion can queue more work in turn.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            dispatch::drain();
            ui::flushDeferredDeletes();
        }
    }
    // Moves the manual clock that the queued timers read. The fade and the welcome picture
    // progress only through this.
    static void advance(double seconds) { dispatch::manualClock().advance(seconds); }

    // The pager pushed over the tabs, with health records available or not.
    OnboardingViewController* pushPager(bool healthAvailable) {
        // Maps storyboard identifiers to pages, returning null for any other identifier. The
        // welcome closure reads startDate each time it is called, so a change a test makes later
        // is seen. The second closure returns 3 when health is available and 0 when not. The first
        // test shows that the pager then makes three pages or two.
        auto pager = std::make_unique<OnboardingViewController>(
            [this](const QString& identifier) -> std::unique_ptr<ui::ViewController> {
                if (identifier == "WelcomeViewController") {
                    return std::make_unique<WelcomeViewController>([this] { return startDate; });
                }
                if (identifier == "HowToUseViewController") return std::make_unique<HowToUseViewController>(device);
                if (identifier == "SetupHealthViewController") return std::make_unique<HealthPageStandIn>();
                return nullptr;
            },
            [healthAvailable] { return healthAvailable ? 3 : 0; });
        // The raw pointer is taken before ownership passes to the navigation stack. It is valid
        // only until that pager is popped and deleted.
        auto* raw = pager.get();
        navigation->pushViewController(std::move(pager), false);
        // Lets the push finish, so the first page is shown before the caller looks.
        settle();
        return raw;
    }
    // The page shown now is the first of the page view controller's controllers, or null when it
    // shows none.
    static ui::ViewController* shown(OnboardingViewController* pager) {
        const auto pages = pager->pageViewController()->viewControllers();
        return pages.empty() ? nullptr : pages.front();
    }
    static HowToUseViewController* howToUse(OnboardingViewController* pager) {
        // Null when the second page is not a HowToUse page. at() throws when there are fewer than
        // two pages.
        return dynamic_cast<HowToUseViewController*>(pager->controllers().at(1));
    }
    void render(const char* name) {
        // Screens are written only when this variable names a folder. Without it, nothing visual
        // is checked.
        const char* dir = std::getenv("PLIMSET_SCREENS");
        if (!dir) return;
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / name));
    }
    ui::AlertController* alertInFront() const {
        // The controller on top of everything presented from the window's root, or null when that
        // is not an alert.
        return dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    }

    // Collects every analytics event the pages log, read back by name.
    std::shared_ptr<core::RecordingAnalyticsSink> analytics = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<OnboardingDevice> device = std::make_shared<OnboardingDevice>();
    // Read by the welcome page through the closure in pushPager, so the welcome test can move it
    // back before pushing.
    core::Date startDate = core::Date::now();
    std::unique_ptr<ui::Window> window;
    // Both of these point into the window's controllers and are not owned here.
    ui::NavigationController* navigation = nullptr;
    ui::ViewController* tabs = nullptr;

private:
    std::shared_ptr<core::AnalyticsSink> previousSink_;
};

// Both health cases run in one test. The pop after each case leaves the tabs on top for the next
// push.
TEST_F(OnboardingScreens, ThePagesAreWelcomeHowToUseAndHealthWhenAvailableEachWithThePagerAsDelegate) {
    for (const bool health : {false, true}) {
        auto* pager = pushPager(health);
        const auto& pages = pager->controllers();
        ASSERT_EQ(pages.size(), health ? 3u : 2u);
        EXPECT_NE(dynamic_cast<WelcomeViewController*>(pages[0]), nullptr);
        EXPECT_NE(dynamic_cast<HowToUseViewController*>(pages[1]), nullptr);
        if (health) {
            EXPECT_NE(dynamic_cast<HealthPageStandIn*>(pages[2]), nullptr);
        }
        for (ui::ViewController* page : pages) {
            EXPECT_EQ(dynamic_cast<shell::OnboardingController*>(page)->onboardDelegate(), pager);
        }
        EXPECT_EQ(shown(pager), pages[0]) << "the first page shows";
        // One dot per page, and the first dot lit.
        EXPECT_EQ(pager->pageViewController()->indicatorCount(), static_cast<int>(pages.size()));
        EXPECT_EQ(pager->pageViewController()->indicatorIndex(), 0);
        // Null before the first page, after the last, and for a controller that is not a page.
        // That is what stops a drag at either end.
        EXPECT_EQ(pager->pageBefore(*pager->pageViewController(), pages[0]), nullptr);
        EXPECT_EQ(pager->pageAfter(*pager->pageViewController(), pages.back()), nullptr);
        EXPECT_EQ(pager->pageAfter(*pager->pageViewController(), tabs), nullptr) << "a page not in the list";
        navigation->popToRootViewController(false);
        settle();
    }
}

TEST_F(OnboardingScreens, EachPageStepsForwardAndPastTheLastThePagesFadeAndTheTabsShow) {
    auto* pager = pushPager(true);
    // The guard turns null when the pager is deleted. The test can then check the pop without
    // touching a dangling pointer.
    QPointer<OnboardingViewController> guard(pager);
    const auto pages = pager->controllers();
    auto* welcome = dynamic_cast<WelcomeViewController*>(pages[0]);
    render("onboarding-welcome.png");

    // The welcome page's button steps through the pager. The new page gets its appearance, and the
    // old one loses it.
    ui::tap(welcome->nextButton);
    EXPECT_EQ(shown(pager), pages[1]);
    EXPECT_EQ(pager->pageViewController()->indicatorIndex(), 1);
    EXPECT_TRUE(pages[1]->isAppeared());
    EXPECT_FALSE(pages[0]->isAppeared());

    // A drag to the right goes back, one to the left forward again.
    EXPECT_TRUE(pager->pageViewController()->moveBack());
    EXPECT_EQ(shown(pager), pages[0]);
    EXPECT_FALSE(pager->pageViewController()->moveBack()) << "nothing before the first page";
    EXPECT_TRUE(pager->pageViewController()->moveForward());
    EXPECT_TRUE(pager->pageViewController()->moveForward());
    EXPECT_EQ(shown(pager), pages[2]);
    EXPECT_FALSE(pager->pageViewController()->moveForward()) << "a drag past the last page stays";
    EXPECT_EQ(navigation->topViewController(), pager);

    // The Health page is done: the pages fade over half a second and the stack goes back to the tabs.
    dynamic_cast<shell::OnboardingController*>(pages[2])->onboardDelegate()->showNextPage();
    EXPECT_EQ(navigation->topViewController(), tabs);
    bool faded = false;
    // Only the animation keyed "fade" is checked: half a second, with opacity going from 1 to 0.
    for (const ui::AnimationRecord& record : ui::Animator::recorded()) {
        if (record.key == "fade") {
            faded = true;
            EXPECT_DOUBLE_EQ(record.duration, 0.5);
            EXPECT_EQ(record.from.toDouble(), 1.0);
            EXPECT_EQ(record.to.toDouble(), 0.0);
        }
    }
    EXPECT_TRUE(faded);
    auto* picture = navigation->view()->findChild<QLabel*>("onboardingFade");
    ASSERT_NE(picture, nullptr) << "the pages' picture lies over the tabs";
    // At 0.25 s, halfway through the 0.5 s fade, the picture is partly transparent.
    advance(0.25);
    EXPECT_GT(ui::alpha(picture), 0.0);
    EXPECT_LT(ui::alpha(picture), 1.0);
    // The clock now stands at 0.55 s, past the fade's end. settle then deletes the picture and the
    // popped pager.
    advance(0.3);
    settle();
    EXPECT_EQ(navigation->view()->findChild<QLabel*>("onboardingFade"), nullptr) << "gone after the fade";
    EXPECT_TRUE(guard.isNull()) << "the pager went with the pop";
}

TEST_F(OnboardingScreens, WithoutHealthTheDetectionPageIsLastAndGrantingAccessThereEndsTheOnboarding) {
    // The prompt hook answers "granted" at once. Without health, the HowToUse page is the last, so
    // the grant pops back to the tabs.
    CameraAccess::setPrompt([](std::function<void(bool)> decide) { decide(true); });
    auto* pager = pushPager(false);
    ui::tap(dynamic_cast<WelcomeViewController*>(pager->controllers()[0])->nextButton);
    auto* page = howToUse(pager);
    // A camera not yet asked reads "Next".
    EXPECT_EQ(page->cameraAccessButton->text(), "Next");
    ui::tap(page->cameraAccessButton);
    settle();
    EXPECT_EQ(navigation->topViewController(), tabs);
    // The grant is logged once, with granted true.
    const auto events = analytics->events("onboardingCameraPermissions");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].parameters, nlohmann::json({{"granted", true}}));
}

TEST_F(OnboardingScreens, AnAuthorizedCameraMovesOnAndARefusalIsLoggedAndStays) {
    // Already granted (or no camera to grant): the button moves on.
    for (const auto status : {CameraAccess::Status::authorized, CameraAccess::Status::restricted}) {
        CameraAccess::setStatus(status);
        auto* pager = pushPager(true);
        // From the welcome page to the HowToUse page, the second of three pages here.
        pager->pageViewController()->moveForward();
        auto* page = howToUse(pager);
        EXPECT_EQ(page->cameraAccessButton->text(),
                  status == CameraAccess::Status::authorized ? "Camera Access Granted" : "Next");
        EXPECT_EQ(page->cameraAccessButton->titleColor(), QColor(142, 142, 147));
        ui::tap(page->cameraAccessButton);
        EXPECT_EQ(shown(pager), pager->controllers()[2]);
        navigation->popToRootViewController(false);
        settle();
    }
    EXPECT_TRUE(analytics->events("onboardingCameraPermissions").empty()) << "nothing was asked";

    // Not yet asked: the question; a refusal is logged and the page stays, still reading "Next".
    CameraAccess::reset();
    int asked = 0;
    // The hook counts its calls and refuses, which leaves the status denied.
    CameraAccess::setPrompt([&asked](std::function<void(bool)> decide) {
        ++asked;
        decide(false);
    });
    auto* pager = pushPager(true);
    pager->pageViewController()->moveForward();
    auto* page = howToUse(pager);
    ui::tap(page->cameraAccessButton);
    settle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shown(pager), page);
    EXPECT_EQ(page->cameraAccessButton->text(), "Next");
    // After the refusal, the title takes a darker gray than the one used for an authorized or
    // restricted camera.
    EXPECT_EQ(page->cameraAccessButton->titleColor(), QColor(85, 85, 85));
    const auto events = analytics->events("onboardingCameraPermissions");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].parameters, nlohmann::json({{"granted", false}}));

    // Refused earlier: the denied alert, and the page stays.
    ASSERT_EQ(CameraAccess::status(), CameraAccess::Status::denied);
    // With the status now denied, a tap shows the denied alert instead of asking again.
    ui::tap(page->cameraAccessButton);
    settle();
    auto* alert = alertInFront();
    // When no alert is on top, the message tells whether the page presented anything at all.
    ASSERT_NE(alert, nullptr) << (page->presentedViewController() ? "presented by the page" : "none presented");
    EXPECT_EQ(alert->alertTitle(), "Camera Access Denied");
    EXPECT_EQ(alert->actionTitles(), QStringList({"Ok", "Open Permissions"}));
    render("onboarding-camera-denied.png");
    // "Ok" only closes the alert. The pager stays on the same page.
    EXPECT_TRUE(alert->tapAction("Ok"));
    settle();
    EXPECT_EQ(shown(pager), page);
    EXPECT_EQ(asked, 1) << "a decided camera is not asked again";
}

TEST_F(OnboardingScreens, TheCameraQuestionShowsOverThePageAndItsAnswerMovesOn) {
    // The app's own prompt is an alert presented over the page, with the two answers below.
    CameraAccess::setPrompt(shell::CameraPermissions::askForAccess);
    auto* pager = pushPager(true);
    pager->pageViewController()->moveForward();
    render("onboarding-how-to-use.png");
    ui::tap(howToUse(pager)->cameraAccessButton);
    settle();
    auto* alert = alertInFront();
    ASSERT_NE(alert, nullptr) << "the question";
    EXPECT_EQ(alert->actionTitles(), QStringList({"Don't Allow", "OK"}));
    render("onboarding-camera-prompt.png");
    EXPECT_TRUE(alert->tapAction("OK"));
    settle();
    EXPECT_EQ(shown(pager), pager->controllers()[2]);
    EXPECT_EQ(CameraAccess::status(), CameraAccess::Status::authorized);
}

// A machine without a camera (no face tracking, no sensor): the page says how push-ups are counted here and
// its "Next" moves on, whatever the camera's status.
TEST_F(OnboardingScreens, WithoutFaceTrackingThePageSaysHowToCountAndNextMovesOn) {
    // Set before the loop, so every pager pushed in it builds its page without face tracking.
    device->face = false;
    for (const auto status : {CameraAccess::Status::restricted, CameraAccess::Status::denied}) {
        // Failures are labeled with the status being run.
        SCOPED_TRACE(camera::statusName(status));
        CameraAccess::setStatus(status);
        auto* pager = pushPager(true);
        pager->pageViewController()->moveForward();
        auto* page = howToUse(pager);
        EXPECT_TRUE(page->cameraAccessButton->isVisible()) << "a way on that a person sees";
        EXPECT_EQ(page->cameraAccessButton->text(), "Next");
        EXPECT_EQ(page->titleLabel->text(), "How Push-Ups Are Counted");
        EXPECT_TRUE(page->descriptionLabel->text().startsWith("This computer has no camera"));
        render("onboarding-how-to-use-no-camera.png");
        ui::tap(page->cameraAccessButton);
        settle();
        // No prompt and no denied alert, whatever the status.
        EXPECT_EQ(alertInFront(), nullptr);
        EXPECT_EQ(shown(pager), pager->controllers()[2]);
        // Back to the tabs, so the next status starts from a fresh pager.
        navigation->popToRootViewController(false);
        settle();
    }
}

// The dots and the arrow keys turn the pages, without a click into the page first and whichever control has
// the focus.
TEST_F(OnboardingScreens, TheDotsAndTheArrowKeysTurnThePages) {
    auto* pager = pushPager(true);
    auto* pages = pager->pageViewController();
    // The dots are found by their object name inside the page view controller's view.
    auto* dots = pages->view()->findChild<QWidget*>("pageControl");
    ASSERT_NE(dots, nullptr);
    // A press and a release at x, halfway down the dots. They are sent straight to the widget, so
    // they act at once, without a real mouse.
    const auto click = [dots](double x) {
        const QPointF at(x, dots->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, dots->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(dots, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, dots->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(dots, &release);
    };
    // The steps take the three dots to sit at the middle and 17 px either side of it. A click 4 px
    // from either edge turns one page toward that side, and a click left of the first page leaves
    // it shown.
    const double middle = dots->width() / 2.0;
    struct Step {
        const char* name;
        double x;
        int page;
    };
    const std::vector<Step> steps = {
        {"the last dot", middle + 17, 2},
        {"the first dot", middle - 17, 0},
        {"the middle dot", middle, 1},
        {"beside the dots, right", dots->width() - 4.0, 2},
        {"beside the dots, left", 4.0, 1},
        {"beside the dots, left again", 4.0, 0},
        {"left of the first page stays", 4.0, 0},
    };
    // Each step checks both the page shown and the lit dot.
    for (const Step& step : steps) {
        click(step.x);
        EXPECT_EQ(shown(pager), pager->controllers()[static_cast<std::size_t>(step.page)]) << step.name;
        EXPECT_EQ(pages->indicatorIndex(), step.page) << step.name;
    }

    // Only the key press is sent, straight to the given widget.
    const auto key = [](QWidget* target, int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    };
    // Without any click first, the focus already lies inside the page view controller's view.
    QWidget* focused = window->focusWidget();
    ASSERT_NE(focused, nullptr) << "the pager holds the focus once shown";
    EXPECT_TRUE(pages->view() == focused || pages->view()->isAncestorOf(focused));
    key(focused, Qt::Key_Right);
    EXPECT_EQ(shown(pager), pager->controllers()[1]);
    // The camera button has the focus (a click on it gives it): the keys still turn the pages.
    key(howToUse(pager)->cameraAccessButton, Qt::Key_Left);
    EXPECT_EQ(shown(pager), pager->controllers()[0]);
    // Sent to the welcome page's button, the right arrow still turns the page.
    key(dynamic_cast<WelcomeViewController*>(pager->controllers()[0])->nextButton, Qt::Key_Right);
    EXPECT_EQ(shown(pager), pager->controllers()[1]);
}

// "Don't Allow" leaves the person on the page; the next "Next" explains the refusal once, and the one after
// moves on. The stored detection method stays face tracking: the workout asks for the camera again and counts
// taps while it is refused, and a camera allowed later on the Permissions page counts at once.
TEST_F(OnboardingScreens, ARefusedCameraExplainsItselfOnceAndThenLetsThePersonOn) {
    // The app's own prompt is used, with the stored method set to face tracking. This device is
    // made current, and the previous one is kept to restore at the end.
    CameraAccess::setPrompt(shell::CameraPermissions::askForAccess);
    Preferences& preferences = Preferences::shared();
    preferences.setString("faceDetection", Preferences::PreferenceType::pushUpDetectionMethod);
    const auto previousDevice = DeviceCapabilities::setCurrent(device);
    // Registered in the shared registry before the pager is made. It is cleared at the end of the
    // test.
    onboarding::registerSubsystem(shell::Registry::shared());
    auto pager = std::make_unique<OnboardingViewController>(
        [](const QString& identifier) -> std::unique_ptr<ui::ViewController> {
            if (identifier == "WelcomeViewController") return std::make_unique<WelcomeViewController>(nullptr);
            if (identifier == "HowToUseViewController") {
                // The page as the app makes it.
                return ui::Storyboard::named(QStringLiteral("Onboarding"))->instantiate(identifier);
            }
            return std::make_unique<HealthPageStandIn>();
        },
        [] { return 3; });
    auto* raw = pager.get();
    navigation->pushViewController(std::move(pager), false);
    settle();
    raw->pageViewController()->moveForward();
    auto* page = howToUse(raw);
    ASSERT_NE(page, nullptr);
    // First tap: the question, answered "Don't Allow".
    ui::tap(page->cameraAccessButton);
    settle();
    ASSERT_NE(alertInFront(), nullptr);
    EXPECT_TRUE(alertInFront()->tapAction("Don't Allow"));
    settle();
    EXPECT_EQ(shown(raw), page) << "a refusal stays on the page";

    // Second tap: the denied alert, closed with "Ok".
    ui::tap(page->cameraAccessButton);
    settle();
    ASSERT_NE(alertInFront(), nullptr);
    EXPECT_EQ(alertInFront()->alertTitle(), "Camera Access Denied");
    EXPECT_TRUE(alertInFront()->tapAction("Ok"));
    settle();
    EXPECT_EQ(shown(raw), page);

    // Third tap: no alert, and the pager moves on to the third page.
    ui::tap(page->cameraAccessButton);
    settle();
    EXPECT_EQ(alertInFront(), nullptr) << "the denied alert shows once";
    EXPECT_EQ(shown(raw), raw->controllers()[2]);
    EXPECT_EQ(preferences.string(Preferences::PreferenceType::pushUpDetectionMethod), "faceDetection")
        << "the chosen method stays";
    // Both are put back, so later tests see neither this subsystem nor this device.
    shell::Registry::shared().clear();
    DeviceCapabilities::setCurrent(previousDevice);
}

TEST_F(OnboardingScreens, TheWelcomeTitleFollowsTheStartDateEachTimeThePageComesIntoView) {
    // The start lies 30 seconds back, and the title reads "Welcome to".
    startDate = core::Date::fromSecondsSince1970(core::Date::now().secondsSince1970() - 30);
    auto* pager = pushPager(false);
    auto* welcome = dynamic_cast<WelcomeViewController*>(pager->controllers()[0]);
    EXPECT_EQ(welcome->titleLabel->text(), "Welcome to");
    EXPECT_EQ(welcome->subtitleLabel->text(), "The Push-Up Workout Tracker");
    EXPECT_EQ(welcome->nextButton->text(), "Next");
    EXPECT_FALSE(welcome->plimSetLabel->text().isEmpty()) << "the app's name";
    // The picture fades in after a tenth of a second, over one second.
    EXPECT_EQ(ui::alpha(welcome->imageView), 0.0);
    advance(1.2);
    EXPECT_DOUBLE_EQ(ui::alpha(welcome->imageView), 1.0);

    advance(60);  // 90 seconds after the start
    // Going forward and back brings the welcome page into view again. It recomputes its title from
    // the start date, now 90 seconds back.
    pager->pageViewController()->moveForward();
    pager->pageViewController()->moveBack();
    EXPECT_EQ(welcome->titleLabel->text(), "Welcome Back to");
}

TEST_F(OnboardingScreens, TheShellShowsTheRealPagesOnceEvenWhenLeftEarly) {
    Preferences& preferences = Preferences::shared();
    // Not yet onboarded, so the first RootViewController puts the real pager on top.
    preferences.setBool(false, Preferences::PreferenceType::hasOnboarded);
    onboarding::registerSubsystem(shell::Registry::shared());
    {
        ui::Window first;
        first.setRootViewController(std::make_unique<RootViewController>());
        first.makeKeyAndVisible();
        settle();
        auto* root = dynamic_cast<RootViewController*>(first.rootViewController());
        EXPECT_NE(dynamic_cast<OnboardingViewController*>(root->topViewController()), nullptr);
        // The flag is set as soon as the pager shows, before any page is finished.
        EXPECT_TRUE(preferences.boolValue(Preferences::PreferenceType::hasOnboarded)) << "set at once";
    }  // left on the first page
    settle();
    ui::Window second;
    second.setRootViewController(std::make_unique<RootViewController>());
    second.makeKeyAndVisible();
    settle();
    auto* root = dynamic_cast<RootViewController*>(second.rootViewController());
    // The flag is already set, so the second window's stack holds only the tabs.
    EXPECT_EQ(root->viewControllers().size(), 1u) << "straight to the tabs";
    shell::Registry::shared().clear();
}

}  // namespace
