// The Leaderboard tab, as the app builds it over its backend client and signs in, against a fake server that
// answers the sign-in and the sync ("signIn", "authSignIn", "userSaveWorkouts") well and the board's own calls
// ("leaderboardFriends2", "leaderboardGlobal", first and next pages) with what no sound server sends. Each reply must
// end in the retry cell, with the main thread turning (the server holds each body until the main thread's event loop
// has turned) and the memory bounded, nothing kept from the reply; a retry once the server answers well shows the
// board. The times are printed for the record, not judged; pictures of the error cell go to $PLIMSET_RENDER_DIR when
// it is set.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../session/WorkoutStoreFixture.h"
#include "HostileServer.h"
#include "ServerReplies.h"
#include "TestEnvironment.h"
#include "cloud/HostedBackend.h"
#include "core/Date.h"
#include "core/NotificationCenter.h"
#include "dispatch/Clock.h"
#include "model/Preferences.h"
#include "ports/AuthManager.h"
#include "social/HostedBackendServices.h"
#include "social/SocialNotifications.h"
#include "social/screens/LeaderboardCells.h"
#include "social/screens/LeaderboardViewController.h"
#include "social/screens/SocialSubsystem.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using nlohmann::json;
using plimset::test::Hostile;
using social::LeaderboardSegment;

// The board's answers of a server that works: Ana (12) and Bo (7), today.
Hostile goodBoard(LeaderboardSegment segment) {
    const json ana = {{"pushUps", 12}, {"id", "G:ana"}, {"uid", "u-ana"}};
    const json bo = {{"pushUps", 7}, {"id", "G:bo"}, {"uid", "u-bo"}};
    if (segment == LeaderboardSegment::friends) {
        return plimset::test::whole("a friends board",
                                    json{{"result", json{{"today", {{"Ana", ana}, {"Bo", bo}}}}.dump()}}.dump());
    }
    json scores = json::array();
    for (const auto& [name, entry] : {std::pair{"Ana", ana}, std::pair{"Bo", bo}}) {
        json score = entry;
        score["displayName"] = name;
        scores.push_back(score);
    }
    return plimset::test::whole("a global page", json{{"result", json{{"scores", scores}}.dump()}}.dump());
}

// Every file under `folder` with its content.
std::map<std::filesystem::path, std::string> filesUnder(const std::filesystem::path& folder) {
    std::map<std::filesystem::path, std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
        if (!entry.is_regular_file()) continue;
        std::ostringstream content;
        content << std::ifstream(entry.path(), std::ios::binary).rdbuf();
        files[entry.path()] = content.str();
    }
    return files;
}

// How long the board took to show its error cell, the longest step of the event loop meanwhile (in the main
// thread's own running time: how long it was kept from anything else), both for the record, and how far the
// program's peak memory grew.
struct Figures {
    qint64 milliseconds = 0;
    qint64 longestStallMilliseconds = 0;
    long peakGrowthKiB = 0;
};

class HostileBoardTest : public WorkoutStoreFixture {
protected:
    void SetUp() override {
        WorkoutStoreFixture::SetUp();
        server_.poisonOnly({"leaderboardFriends2", "leaderboardGlobal"});
        hosted_ = social::HostedBackendServices::make(server_.address(), home.path(),
                                                      [this]() -> WorkoutContext& { return *workouts; });
        previousAccount_ = AuthManager::install(hosted_->account);

        // The launch's sign-in: the player signed in, the totals and this week's workout sent, all answered well.
        insert(core::Date::fromSecondsSince2001(core::Date::now().secondsSince2001() - 900), 12);
        int syncs = 0;
        const auto synced = core::NotificationCenter::defaultCenter().addObserver(
            social::kBackendSyncDidFinish, nullptr, nullptr, [&](const core::Notification&) { ++syncs; });
        std::optional<std::optional<core::Error>> signedIn;
        social::makeLeaderboardServices(hosted_).signIn(
            [&](const std::optional<core::Error>& error) { signedIn = error; });
        plimset::test::waitFor([&] { return signedIn.has_value() && syncs >= 2; });
        ASSERT_FALSE(*signedIn) << (*signedIn)->localizedDescription;
        ASSERT_TRUE(hosted_->backend->currentUser());
        EXPECT_EQ(server_.callsSeen(), 0);
        for (const char* name : {"signIn", "authSignIn", "userSaveWorkouts"})
            EXPECT_GE(server_.callsNamed(name), 1) << name;
    }
    void TearDown() override {
        window_.reset();
        dispatch::drain();
        AuthManager::install(previousAccount_);
        hosted_.reset();
        WorkoutStoreFixture::TearDown();
    }

