/*
 * Drives the link handler against a real shell window. App and widget links switch tabs, present
 * the countdown or post a redirect notification, and invite links start the friend flow. That flow
 * shows a waiting alert, asks a fake friend service for the inviter's details, presents the
 * request sheet, and after acceptance shows a second wait and then the outcome alert. The fake
 * only records each request and keeps its completion, so each test decides when and how the
 * backend answers. settle then pumps the dispatch queue and Qt until the resulting presentations
 * are in place, and most cases rebuild the window so nothing presented earlier carries over.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "../shell/FakeSubsystem.h"
#include "Pictures.h"
#include "TestEnvironment.h"
#include "controls/ThemeColor.h"
#include "core/NotificationCenter.h"
#include "dispatch/Clock.h"
#include "ports/AuthManager.h"
#include "shell/RootViewController.h"
#include "shell/Router.h"
#include "shell/SelectableTabBarController.h"
#include "social/screens/DynamicLinkHandler.h"
#include "social/screens/FriendRequestViewController.h"
#include "social/screens/SocialSubsystem.h"
#include "ui/ActivityIndicator.h"
#include "ui/AlertController.h"
#include "ui/Resources.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using social::BackendFriends;
using social::DynamicLinkHandler;
using social::FriendInviteRequest;
using social::FriendRequestViewController;

// Runs three rounds of draining the dispatch queue, processing Qt events and flushing deferred
// deletes. Work done in one of these can post work for another, such as a presentation queued from
// a completion or the deletion of a dismissed controller. One round could leave that chained work
// pending when the test looks.
void settle() {
    for (int i = 0; i < 3; ++i) {
        dispatch::drain();
        QCoreApplication::processEvents();
        ui::flushDeferredDeletes();
    }
}

// A friend service that records what it is asked and answers when the test says so.
class FakeBackendFriends final : public BackendFriends {
public:
    // One entry per request, in order. Tests use it to show that a bad link never reaches the
    // service, and that acceptance reuses the identifier and token of the details request.
    struct Call {
        std::string function;
        std::string inviterUID;
        std::string inviteToken;
    };
    // Records the request and keeps the completion instead of answering, so the handler waits
    // until the test calls inviterInfo. A second request replaces the completion kept from the
    // first.
    void getInviterInfo(const std::string& uid, const std::string& token, InviterInfoCompletion done) override {
        calls.push_back({"friendsGetInviterInfo", uid, token});
        inviterInfo = std::move(done);
    }
    // Same pattern as the details request: the acceptance stays pending until the test calls
    // accept with true or false.
    void acceptInvite(const std::string& uid, const std::string& token, AcceptCompletion done) override {
        calls.push_back({"friendsAcceptInvite", uid, token});
        accept = std::move(done);
    }

    std::vector<Call> calls;
    // Empty until the handler asks. Tests assert it is set before calling it, so a handler that
    // skipped the request fails cleanly instead of calling an empty function.
    InviterInfoCompletion inviterInfo;
    AcceptCompletion accept;
};

class DynamicLinkHandlerTest : public ::testing::Test {
protected:
    // Clears the shared registry before registering, so subsystems left by an earlier test cannot
    // answer links. The fake subsystem supplies the countdown screen that start links present. The
    // handler is given the invite host, and only https links on that host are treated as invites;
    // other https links are refused.
    void SetUp() override {
        registry().clear();
        shell::registerSubsystem(registry());
        fake::registerSubsystem(registry());
        friends_ = std::make_shared<FakeBackendFriends>();
        handler_ = std::make_shared<DynamicLinkHandler>(friends_, [] { return std::string("invite.plimset.app"); });
        showShell();
    }
    void TearDown() override {
        // An answer never given holds the handler, which holds this service.
        friends_->inviterInfo = nullptr;
        // Both pending completions are dropped before the window goes, which breaks the cycle of
        // handler and service holding each other. Without this, the handler and anything it keeps
        // would outlive the test.
        friends_->accept = nullptr;
        window_.reset();
        ui::flushDeferredDeletes();
        registry().clear();
    }
    // Destroys the previous window and flushes its deferred deletes before building the new one,
    // so the router's root is the fresh RootViewController and no earlier alert or sheet is still
    // in front.
    void showShell() {
        window_.reset();
        ui::flushDeferredDeletes();
        window_ = std::make_unique<ui::Window>();
        window_->setRootViewController(std::make_unique<RootViewController>());
        window_->makeKeyAndVisible();
        root_ = dynamic_cast<RootViewController*>(window_->rootViewController());
        settle();
    }
    static shell::Registry& registry() { return shell::Registry::shared(); }
    // Follows presentations from the router's root to the controller in front. Most assertions
    // about what the user sees read this.
    ui::ViewController* top() const { return Router::topViewController(Router::rootViewController()); }
    ui::AlertController* alertInFront() const { return dynamic_cast<ui::AlertController*>(top()); }
    // The stats links select tab 0. Every other link is expected to leave the push-up tab
    // selected.
    int selectedTab() const { return root_->tabController()->selectedIndex(); }

    // A fresh shell with the friend request of `inviter` presented over it, without a delegate.
    FriendRequestViewController* presentSheetFrom(const std::string& inviter) {
        showShell();
        auto owned = std::make_unique<FriendRequestViewController>(FriendInviteRequest{"u", "t", inviter});
        auto* sheet = owned.get();
        if (top()->present(std::move(owned), false) == nullptr) return nullptr;
        settle();
        return sheet;
    }

    // Opens a sound invite link and answers the inviter's details with `result`.
    void openInviteAnswering(const core::Result<FriendInviteRequest>& result) {
        ASSERT_TRUE(handler_->handle(QStringLiteral("https://invite.plimset.app/uid42/tok-9")));
        settle();
        ASSERT_NE(alertInFront(), nullptr);
        ASSERT_TRUE(friends_->inviterInfo);
        friends_->inviterInfo(result);
        settle();
    }

    // Owns the whole shell. root_ is a borrowed pointer into it and is refreshed by every
    // showShell.
    std::unique_ptr<ui::Window> window_;
    RootViewController* root_ = nullptr;
    std::shared_ptr<FakeBackendFriends> friends_;
    std::shared_ptr<DynamicLinkHandler> handler_;
};

// Each row gives a link, whether handle takes it and the one visible outcome. The widget scheme
// needs its host in lower case, while the app's schemes accept any case and ignore path and query.
// An unknown host, a scheme without "//", a widget start link, a foreign https host and a mailto
// link are all refused. A taken invite link with only one path segment shows nothing.
TEST_F(DynamicLinkHandlerTest, EveryRuleOfHandle) {
    // The four outcomes the loop can tell apart: tab 0 selected, countdown in front, one redirect
    // notification, or none of these.
    enum class Effect { nothing, stats, countdown, spotify };
    struct Case {
        const char* link;
        bool taken;
        Effect effect;
    };
    const std::vector<Case> cases = {
        {"widget://stats", true, Effect::stats},
        {"widget://Stats", false, Effect::nothing},
        {"plimset://start", true, Effect::countdown},
        {"plimset://START", true, Effect::countdown},
        {"zudozuzevu://start/ignored?x=1", true, Effect::countdown},
        {"plimset://stats", true, Effect::stats},
        {"zudozuzevu://Stats", true, Effect::stats},
        {"plimset://spotify?code=a%20b&state=2", true, Effect::spotify},
        {"plimset://calendar", false, Effect::nothing},
        {"plimset:start", false, Effect::nothing},
        {"widget://start", false, Effect::nothing},
        {"https://example.com/uid/tok", false, Effect::nothing},
        {"mailto:someone@example.com", false, Effect::nothing},
        // A friend-invite link with a short path is taken and shows nothing.
        {"https://invite.plimset.app/uid42", true, Effect::nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // A fresh shell per case, so a tab switch or countdown from the previous row cannot
        // satisfy or break this one.
        showShell();
        std::vector<core::Notification> redirects;
        // The observer is registered per case and kept in a local that lives through the
        // iteration. redirects therefore holds only this link's notifications.
        auto token = core::NotificationCenter::defaultCenter().addObserver(
            DynamicLinkHandler::spotifyRedirect, nullptr, nullptr,
            [&](const core::Notification& n) { redirects.push_back(n); });
        EXPECT_EQ(handler_->handle(QString::fromUtf8(c.link)), c.taken);
        settle();
        EXPECT_EQ(selectedTab(), c.effect == Effect::stats ? 0 : RootViewController::pushUpTabIndex);
        EXPECT_EQ(dynamic_cast<fake::CountdownScreen*>(top()) != nullptr, c.effect == Effect::countdown);
        if (c.effect == Effect::nothing) {
            EXPECT_EQ(top()->presentingViewController(), nullptr);
        }
        // Exactly one redirect for the redirect link and none for any other. The notification
        // carries the link as given, query included, with no sender object.
        ASSERT_EQ(redirects.size(), c.effect == Effect::spotify ? 1u : 0u);
        if (!redirects.empty()) {
            // The whole link, query included.
            EXPECT_EQ(redirects[0].userInfo, nlohmann::json({{"url", c.link}}));
            EXPECT_EQ(redirects[0].object, nullptr);
        }
        // No row, not even the taken short invite link, reaches the friend service.
        EXPECT_TRUE(friends_->calls.empty());
    }
}

// Maps how a details request fails to what the user reads. Code 5 of the functions domain gives
// the expired text and code 3 the invalid text. Code 13, and an error from the service's own
// domain, fall back to the connection text.
TEST_F(DynamicLinkHandlerTest, InviterDetailsFailuresShowTheirTexts) {
    struct Case {
        core::Error error;
        const char* message;
    };
    const std::vector<Case> cases = {
        {core::Error::make(BackendFriends::functionsErrorDomain, 5, "not found"),
         "This invite link has expired. Ask your friend for a new one!"},
        {core::Error::make(BackendFriends::functionsErrorDomain, 3, "invalid"),
         "This invite link isn't valid. Double-check the link!"},
        {core::Error::make(BackendFriends::functionsErrorDomain, 13, "internal"),
         "Couldn't load friend request. Check your connection and try again."},
        {core::Error::make(BackendFriends::errorDomain, -1, "Invalid response"),
         "Couldn't load friend request. Check your connection and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        showShell();
        // Cleared per row, so index 0 below is this link's request.
        friends_->calls.clear();
        ASSERT_TRUE(handler_->handle(QStringLiteral("https://invite.plimset.app/uid42/tok-9")));
        settle();
        // The waiting alert: no title, "Loading..." and a spinning indicator.
        auto* waiting = alertInFront();
        ASSERT_NE(waiting, nullptr);
        EXPECT_EQ(waiting->alertTitle(), QString());
        EXPECT_EQ(waiting->message(), QStringLiteral("Loading..."));
        EXPECT_TRUE(waiting->actions().empty());
        auto* indicator = waiting->view()->findChild<ui::ActivityIndicator*>(QStringLiteral("waitingIndicator"));
        ASSERT_NE(indicator, nullptr);
        EXPECT_TRUE(indicator->isAnimating());
        ASSERT_EQ(friends_->calls.size(), 1u);
        EXPECT_EQ(friends_->calls[0].function, "friendsGetInviterInfo");
        EXPECT_EQ(friends_->calls[0].inviterUID, "uid42");
        EXPECT_EQ(friends_->calls[0].inviteToken, "tok-9");

        // Answering with the error replaces the waiting alert with an "Oops!" alert holding one
        // default-style OK action.
        friends_->inviterInfo(c.error);
        settle();
        auto* alert = alertInFront();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), QStringLiteral("Oops!"));
        EXPECT_EQ(alert->message(), QString::fromUtf8(c.message));
        EXPECT_EQ(alert->actionTitles(), QStringList{QStringLiteral("OK")});
        EXPECT_EQ(alert->actions()[0].style, ui::AlertController::ActionStyle::defaultStyle);
        // Tapping OK dismisses the alert and leaves nothing presented over the shell.
        ASSERT_TRUE(alert->tapAction(QStringLiteral("OK")));
        settle();
        EXPECT_EQ(top()->presentingViewController(), nullptr);
    }
}

// Each link decodes to an identifier or token with a character the handler rejects: a slash, angle
// brackets or braces. Every one is still taken, shows the invalid-link alert, and makes no
// request.
TEST_F(DynamicLinkHandlerTest, AnInvalidIdentifierOrTokenNeverReachesTheBackend) {
    for (const char* link : {"https://invite.plimset.app/a%2Fb/tok", "https://invite.plimset.app/uid/t%3Ck%3E",
                             "https://invite.plimset.app/uid/%7B%7D"}) {
        SCOPED_TRACE(link);
        showShell();
        EXPECT_TRUE(handler_->handle(QString::fromUtf8(link)));
        settle();
        auto* alert = alertInFront();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), QStringLiteral("Oops!"));
        EXPECT_EQ(alert->message(), QStringLiteral("This invite link isn't valid. Double-check the link!"));
        EXPECT_TRUE(friends_->calls.empty());
    }
}

// The sheet is a medium page sheet with a grabber. The inviter's name, with braces and markup,
// shows literally: the label is plain text, so tags are not rendered, and the braces survive
// because the name is inserted in a single substitution.
TEST_F(DynamicLinkHandlerTest, AcceptingAddsTheFriendAndSaysSo) {
    openInviteAnswering(FriendInviteRequest{"uid42", "tok-9", "Ana {} <b>Bold</b>"});
    auto* sheet = dynamic_cast<FriendRequestViewController*>(top());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::PresentationStyle::pageSheet);
    EXPECT_EQ(sheet->sheetDetent(), ui::SheetDetent::medium);
    EXPECT_TRUE(sheet->prefersGrabberVisible());
    // The backend's name is plain text, put into the sheet's text in one pass.
    auto* message = ui::findControl<QLabel>(sheet->view(), QStringLiteral("friendRequestMessageLabel"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), QStringLiteral("Team up with Ana {} <b>Bold</b> on the leaderboard! See each other's "
                                              "progress, compete for the top spot, and push each other to crush "
                                              "more reps.\n\n"));

    // Accept first shows "Adding friend...", then sends the acceptance with the uid and token from
    // the details answer. The second recorded call is that acceptance.
    ui::tap(ui::findControl<QPushButton>(sheet->view(), QStringLiteral("acceptButton")));
    settle();
    auto* waiting = alertInFront();
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->message(), QStringLiteral("Adding friend..."));
    ASSERT_EQ(friends_->calls.size(), 2u);
    EXPECT_EQ(friends_->calls[1].function, "friendsAcceptInvite");
    EXPECT_EQ(friends_->calls[1].inviterUID, "uid42");
    EXPECT_EQ(friends_->calls[1].inviteToken, "tok-9");

    // A successful acceptance shows the outcome alert naming the inviter. Its message label is
    // plain text too, so the markup in the name stays literal there as well.
    friends_->accept(true);
    settle();
    auto* done = alertInFront();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->alertTitle(), QString::fromUtf8("You're Friends! \xF0\x9F\x8E\x89"));
    EXPECT_EQ(done->message(),
              QStringLiteral("You're now friends with Ana {} <b>Bold</b>! Check the leaderboard to compete."));
    EXPECT_EQ(done->actionTitles(), QStringList{QStringLiteral("Awesome!")});
    auto* shown = done->view()->findChild<QLabel*>(QStringLiteral("alertMessage"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
}

// An account that counts the syncs asked of it.
class CountingAccount final : public BackendAccount {
public:
    void requestCredential(CredentialCompletion completion) override { completion(BackendCredential{"P:b"}, {}); }
    void signIn(Completion completion) override { completion(std::nullopt, BackendUser{"uid-b"}); }
    std::optional<BackendUser> currentUser() const override { return BackendUser{"uid-b"}; }
    void uploadPushUpCounts() override {}
    void syncWorkouts() override { ++syncs; }
    int syncs = 0;
};

// The third constructor argument gives the base URL of the backend's page. An "invite/uid/token"
// path under the app's scheme and the same path under that base both produce the same details
// request. AuthManager::install returns the account it replaces, and the test puts it back at the
// end.
TEST_F(DynamicLinkHandlerTest, TheSchemeLinkAndTheBackendsPageOpenTheSameInviteAndAnAcceptanceSyncs) {
    handler_ = std::make_shared<DynamicLinkHandler>(
        friends_, [] { return std::string("invite.plimset.app"); },
        [] { return std::string("http://127.0.0.1:8787"); });
    const auto account = std::make_shared<CountingAccount>();
    const auto previous = AuthManager::install(account);
    const QString links[] = {QStringLiteral("plimset://invite/uid42/tok-9"),
                             QStringLiteral("http://127.0.0.1:8787/invite/uid42/tok-9")};
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        friends_->calls.clear();
        ASSERT_TRUE(handler_->handle(link));
        settle();
        ASSERT_EQ(friends_->calls.size(), 1u);
        EXPECT_EQ(friends_->calls[0].function, "friendsGetInviterInfo");
        EXPECT_EQ(friends_->calls[0].inviterUID, "uid42");
        EXPECT_EQ(friends_->calls[0].inviteToken, "tok-9");
        friends_->inviterInfo(FriendInviteRequest{"uid42", "tok-9", "Ana"});
        settle();
        ASSERT_NE(dynamic_cast<FriendRequestViewController*>(top()), nullptr);
        ui::tap(ui::findControl<QPushButton>(top()->view(), QStringLiteral("acceptButton")));
        settle();
        // The scheme link's acceptance succeeds and the page link's fails. A sync count of one
        // therefore shows that only a successful acceptance syncs.
        friends_->accept(link.startsWith(QStringLiteral("plimset")));
        settle();
        ASSERT_NE(alertInFront(), nullptr);
        // Taps the first action of whichever outcome alert is shown, so the next link starts with
        // nothing presented.
        ASSERT_TRUE(alertInFront()->tapAction(alertInFront()->actionTitles().front()));
        settle();
    }
    // Only the accepted invitation is followed by a sync, which brings both boards up to date.
    EXPECT_EQ(account->syncs, 1);
    AuthManager::install(previous);
}

// The sheet (a short and two very long names), the wait and the outcome as pictures, written to
// $PLIMSET_RENDER_DIR when it is set, else to the test's own temporary folder. In each the texts are drawn in
// their colours inside the window (a long name wraps, it does not run off the edge) and the sheet's accept
// button in the theme's tint.
TEST_F(DynamicLinkHandlerTest, TheSheetAndTheOutcomeRender) {
    // The temporary folder is created even when the environment variable chooses another
    // directory. It is used only when the variable is unset or empty.
    const char* dir = std::getenv("PLIMSET_RENDER_DIR");
    const plimset::test::TemporaryFolder temporary("plimset-friend-request");
    const std::filesystem::path out = dir && *dir ? std::filesystem::path(dir) : temporary.path();
    // Renders the window to a PNG and reads that file back, so the pixel checks examine exactly
    // the picture that was written.
    const auto picture = [&](const std::string& name) {
        const std::filesystem::path path = out / name;
        EXPECT_TRUE(ui::renderToPng(window_.get(), path)) << name;
        return QImage(QString::fromStdString(path.string()));
    };
    // The label's text in its own colour, within the window's width (a sheet too low for its texts scrolls).
    const auto expectDrawn = [&](const QImage& image, const QWidget* root, const char* name) {
        SCOPED_TRACE(name);
        const auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr);
        const QRect inWindow(label->mapTo(window_.get(), QPoint(0, 0)), label->size());
        EXPECT_GE(inWindow.left(), 0) << "runs off the window";
        EXPECT_LE(inWindow.right(), window_->rect().right()) << "runs off the window";
        EXPECT_GT(plimset::test::pixelsLike(image, window_.get(), label, label->palette().color(QPalette::WindowText)),
                  20);
    };
    // Short; long with spaces, which must wrap; 90 letters with no break point; empty; the 64-byte
    // longest name; and a right-to-left name.
    const std::vector<std::string> names = {
        "Ana", "Maximiliana Alexandrina Wolfeschlegelsteinhausenbergerdorff-Montgomery the Third of Many Names",
        std::string(90, 'W'), "",
        // The longest name the server keeps, and a right-to-left one.
        "Maximiliana Alexandrina Wolfeschlegelsteinhausenbergerdorff-Mont",
        "\xD7\x93\xD7\xA0\xD7\x94 \xD7\x9C\xD7\x95\xD7\x99"};
    // Guards the row the comment above calls the longest name the server keeps, by its byte
    // length.
    ASSERT_EQ(names[4].size(), 64u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        showShell();
        friends_->calls.clear();
        openInviteAnswering(FriendInviteRequest{"uid42", "tok-9", names[i]});
        auto* sheet = dynamic_cast<FriendRequestViewController*>(top());
        ASSERT_NE(sheet, nullptr);
        const QImage offer = picture("friend-request-" + std::to_string(i) + ".png");
        expectDrawn(offer, sheet->view(), "friendRequestTitleLabel");
        // The white title stands on the sheet's own dark background, which nothing in front of it covers.
        const QPoint corner = sheet->view()->mapTo(window_.get(), QPoint(4, sheet->view()->height() - 4));
        EXPECT_EQ(offer.pixelColor(corner), QColor(28, 28, 30));
        // Scrolled down to the buttons, as a person would when they are below the sheet's edge.
        auto* acceptButton = sheet->view()->findChild<QPushButton*>(QStringLiteral("acceptButton"));
        ASSERT_NE(acceptButton, nullptr);
        auto* scroll = sheet->view()->findChild<QScrollArea*>(QStringLiteral("friendRequestScroll"));
        ASSERT_NE(scroll, nullptr);
        // Scrolls with zero margins until the accept button is in view, so the message label and
        // button are checked where a user would see them.
        scroll->ensureWidgetVisible(acceptButton, 0, 0);
        settle();
        const QImage lower = picture("friend-request-" + std::to_string(i) + "-buttons.png");
        expectDrawn(lower, sheet->view(), "friendRequestMessageLabel");
        // More than half of the button's area must lie within tolerance 8 of the theme tint.
        EXPECT_GT(plimset::test::pixelsLike(lower, window_.get(), acceptButton, shell::themeColor(), 8),
                  acceptButton->width() * acceptButton->height() / 2)
            << "the accept button is filled with the tint";

        // Calls accept directly, with the same result as tapping the button: the acceptance is
        // requested and the "Adding friend..." wait appears.
        sheet->accept();
        settle();
        ASSERT_NE(alertInFront(), nullptr);
        expectDrawn(picture("adding-friend-" + std::to_string(i) + ".png"), alertInFront()->view(), "alertMessage");

        // A successful answer brings the outcome alert, whose title and message must both be drawn
        // within the window.
        friends_->accept(true);
        settle();
        ASSERT_NE(alertInFront(), nullptr);
        const QImage done = picture("friends-" + std::to_string(i) + ".png");
        expectDrawn(done, alertInFront()->view(), "alertTitle");
        expectDrawn(done, alertInFront()->view(), "alertMessage");
    }
}

// An acceptance answered with false shows the "Couldn't add friend" alert with a single OK.
TEST_F(DynamicLinkHandlerTest, AFailedAcceptSaysCouldNotAdd) {
    openInviteAnswering(FriendInviteRequest{"uid42", "tok-9", "Ana"});
    auto* sheet = dynamic_cast<FriendRequestViewController*>(top());
    ASSERT_NE(sheet, nullptr);
    sheet->accept();
    settle();
    ASSERT_TRUE(friends_->accept);
    friends_->accept(false);
    settle();
    auto* alert = alertInFront();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), QStringLiteral("Oops!"));
    EXPECT_EQ(alert->message(), QStringLiteral("Couldn't add friend. Check your connection and try again."));
    EXPECT_EQ(alert->actionTitles(), QStringList{QStringLiteral("OK")});
}

// Declining only dismisses the sheet. The call count stays at the one details request.
TEST_F(DynamicLinkHandlerTest, DecliningOnlyClosesTheSheet) {
    openInviteAnswering(FriendInviteRequest{"uid42", "tok-9", "Ana"});
    auto* sheet = dynamic_cast<FriendRequestViewController*>(top());
    ASSERT_NE(sheet, nullptr);
    ui::tap(ui::findControl<QPushButton>(sheet->view(), QStringLiteral("declineButton")));
    settle();
    EXPECT_EQ(top()->presentingViewController(), nullptr);
    EXPECT_EQ(friends_->calls.size(), 1u);
}

// Presented directly, with no handler behind it. Without a delegate, accept and decline do
// nothing, and the sheet stays in front.
TEST_F(DynamicLinkHandlerTest, ASheetWithoutDelegateDoesNothing) {
    auto owned = std::make_unique<FriendRequestViewController>(FriendInviteRequest{"u", "t", "Ana"});
    auto* sheet = owned.get();
    ASSERT_NE(top()->present(std::move(owned), false), nullptr);
    sheet->accept();
    sheet->decline();
    settle();
    EXPECT_EQ(top(), sheet);
}

// Hears the sheet, noting whether the sheet was still in front at each call.
class RecordingSheetDelegate final : public social::FriendRequestViewControllerDelegate {
public:
    // sheetShown is asked at each delegate call, so heard records the order of the callback and
    // the dismissal.
    explicit RecordingSheetDelegate(std::function<bool()> sheetShown) : sheetShown_(std::move(sheetShown)) {}
    void acceptInvite(const FriendInviteRequest& invite) override {
        heard.push_back("accept " + invite.inviterUID + " " + (sheetShown_() ? "shown" : "gone"));
    }
    void friendRequestDidDecline() override {
        heard.push_back(std::string("decline ") + (sheetShown_() ? "shown" : "gone"));
    }
    std::vector<std::string> heard;

private:
    std::function<bool()> sheetShown_;
};

// The sheet is as tall as its texts need at the width they get, and scrolls only when that is more than it has:
// a short, an empty or a right-to-left name fits without a bar; the server's longest name may need one.
TEST_F(DynamicLinkHandlerTest, TheSheetScrollsOnlyWhenItsTextsNeedIt) {
    // name is the inviter's name; fits says whether the sheet must show all its texts without a
    // scroll bar.
    const struct {
        const char* name;
        bool fits;
    } cases[] = {
        {"Ana", true},
        {"", true},
        {"\xD7\x93\xD7\xA0\xD7\x94 \xD7\x9C\xD7\x95\xD7\x99", true},
        {"Maximiliana Alexandrina Wolfeschlegelsteinhausenbergerdorff-Mont", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As a link brings it: after the wait for the inviter's details.
        showShell();
        openInviteAnswering(FriendInviteRequest{"uid42", "tok-9", c.name});
        auto* sheet = dynamic_cast<FriendRequestViewController*>(top());
        ASSERT_NE(sheet, nullptr);
        auto* scroll = sheet->view()->findChild<QScrollArea*>(QStringLiteral("friendRequestScroll"));
        auto* title = ui::findControl<QLabel>(sheet->view(), QStringLiteral("friendRequestTitleLabel"));
        auto* message = ui::findControl<QLabel>(sheet->view(), QStringLiteral("friendRequestMessageLabel"));
        ASSERT_TRUE(scroll && title && message);
        // Margins of 32 around the stack; the two texts, the buttons of 56 and 44 and three gaps of 24 in it.
        const int needed = 32 + title->heightForWidth(title->width()) + 24 + message->heightForWidth(message->width()) +
                           24 + 56 + 24 + 44 + 32;
        const int shown = scroll->viewport()->height();
        // The scroll content takes the larger of the viewport height and the needed height, and
        // the bar appears only when the need is larger. The longest name is not required to
        // overflow; it is only allowed to.
        EXPECT_EQ(scroll->widget()->height(), std::max(shown, needed)) << "shown " << shown;
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), needed > shown) << needed << " in " << shown;
        if (c.fits) {
            EXPECT_LE(needed, shown);
        }
    }
}

// As a link brings it, in a window lower than the one it was made for and in the smallest: "Maybe Later" shows whole
// inside the sheet, without scrolling, with a margin under it as wide as the sheet's side margins, so the ring of
// the keyboard's focus round it lies inside the sheet too; its title is drawn.
TEST_F(DynamicLinkHandlerTest, MaybeLaterLiesInsideTheSheetWithAMargin) {
    // Screens are saved only when PLIMSET_SCREENS is set. The two sizes are a window lower than
    // the default and the smallest supported.
    const char* screens = std::getenv("PLIMSET_SCREENS");
    const QPalette desktop = ui::Window::darkPalette();
    for (const QSize size : {QSize(390, 728), QSize(330, 600)}) {
        const std::string named = std::to_string(size.width()) + "x" + std::to_string(size.height());
        SCOPED_TRACE(named);
        showShell();
        window_->resize(size);
        settle();
        openInviteAnswering(FriendInviteRequest{"uid42", "tok-9", "Ana"});
        auto* sheet = dynamic_cast<FriendRequestViewController*>(top());
        ASSERT_NE(sheet, nullptr);
        // Advances the dispatch clock by one second and settles, so anything scheduled on that
        // clock after presentation has run before layout is measured.
        dispatch::manualClock().advance(1);
        settle();
        auto* decline = ui::findControl<QPushButton>(sheet->view(), QStringLiteral("declineButton"));
        auto* scroll = sheet->view()->findChild<QScrollArea*>(QStringLiteral("friendRequestScroll"));
        ASSERT_TRUE(decline && scroll);
        const QImage picture = ui::renderImage(window_.get());
        if (screens) {
            picture.save(QString::fromStdString(
                (std::filesystem::path(screens) / ("friend-request-" + named + ".png")).string()));
        }
        const QRect sheetArea(sheet->view()->mapTo(window_.get(), QPoint(0, 0)), sheet->view()->size());
        const QRect shownArea(scroll->viewport()->mapTo(window_.get(), QPoint(0, 0)), scroll->viewport()->size());
        const QRect declineArea(decline->mapTo(window_.get(), QPoint(0, 0)), decline->size());
        // Five conditions: the sheet lies inside the window, the area is unscrolled, "Maybe Later"
        // lies inside the viewport, at least 32 pixels separate its bottom from the sheet's, and
        // its title has pixels of the placeholder colour within tolerance 30.
        EXPECT_TRUE(window_->rect().contains(sheetArea));
        EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
        EXPECT_TRUE(shownArea.contains(declineArea)) << "Maybe Later is shown whole without scrolling";
        EXPECT_GE(sheetArea.bottom() - declineArea.bottom(), 32) << "with a margin under it";
        EXPECT_GT(
            plimset::test::pixelsLike(picture, window_.get(), decline, desktop.color(QPalette::PlaceholderText), 30),
            20)
            << "its title is drawn";
    }
}

TEST_F(DynamicLinkHandlerTest, TheSheetsTextsFontsAndColours) {
    const QPalette desktop = ui::Window::darkPalette();
    const struct {
        const char* name;
        const char* title;
    } cases[] = {
        {"Ana", "Friend Request from Ana! \xF0\x9F\x92\xAA"},
        {"", "Friend Request from ! \xF0\x9F\x92\xAA"},
        {"Ana {} <b>Bold</b>", "Friend Request from Ana {} <b>Bold</b>! \xF0\x9F\x92\xAA"},
        {"\xD7\x93\xD7\xA0\xD7\x94", "Friend Request from \xD7\x93\xD7\xA0\xD7\x94! \xF0\x9F\x92\xAA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sheet = presentSheetFrom(c.name);
        ASSERT_NE(sheet, nullptr);
        auto* title = ui::findControl<QLabel>(sheet->view(), QStringLiteral("friendRequestTitleLabel"));
        auto* message = ui::findControl<QLabel>(sheet->view(), QStringLiteral("friendRequestMessageLabel"));
        auto* accept = ui::findControl<QPushButton>(sheet->view(), QStringLiteral("acceptButton"));
        auto* decline = ui::findControl<QPushButton>(sheet->view(), QStringLiteral("declineButton"));
        ASSERT_TRUE(title && message && accept && decline);
        EXPECT_EQ(title->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        EXPECT_EQ(message->text(), QStringLiteral("Team up with ") + QString::fromUtf8(c.name) +
                                       QStringLiteral(" on the leaderboard! See each other's progress, compete for "
                                                      "the top spot, and push each other to crush more reps.\n\n"));
        EXPECT_EQ(accept->text(), QStringLiteral("Let's Go!"));
        EXPECT_EQ(decline->text(), QStringLiteral("Maybe Later"));
        // The label and the secondary label of the desktop's palette.
        EXPECT_EQ(title->palette().color(QPalette::WindowText), desktop.color(QPalette::WindowText));
        EXPECT_EQ(message->palette().color(QPalette::WindowText), desktop.color(QPalette::PlaceholderText));
        EXPECT_NE(desktop.color(QPalette::WindowText), desktop.color(QPalette::PlaceholderText));
        EXPECT_TRUE(decline->styleSheet().contains(desktop.color(QPalette::PlaceholderText).name()));
        EXPECT_TRUE(accept->styleSheet().contains(shell::themeColor().name()));
        EXPECT_TRUE(accept->styleSheet().contains(QStringLiteral("border-radius: 12px")));
        EXPECT_EQ(title->font().pixelSize(), 24);
        EXPECT_EQ(message->font().pixelSize(), 16);
        EXPECT_EQ(accept->font().pixelSize(), 18);
        EXPECT_EQ(decline->font().pixelSize(), 16);
        // These heights are the 56 and 44 that the scroll-sizing test adds to its needed height.
        EXPECT_EQ(accept->height(), 56);
        EXPECT_EQ(decline->height(), 44);
        // The texts are never squeezed: the whole title and message fit the height they are given.
        EXPECT_GE(title->height(), title->heightForWidth(title->width()));
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    }
}

// "Let's Go!" tells the delegate once the sheet is gone; "Maybe Later" tells it, then closes; a sheet closed by
// its presenter (as a drag down would) tells nothing.
TEST_F(DynamicLinkHandlerTest, TheDelegateHearsTheButtonsOnlyAndAcceptanceOnceTheSheetIsGone) {
    // accept is heard only after the sheet is gone, decline is heard while it is still shown, and
    // dismissal by the presenter is not heard at all.
    enum class Close { accept, decline, presenter };
    const struct {
        Close close;
        std::vector<std::string> heard;
    } cases[] = {
        {Close::accept, {"accept u gone"}},
        {Close::decline, {"decline shown"}},
        {Close::presenter, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.close));
        showShell();
        auto owned = std::make_unique<FriendRequestViewController>(FriendInviteRequest{"u", "t", "Ana"});
        // QPointer becomes null once the sheet is deleted. The delegate's check then reports gone
        // instead of comparing against a deleted controller.
        QPointer<FriendRequestViewController> sheet = owned.get();
        ui::ViewController* presenter = top();
        ASSERT_NE(presenter->present(std::move(owned), false), nullptr);
        auto delegate = std::make_shared<RecordingSheetDelegate>(
            [&] { return sheet && Router::topViewController(Router::rootViewController()) == sheet.data(); });
        sheet->delegate = delegate;
        settle();
        switch (c.close) {
            case Close::accept:
                ui::tap(ui::findControl<QPushButton>(sheet->view(), QStringLiteral("acceptButton")));
                break;
            case Close::decline:
                ui::tap(ui::findControl<QPushButton>(sheet->view(), QStringLiteral("declineButton")));
                break;
            case Close::presenter:
                presenter->dismiss(true);
                break;
        }
        settle();
        // All three paths end with the original presenter in front again.
        EXPECT_EQ(top(), presenter);
        EXPECT_EQ(delegate->heard, c.heard);
    }
}

// Clearing the kept completion releases the handler's last holder, so handler_.reset() destroys
// it. The sheet then has no delegate: accept leaves it in front and sends nothing.
TEST_F(DynamicLinkHandlerTest, AHandlerGoneBeforeAcceptanceHearsNothing) {
    openInviteAnswering(FriendInviteRequest{"uid42", "tok-9", "Ana"});
    auto* sheet = dynamic_cast<FriendRequestViewController*>(top());
    ASSERT_NE(sheet, nullptr);
    // Nothing holds the handler once the backend has answered.
    friends_->inviterInfo = nullptr;
    handler_.reset();
    // Without its delegate the sheet's accept does nothing: it stays, and nothing is asked.
    sheet->accept();
    settle();
    EXPECT_EQ(top(), sheet);
    EXPECT_EQ(friends_->calls.size(), 1u);
}

// The window is destroyed while the details request is pending. The late answer then finds no
// shell to present on and must leave the router without a root.
TEST_F(DynamicLinkHandlerTest, APresenterGoneBeforeTheAnswerShowsNothing) {
    ASSERT_TRUE(handler_->handle(QStringLiteral("https://invite.plimset.app/uid42/tok-9")));
    settle();
    ASSERT_TRUE(friends_->inviterInfo);
    // The shell goes away (the window is closed) while the backend is asked.
    window_.reset();
    ui::flushDeferredDeletes();
    friends_->inviterInfo(FriendInviteRequest{"uid42", "tok-9", "Ana"});
    settle();
    EXPECT_EQ(Router::rootViewController(), nullptr);
}

// inviteURL builds an https URL from the host, identifier and token. An identifier containing a
// slash, or an empty token, gives no URL.
TEST_F(DynamicLinkHandlerTest, InviteUrlIsBuiltFromTheHostIdentifierAndToken) {
    const auto url = handler_->inviteURL("uid42", "tok-9");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(QUrl::FullyEncoded), QStringLiteral("https://invite.plimset.app/uid42/tok-9"));
    EXPECT_FALSE(handler_->inviteURL("uid/42", "tok"));
    EXPECT_FALSE(handler_->inviteURL("uid", ""));
}

// Registering the social subsystem makes its handler the registry's link handling, so a stats link
// selects tab 0. Clearing the registry removes it again.
TEST_F(DynamicLinkHandlerTest, TheSubsystemRegistersTheHandlerForWhateverDeliversLinks) {
    social::registerSubsystem(registry(), friends_);
    const auto handling = registry().linkHandling();
    ASSERT_NE(handling, nullptr);
    EXPECT_TRUE(handling->handle(QStringLiteral("plimset://stats")));
    settle();
    EXPECT_EQ(selectedTab(), 0);
    registry().clear();
    EXPECT_EQ(registry().linkHandling(), nullptr);
}

}  // namespace
