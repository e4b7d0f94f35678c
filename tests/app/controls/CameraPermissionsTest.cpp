/*
 * Tests how the camera-permission helpers hand the system's answer to the main queue, show the
 * denied-access alert and the access prompt, and report whether a question is on screen. Each test
 * that needs UI builds a Fixture: a visible window with one plain root screen. The Fixture's URL
 * opener records links instead of opening them. Work is queued on the main queue and only runs
 * when the test calls dispatch::drain(), so each check comes before or after a drain on purpose.
 */
#include <gtest/gtest.h>

#include <QUrl>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "controls/CameraPermissions.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

using shell::CameraPermissions;

namespace {

// An application delegate that adds nothing, needed only because ui::Application is built from a
// delegate.
class NoDelegate : public ui::ApplicationDelegate {};

// A window with a plain screen, and the links the app hands to the desktop.
struct Fixture {
    NoDelegate delegate;
    ui::Application app{delegate};
    ui::Window window;
    ui::ViewController* screen = nullptr;
    std::vector<QUrl> opened;

    Fixture() {
        // Links the app asks to open land in `opened` instead of leaving the process, and
        // returning true reports the open as done.
        app.setExternalUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        auto root = std::make_unique<ui::ViewController>();
        screen = root.get();
        window.setRootViewController(std::move(root));
        window.makeKeyAndVisible();
        // Runs the queued work of showing the window, so the screen is in place before a test
        // presents over it.
        dispatch::drain();
    }
    // Null when nothing is presented over the root screen, or when what is presented is not an
    // alert.
    ui::AlertController* alert() const { return dynamic_cast<ui::AlertController*>(screen->presentedViewController()); }
};

}  // namespace

TEST(CameraPermissions, AnAnswerFromAnotherThreadReachesTheCompletionOnTheMainQueueAfterItsWork) {
    std::vector<std::string> order;
    std::atomic<bool> onMain{false};
    // Queued before the answer arrives, so the expected order proves the completion is queued
    // behind it rather than jumped ahead.
    dispatch::Queue::main()->async([&] { order.push_back("earlier main work"); });
    std::thread system([&] {
        CameraPermissions::deliverAccessResult(false, [&](bool granted) {
            onMain = dispatch::isMainThread();
            order.push_back(granted ? "granted" : "refused");
        });
    });
    // Joining makes sure deliverAccessResult has returned on the other thread before anything is
    // checked.
    system.join();
    EXPECT_TRUE(order.empty());  // nothing runs inside the call
    dispatch::drain();
    EXPECT_TRUE(onMain.load());
    // The refusal (false) reaches the completion unchanged, after the earlier main work.
    EXPECT_EQ(order, (std::vector<std::string>{"earlier main work", "refused"}));
}

TEST(CameraPermissions, TheDeniedAlertOpensTheAppsSettingsPageOrJustCloses) {
    const struct {
        const char* tap;
        bool opensSettings;
    } cases[] = {{"Ok", false}, {"Open Permissions", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tap);
        // A fresh fixture per case keeps one tap's recorded links and alert from leaking into the
        // next case.
        Fixture f;
        CameraPermissions::presentDeniedAlert(f.screen);
        dispatch::drain();
        ui::AlertController* alert = f.alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->style(), ui::AlertController::Style::alert);
        EXPECT_EQ(alert->alertTitle(), "Camera Access Denied");
        EXPECT_EQ(alert->message(),
                  "Cannot automatically detect push-ups without access to the device camera. Please allow Camera on "
                  "Plimset's Permissions page.");
        EXPECT_EQ(alert->actionTitles(), (QStringList{"Ok", "Open Permissions"}));
        EXPECT_EQ(alert->actions()[0].style, ui::AlertController::ActionStyle::cancel);
        // tapAction reports whether a button with that title exists, so a renamed button fails
        // here instead of silently doing nothing.
        ASSERT_TRUE(alert->tapAction(c.tap));
        dispatch::drain();
        // Either button leaves the screen with nothing presented over it.
        EXPECT_EQ(f.screen->presentedViewController(), nullptr);
        if (c.opensSettings) {
            // Only "Open Permissions" hands exactly one link, the app's settings page, to the
            // desktop opener.
            EXPECT_EQ(f.opened, (std::vector<QUrl>{QUrl("app-settings:org.plimset.app")}));
        } else {
            EXPECT_TRUE(f.opened.empty());
        }
    }
}

TEST(CameraPermissions, ThePromptAsksOverTheScreenInFrontAndPassesTheAnswerOn) {
    for (const bool allow : {true, false}) {
        Fixture f;
        std::vector<bool> answers;
        // Called with no screen argument: the prompt finds the front screen itself, which the
        // fixture makes the root screen.
        CameraPermissions::askForAccess([&](bool granted) { answers.push_back(granted); });
        dispatch::drain();
        ui::AlertController* alert = f.alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), QString::fromUtf8("\u201CPlimset\u201D Would Like to Access the Camera"));
        EXPECT_EQ(alert->actionTitles(), (QStringList{"Don't Allow", "OK"}));
        // The tapped button decides the single answer passed on: "OK" gives true and "Don't Allow"
        // gives false.
        alert->tapAction(allow ? "OK" : "Don't Allow");
        dispatch::drain();
        EXPECT_EQ(answers, std::vector<bool>{allow});
    }
}

// The question is on screen until it is answered or goes away with the screen it was asked over (a second
// workout start, a dismissal): then the next camera request asks again rather than waiting for it.
TEST(CameraPermissions, TheQuestionIsUpUntilAnsweredOrTakenAwayWithTheScreenUnderIt) {
    Fixture f;
    EXPECT_FALSE(CameraPermissions::isAskingForAccess());
    // A sheet over the root screen becomes the front screen, so the question is asked over it.
    auto* sheet = f.screen->present(std::make_unique<ui::ViewController>(), false);
    ASSERT_NE(sheet, nullptr);
    std::vector<bool> answers;
    CameraPermissions::askForAccess([&](bool granted) { answers.push_back(granted); });
    dispatch::drain();
    EXPECT_TRUE(CameraPermissions::isAskingForAccess());
    f.screen->dismiss(false);  // the sheet goes, and the question over it with it
    // Checked before draining: the asking state clears at the moment of dismissal, not through
    // queued work.
    EXPECT_FALSE(CameraPermissions::isAskingForAccess()) << "gone with the screen under it";
    dispatch::drain();
    EXPECT_FALSE(CameraPermissions::isAskingForAccess());
    // A question taken away with its screen calls the completion with nothing.
    EXPECT_TRUE(answers.empty());

    // A second request shows a new prompt instead of waiting on the one that went away.
    CameraPermissions::askForAccess([&](bool granted) { answers.push_back(granted); });
    dispatch::drain();
    ASSERT_NE(f.alert(), nullptr);
    EXPECT_TRUE(CameraPermissions::isAskingForAccess());
    f.alert()->tapAction("OK");
    // Answering also clears the state at once, while the completion itself only runs after the
    // next drain.
    EXPECT_FALSE(CameraPermissions::isAskingForAccess()) << "answered";
    dispatch::drain();
    EXPECT_EQ(answers, std::vector<bool>{true});
}