    // The app's own Leaderboard tab over the backend, in a window.
    void open(LeaderboardSegment segment) {
        window_.reset();
        Preferences::shared().setString(social::rawValue(segment), Preferences::PreferenceType::leaderboardSegment);
        auto screen = std::make_unique<social::LeaderboardViewController>(social::makeLeaderboardServices(hosted_));
        screen_ = screen.get();
        window_ = std::make_unique<ui::Window>();
        window_->setRootViewController(std::make_unique<ui::NavigationController>(std::move(screen)));
        window_->makeKeyAndVisible();
    }

    // Turns the event loop in steps of 2 ms, with the main queue, until `done` holds, counting each step for the
    // server's hold; each step also moves the dispatch clock by `clockStep` seconds, running what falls due on the way.
    // After 300 s of real time it gives up: a guard against a wait that would never end, not a bound the figures are
    // judged by.
    Figures runUntil(const std::function<bool()>& done, double clockStep = 0) {
        Figures figures;
        QElapsedTimer total;
        total.start();
        while (!done() && total.elapsed() < 300'000) {
            const long long stepStarted = plimset::test::threadRunningMilliseconds();
            QEventLoop loop;
            QTimer::singleShot(2, &loop, &QEventLoop::quit);
            loop.exec();
            if (clockStep > 0) dispatch::manualClock().advance(clockStep);
            dispatch::drain();
            ui::flushDeferredDeletes();
            turns_.turned();
            figures.longestStallMilliseconds =
                std::max(figures.longestStallMilliseconds, plimset::test::threadRunningMilliseconds() - stepStarted);
        }
        figures.milliseconds = total.elapsed();
        EXPECT_TRUE(done());
        return figures;
    }

    template <class Cell>
    Cell* shownCell() const {
        auto* view = screen_->collectionView();
        for (int section = 0; section < view->numberOfSections(); ++section) {
            for (int item = 0; item < view->numberOfItems(section); ++item) {
                if (auto* found = dynamic_cast<Cell*>(view->cellAt({section, item}))) return found;
            }
        }
        return nullptr;
    }

    // The board shows Ana and Bo on its podium.
    bool showsTheGoodBoard() const {
        auto* top = shownCell<social::LeaderboardTop3Cell>();
        return top != nullptr && !top->isLoading() && top->nameLabel(0)->text() == QStringLiteral("Ana") &&
               top->pushUpsLabel(0)->text() == social::pushUpsText(12) &&
               top->nameLabel(1)->text() == QStringLiteral("Bo");
    }

    plimset::test::HostileServer server_;
    plimset::test::MainThreadTurns turns_{server_};
    std::optional<social::HostedBackendServices> hosted_;
    std::shared_ptr<BackendAccount> previousAccount_;
    std::unique_ptr<ui::Window> window_;
    social::LeaderboardViewController* screen_ = nullptr;
};

