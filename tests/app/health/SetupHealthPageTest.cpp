// The onboarding's Health page: its texts, the Done control, and the button's answer for each health status,
// with the page moving on after the permission request unless health records turned out to be unavailable.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/Analytics.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "health/screens/SetupHealthViewController.h"
#include "ports/HealthKitSetupAssistant.h"
#include "ui/AlertController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using health::SetupHealthViewController;

// An assistant whose status the test sets; a request keeps its completion for the test to answer.
class FakeHealthSetup final : public ::HealthKitSetupAssistant {
public:
    int status = notDetermined;
    int requests = 0;
    AuthorizationCompletion pending;
    int authorizationStatus() const override { return status; }
    void requestAuthorization(AuthorizationCompletion completion) override {
        ++requests;
        pending = std::move(completion);
    }
};

// The pager as the page sees it.
class FakePager final : public QObject, public shell::OnboardingSkippable {
public:
    int nextPages = 0;
    void showNextPage() override { ++nextPages; }
};

class SetupHealthPage : public ::testing::Test {
protected:
    // Puts the recording sink in place before the page exists, so anything the page reports while
    // it loads is recorded, and keeps the previous sink for TearDown. The page is given the fake
    // assistant, which it shares, and a raw pointer to the pager, which the fixture keeps owning.
    void SetUp() override {
        previousSink_ = core::Analytics::shared().setSink(analytics);
        window = std::make_unique<ui::Window>();
        auto page = std::make_unique<SetupHealthViewController>(setup);
        this->page = page.get();
        page->setOnboardDelegate(pager.get());
        window->setRootViewController(std::move(page));
        window->makeKeyAndVisible();
        // The window is shown first and the queues are then settled, so work queued while the page
        // loads has run before a test reads labels or taps.
        settle();
    }
    void TearDown() override {
        // The window, and with it the page, is destroyed and settled before the old sink returns,
        // so anything reported during teardown or by deferred deletes still reaches this test's
        // sink.
        window.reset();
        settle();
        core::Analytics::shared().setSink(previousSink_);
    }
    // Runs three rounds because draining the queue can post deferred deletes, and deleting can
    // queue further work; a single round can leave either one pending.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            dispatch::drain();
            ui::flushDeferredDeletes();
        }
    }
    // Returns null when the topmost controller is not an alert, which is how the tests tell that
    // the button made a request instead of explaining a state.
    ui::AlertController* alertInFront() const {
        return dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    }

    // The fixture keeps setup, pager and analytics in members declared before window, so the
    // reverse order of destruction removes the window and page before the objects they point to.
    std::shared_ptr<FakeHealthSetup> setup = std::make_shared<FakeHealthSetup>();
    std::unique_ptr<FakePager> pager = std::make_unique<FakePager>();
    std::shared_ptr<core::RecordingAnalyticsSink> analytics = std::make_shared<core::RecordingAnalyticsSink>();
    std::unique_ptr<ui::Window> window;
    // Does not own the page; it points into the window's root controller and is stale once window
    // is reset.
    SetupHealthViewController* page = nullptr;

private:
    std::shared_ptr<core::AnalyticsSink> previousSink_;
};

TEST_F(SetupHealthPage, ShowsItsTextsAndDoneMovesThePagerOnWithoutTouchingHealth) {
    EXPECT_EQ(page->titleLabel->text(), "Connect to Health Records");
    EXPECT_TRUE(page->descriptionLabel->text().startsWith("Plimset will save Workouts and Active Energy"));
    EXPECT_EQ(page->enableHealthButton->text(), "Sync Health Data");
    if (const char* dir = std::getenv("PLIMSET_SCREENS")) {
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / "onboarding-health.png"));
    }
    // Done reaches the pager through its delegate and never calls the assistant.
    ui::tap(page->doneButton);
    EXPECT_EQ(pager->nextPages, 1);
    EXPECT_EQ(setup->requests, 0);

    pager.reset();  // the pager has gone: Done does nothing
    ui::tap(page->doneButton);
    EXPECT_EQ(setup->requests, 0);
}

// The page's words are read whole at the window's usual width and at its narrowest: "Connect to Health Records"
// in its large type is wider than the narrow window, and wraps rather than losing its ends at both sides.
TEST_F(SetupHealthPage, ItsTextsFitTheWindowAtItsUsualAndNarrowestWidths) {
    // The first pass uses the usual width of 390 and the second uses the window's own minimum. The
    // height stays fixed, so only the width changes where the text wraps.
    for (const int width : {390, ui::Window::minimumSize.width()}) {
        window->resize(width, 844);
        // Resizing only posts events, so they are delivered and the layout is activated by hand;
        // otherwise the labels would still report their old geometry.
        QCoreApplication::sendPostedEvents();
        page->view()->layout()->activate();
        for (QLabel* label : {page->titleLabel, page->descriptionLabel}) {
            SCOPED_TRACE(std::to_string(width) + ": " + label->text().toStdString());
            // Maps the label's rectangle into window coordinates; its left edge must be at least 0
            // and its right edge at most width - 1.
            const QRect inWindow(label->mapTo(window.get(), QPoint(0, 0)), label->size());
            EXPECT_GE(inWindow.left(), 0);
            EXPECT_LE(inWindow.right(), window->width() - 1);
            const QRect area = label->contentsRect();
            // Lays the text out in the contents width with a very tall limit, using the label's
            // own alignment and wrapping, so the result is the size the text needs. A single word
            // wider than the area still comes back wider and fails the side check.
            const QRect needed =
                QFontMetrics(label->font())
                    .boundingRect(QRect(0, 0, area.width(), 10000),
                                  int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0), label->text());
            EXPECT_LE(needed.width(), area.width()) << "cut at the sides";
            EXPECT_LE(needed.height(), area.height()) << "cut at the bottom";
        }
    }
    if (const char* dir = std::getenv("PLIMSET_SCREENS")) {
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / "onboarding-health-330.png"));
    }
}