TEST_F(HostileBoardTest, EveryHostileReplyEndsInTheRetryCellAndARetryShowsTheBoard) {
    const char* renderDir = std::getenv("PLIMSET_RENDER_DIR");
    const plimset::test::TemporaryFolder temporary("plimset-hostile-board");
    const std::filesystem::path pictures =
        renderDir && *renderDir ? std::filesystem::path(renderDir) : temporary.path();
    const std::filesystem::path account = home.path() / "account";
    const std::string uid = hosted_->backend->currentUser()->uid;

    struct Case {
        Hostile reply;
        bool silent = false;  // only the time-out ends it, on the dispatch clock
    };
    for (const LeaderboardSegment segment : {LeaderboardSegment::friends, LeaderboardSegment::global}) {
        // The players and the name come in the shape of the board's own call.
        std::vector<Case> cases;
        for (auto& reply : plimset::test::hostileReplies(
                 segment == LeaderboardSegment::friends ? plimset::test::friendsText : plimset::test::pageText))
            cases.push_back({std::move(reply)});
        cases.push_back({plimset::test::silentReply(), true});

        // Once against a server that works, so that what a first board costs is not counted below.
        server_.answerWith(goodBoard(segment));
        open(segment);
        runUntil([&] { return showsTheGoodBoard(); });

        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(social::rawValue(segment)) + ": " + c.reply.what);
            server_.answerWith(c.reply);
            const auto accountBefore = filesUnder(account);
            ASSERT_FALSE(accountBefore.empty());
            const int callsBefore = server_.callsSeen();
            plimset::test::resetPeakMemory();
            const long peakBefore = plimset::test::peakMemoryKiB();
            QElapsedTimer sinceOpened;
            sinceOpened.start();
            open(segment);
            const auto errorCellShown = [&] { return shownCell<social::LeaderboardRetryCell>() != nullptr; };
            // What a reply taken as a board would show instead: the wait ends there too.
            const auto errorCellOrBoardShown = [&] {
                const auto* top = shownCell<social::LeaderboardTop3Cell>();
                return errorCellShown() || (top != nullptr && !top->isLoading());
            };
            Figures figures;
            if (c.silent) {
                // The clock moves a quarter of a second a step, with the board's timers, up to the time-out. The
                // real time that fast-forward takes is the test's, not the person's: it is left out of the figure.
                runUntil([&] { return server_.callsSeen() > callsBefore; });
                const double start = dispatch::manualClock().uptime();
                const auto waited = [&](double seconds) {
                    return dispatch::manualClock().uptime() - start >= seconds || errorCellShown();
                };
                const Figures waiting =
                    runUntil([&] { return waited(cloud::HostedBackend::kRequestTimeoutSeconds - 1); }, 0.25);
                EXPECT_FALSE(errorCellShown()) << "ended before the time-out";
                figures = runUntil(errorCellOrBoardShown, 0.25);
                figures.longestStallMilliseconds =
                    std::max(figures.longestStallMilliseconds, waiting.longestStallMilliseconds);
                figures.milliseconds = sinceOpened.elapsed() - waiting.milliseconds;
                std::printf("[hostile board] the %g s before the time-out ran in %lld ms\n",
                            cloud::HostedBackend::kRequestTimeoutSeconds - 1,
                            static_cast<long long>(waiting.milliseconds));
            } else {
                figures = runUntil(errorCellOrBoardShown);
                figures.milliseconds = sinceOpened.elapsed();
            }
            figures.peakGrowthKiB = plimset::test::peakMemoryKiB() - peakBefore;
            std::printf(
                "[hostile board] %s, %s: error cell after %lld ms, longest stall %lld ms, peak memory "
                "growth %ld KiB (peak %ld MiB), %d poisoned calls\n",
                std::string(social::rawValue(segment)).c_str(), c.reply.what,
                static_cast<long long>(figures.milliseconds), static_cast<long long>(figures.longestStallMilliseconds),
                figures.peakGrowthKiB, plimset::test::peakMemoryKiB() / 1024, server_.callsSeen() - callsBefore);

            auto* retry = shownCell<social::LeaderboardRetryCell>();
            ASSERT_NE(retry, nullptr);
            EXPECT_EQ(retry->state(), social::LeaderboardRetryCell::State::retry);
            EXPECT_EQ(retry->titleLabel()->text(), QStringLiteral("An Error Occurred"));
            EXPECT_EQ(retry->messageLabel()->text(), QStringLiteral("Please try again"));
            EXPECT_EQ(retry->actionButton()->text(), QStringLiteral("Retry"));
            EXPECT_EQ(shownCell<social::LeaderboardTop3Cell>(), nullptr);
            EXPECT_GT(server_.callsSeen(), callsBefore);
            EXPECT_EQ(turns_.stoodStill(), 0) << "the main thread stood still while a reply was under way";
            EXPECT_LT(figures.peakGrowthKiB, plimset::test::kHostileGrowthBoundKiB);
            const std::string picture = "hostile-" + std::string(social::rawValue(segment));
            if (&c == &cases.front()) {
                EXPECT_TRUE(ui::renderToPng(window_.get(), pictures / (picture + "-error.png")));
            }

            // Nothing of the reply was kept: no board, the same player signed in, their record untouched.
            EXPECT_FALSE(screen_->dataSource().friendModel());
            for (const auto scope : social::allLeaderboardTimeScopes)
                EXPECT_TRUE(screen_->dataSource().globalRecords(scope).empty());
            ASSERT_TRUE(hosted_->backend->currentUser());
            EXPECT_EQ(hosted_->backend->currentUser()->uid, uid);
            EXPECT_EQ(filesUnder(account), accountBefore);

            // The server answers well again: "Retry" shows the board.
            server_.answerWith(goodBoard(segment));
            // After the silent reply a request the board made meanwhile (the global board asks for a next page
            // as its cells appear) may still hang on the server; a first page waits for it, so the clock moves
            // on to its time-out as it would.
            const double clicked = dispatch::manualClock().uptime();
            retry->actionButton()->click();
            runUntil([&] { return showsTheGoodBoard(); }, c.silent ? 0.25 : 0);
            if (c.silent) {
                std::printf("[hostile board] %s: Retry showed the board after %.2f s of the clock\n",
                            std::string(social::rawValue(segment)).c_str(), dispatch::manualClock().uptime() - clicked);
            }
            if (&c == &cases.front()) {
                EXPECT_TRUE(ui::renderToPng(window_.get(), pictures / (picture + "-retried.png")));
            }
        }
    }
}

}  // namespace