TEST_F(SetupHealthPage, TheButtonExplainsADecidedStateAndAsksOnlyWhenUndetermined) {
    struct Case {
        int status;
        const char* alertTitle;  // null: the request
    };
    // Each decided state answers with an alert and makes no request. The unavailable and denied
    // states share one title, and only an undetermined state asks.
    const std::vector<Case> cases = {
        {::HealthKitSetupAssistant::unavailable, "Health Records Sharing"},
        {::HealthKitSetupAssistant::sharingAuthorized, "Health Sharing Enabled"},
        {::HealthKitSetupAssistant::denied, "Health Records Sharing"},
        {::HealthKitSetupAssistant::notDetermined, nullptr},
    };
    for (const Case& c : cases) {
        setup->status = c.status;
        // Reset for each case, so the count checked belongs to this tap alone.
        setup->requests = 0;
        ui::tap(page->enableHealthButton);
        settle();
        ui::AlertController* alert = alertInFront();
        if (c.alertTitle) {
            ASSERT_NE(alert, nullptr) << c.status;
            EXPECT_EQ(alert->alertTitle(), c.alertTitle) << c.status;
            EXPECT_EQ(setup->requests, 0) << c.status;
            // Closes the alert, so the next case taps the button with the page back in front.
            EXPECT_TRUE(alert->tapAction("Ok"));
            settle();
        } else {
            EXPECT_EQ(alert, nullptr);
            EXPECT_EQ(setup->requests, 1);
        }
        EXPECT_EQ(pager->nextPages, 0) << "a tap alone never moves on: " << c.status;
    }
}

TEST_F(SetupHealthPage, AfterTheRequestThePageMovesOnUnlessHealthIsUnavailableAndErrorsGoToTheSink) {
    struct Case {
        const char* name;
        int statusAfter;
        bool withError;
        int nextPages;
    };
    const std::vector<Case> cases = {
        {"granted", ::HealthKitSetupAssistant::sharingAuthorized, false, 1},
        {"refused", ::HealthKitSetupAssistant::denied, false, 1},
        {"still undetermined, with an error", ::HealthKitSetupAssistant::notDetermined, true, 1},
        {"records gone", ::HealthKitSetupAssistant::unavailable, true, 0},
    };
    for (const Case& c : cases) {
        // Reset for each case: the pager count, the recorded events, and an undetermined status,
        // so that the tap makes a request.
        pager->nextPages = 0;
        analytics->clear();
        setup->status = ::HealthKitSetupAssistant::notDetermined;
        ui::tap(page->enableHealthButton);
        ASSERT_TRUE(setup->pending) << c.name;
        // The status is changed before answering because the outcome follows the status, not the
        // success flag. The still-undetermined case moves on even though its flag is false, and
        // the unavailable case stays.
        setup->status = c.statusAfter;
        // The completion is moved out and pending is cleared explicitly, because a moved-from
        // std::function is left in an unspecified state and the next case asserts on pending.
        auto completion = std::move(setup->pending);
        setup->pending = nullptr;
        // The records answer on a queue of their own; the page moves on from the main queue.
        dispatch::Queue::global()->async([completion, c] {
            // Success is the inverse of withError. Each error must show up in the sink as exactly
            // one Custom-Error event.
            completion(!c.withError, c.withError ? std::optional(core::Error::make("health", 5, "no")) : std::nullopt);
        });
        // The answer is only queued so far, so the pager cannot have moved before the queues are
        // drained.
        EXPECT_EQ(pager->nextPages, 0) << c.name;
        settle();
        EXPECT_EQ(pager->nextPages, c.nextPages) << c.name;
        EXPECT_EQ(analytics->events("Custom-Error").size(), c.withError ? 1u : 0u) << c.name;
    }
}

// Destroys the window and page while the completion is still held; answering afterwards must not
// move the pager.
TEST_F(SetupHealthPage, ARequestAnsweredAfterThePageWentDoesNothing) {
    ui::tap(page->enableHealthButton);
    ASSERT_TRUE(setup->pending);
    window.reset();
    settle();
    setup->status = ::HealthKitSetupAssistant::sharingAuthorized;
    setup->pending(true, std::nullopt);
    settle();
    EXPECT_EQ(pager->nextPages, 0);
}

}  // namespace
