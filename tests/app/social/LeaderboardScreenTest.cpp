// The leaderboard screen over a fake backend: the podium and its letters, the row places, the short board's
// notice and invite, the retry cell's two states, the context menu's rules, the removal message, the one-way
// switch to the single-section layout, and paging as the last rows appear.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "model/Preferences.h"
#include "social/screens/LeaderboardCells.h"
#include "social/screens/LeaderboardImages.h"
#include "social/screens/LeaderboardViewController.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using social::FriendLeaderboardModel;
using social::GlobalLeaderboardModel;
using social::LeaderboardSection;
using social::LeaderboardSegment;
using social::LeaderboardUserRecord;

// Runs what is queued and lets presentations and dismissals finish (they move with the clock).
void settle() {
    for (int i = 0; i < 4; ++i) {
        dispatch::drain();
        QCoreApplication::processEvents();
        dispatch::manualClock().advance(0.5);
        ui::flushDeferredDeletes();
    }
}

class FakeFetcher final : public social::LeaderboardFetcher {
public:
    void fetchGlobalLeaderboard(const std::string& cursor, social::LeaderboardTimeScope, long long,
                                std::function<void(std::optional<GlobalLeaderboardModel>)> completion) override {
        std::lock_guard lock(mutex);
        globalCursors.push_back(cursor);
        global.push_back(std::move(completion));
    }
    void fetchFriendsLeaderboard(std::function<void(std::optional<FriendLeaderboardModel>)> completion) override {
        std::lock_guard lock(mutex);
        friends.push_back(std::move(completion));
    }
    void answerFriends(std::optional<FriendLeaderboardModel> model) {
        settle();
        ASSERT_FALSE(friends.empty());
        auto completion = friends.front();
        friends.erase(friends.begin());
        completion(std::move(model));
        settle();
    }
    void answerGlobal(std::optional<GlobalLeaderboardModel> page) {
        settle();
        ASSERT_FALSE(global.empty());
        auto completion = global.front();
        global.erase(global.begin());
        completion(std::move(page));
        settle();
    }

    std::mutex mutex;
    std::vector<std::function<void(std::optional<FriendLeaderboardModel>)>> friends;
    std::vector<std::function<void(std::optional<GlobalLeaderboardModel>)>> global;
    std::vector<std::string> globalCursors;
};

LeaderboardUserRecord record(const std::string& name, long long pushUps, const std::string& key) {
    return {name, pushUps, "G:" + key, "u-" + key};
}

std::vector<LeaderboardUserRecord> records(int count) {
    std::vector<LeaderboardUserRecord> made;
    for (int i = 0; i < count; ++i) made.push_back(record("player " + std::to_string(i), 500 - i, std::to_string(i)));
    return made;
}

FriendLeaderboardModel today(std::vector<LeaderboardUserRecord> list) {
    FriendLeaderboardModel model;
    model.today = std::move(list);
    return model;
}

class LeaderboardScreenTest : public ::testing::Test {
protected:
    void SetUp() override { Preferences::shared().removeValue(Preferences::PreferenceType::leaderboardSegment); }
    void TearDown() override {
        window_.reset();
        settle();
        Preferences::shared().removeValue(Preferences::PreferenceType::leaderboardSegment);
    }

    void open(LeaderboardSegment segment = LeaderboardSegment::friends) {
        Preferences::shared().setString(social::rawValue(segment), Preferences::PreferenceType::leaderboardSegment);
        social::LeaderboardServices services;
        services.fetcher = fetcher_;
        services.isSignedIn = [this] { return signedIn_; };
        services.signIn = [this](std::function<void(bool)> done) {
            ++signIns_;
            done(false);
        };
        services.removeFriend = [this](const std::string& uid, std::function<void(const core::Result<void>&)> done) {
            removed_.push_back(uid);
            done(core::Result<void>());
        };
        services.localPlayerId = "G:me";
        auto screen = std::make_unique<social::LeaderboardViewController>(std::move(services));
        screen_ = screen.get();
        window_ = std::make_unique<ui::Window>();
        window_->setRootViewController(std::make_unique<ui::NavigationController>(std::move(screen)));
        window_->makeKeyAndVisible();
        settle();
    }

    ui::CollectionCell* cell(LeaderboardSection section, int item) const {
        auto* view = screen_->collectionView();
        return view->cellAt({static_cast<int>(section), item});
    }
    template <class Cell>
    Cell* firstCell(LeaderboardSection section) const {
        auto* view = screen_->collectionView();
        for (int i = 0; i < view->numberOfItems(static_cast<int>(section)); ++i) {
            if (auto* found = dynamic_cast<Cell*>(cell(section, i))) return found;
        }
        return nullptr;
    }
    ui::AlertController* alertInFront() const {
        return dynamic_cast<ui::AlertController*>(screen_->presentedViewController());
    }

    std::shared_ptr<FakeFetcher> fetcher_ = std::make_shared<FakeFetcher>();
    std::unique_ptr<ui::Window> window_;
    social::LeaderboardViewController* screen_ = nullptr;
    bool signedIn_ = true;
    int signIns_ = 0;
    std::vector<std::string> removed_;
};

TEST_F(LeaderboardScreenTest, PodiumWithOneTwoAndThreeRecordsAndTheirLetters) {
    const std::vector<LeaderboardUserRecord> podium = {record("émile", 30, "a"), record("👍🏽 thumbs", 20, "b"),
                                                       record("Zoë", 10, "c")};
    for (std::size_t count = 1; count <= 3; ++count) {
        SCOPED_TRACE(count);
        open();
        fetcher_->answerFriends(today({podium.begin(), podium.begin() + static_cast<std::ptrdiff_t>(count)}));
        auto* top = firstCell<social::LeaderboardTop3Cell>(LeaderboardSection::header);
        ASSERT_NE(top, nullptr);
        EXPECT_FALSE(top->isLoading());
        const std::vector<QString> letters = {QStringLiteral("É"), QStringLiteral("👍🏽"), QStringLiteral("Z")};
        for (int place = 0; place < 3; ++place) {
            EXPECT_EQ(top->placeLabel(place)->text(), QString::number(place + 1));
            if (place < static_cast<int>(count)) {
                EXPECT_EQ(top->nameLabel(place)->text().toStdString(),
                          podium[static_cast<std::size_t>(place)].displayName);
                ASSERT_NE(top->avatar(place)->letterLabel(), nullptr);
                EXPECT_EQ(top->avatar(place)->letterLabel()->text(), letters[static_cast<std::size_t>(place)]);
                EXPECT_TRUE(top->column(place)->accessibleName().contains(QStringLiteral("push-ups")));
            } else {
                EXPECT_TRUE(top->nameLabel(place)->text().isEmpty());
                EXPECT_EQ(top->avatar(place)->letterLabel(), nullptr);
            }
        }
        // Fewer than two: the notice and the invite around the podium.
        const bool short_ = count < 2;
        EXPECT_EQ(firstCell<social::LeaderboardEmptyCell>(LeaderboardSection::header) != nullptr, short_);
        EXPECT_EQ(firstCell<social::LeaderboardInviteFriendCell>(LeaderboardSection::header) != nullptr, short_);
    }
}

TEST_F(LeaderboardScreenTest, RowsStartAtTheFourthPlaceAndNamesStayPlainText) {
    open();
    auto list = records(6);
    list[4].displayName = "<b>bold</b> & {}";
    fetcher_->answerFriends(today(list));
    for (int i = 0; i < 3; ++i) {
        auto* row = dynamic_cast<social::LeaderboardRowCell*>(cell(LeaderboardSection::rows, i));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->placeLabel()->text(), QString::number(i + 4));
        EXPECT_EQ(row->nameLabel()->textFormat(), Qt::PlainText);
    }
    auto* fifth = dynamic_cast<social::LeaderboardRowCell*>(cell(LeaderboardSection::rows, 1));
    EXPECT_EQ(fifth->nameLabel()->text(), QStringLiteral("<b>bold</b> & {}"));
    EXPECT_TRUE(fifth->accessibleName().startsWith(QStringLiteral("<b>bold</b> & {} 5th")));
}

TEST_F(LeaderboardScreenTest, ShortGlobalBoardShowsTheNoticeAndTheInvite) {
    open(LeaderboardSegment::global);
    fetcher_->answerGlobal(GlobalLeaderboardModel{std::nullopt, {}});
    EXPECT_NE(firstCell<social::LeaderboardEmptyCell>(LeaderboardSection::header), nullptr);
    EXPECT_NE(firstCell<social::LeaderboardInviteFriendCell>(LeaderboardSection::header), nullptr);
    EXPECT_TRUE(screen_->isSingleSection());
}

TEST_F(LeaderboardScreenTest, RetryCellRetriesWhenSignedInAndAsksToSignInOtherwise) {
    struct Case {
        bool signedIn;
        social::LeaderboardRetryCell::State state;
        const char* title;
        const char* button;
    };
    const std::vector<Case> cases = {
        {true, social::LeaderboardRetryCell::State::retry, "An Error Occurred", "Retry"},
        {false, social::LeaderboardRetryCell::State::notAuthenticated, "Game Center Required", "Sign in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        signedIn_ = c.signedIn;
        signIns_ = 0;
        fetcher_ = std::make_shared<FakeFetcher>();
        open();
        fetcher_->answerFriends(std::nullopt);
        auto* retry = firstCell<social::LeaderboardRetryCell>(LeaderboardSection::header);
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(retry->state(), c.state);
        EXPECT_EQ(retry->titleLabel()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(retry->actionButton()->text(), QString::fromUtf8(c.button));
        EXPECT_TRUE(screen_->isSingleSection());
        retry->actionButton()->click();
        settle();
        EXPECT_EQ(fetcher_->friends.size(), c.signedIn ? 1u : 0u);
        EXPECT_EQ(signIns_, c.signedIn ? 0 : 1);
    }
}

TEST_F(LeaderboardScreenTest, ContextMenuOnlyOnFriendsOtherThanTheUser) {
    open();
    auto list = records(5);
    list[0].id = "G:me";             // the user's own entry
    list[4].uid = std::string();     // a friend without a backend id
    list[3].displayName = "{} Bob";  // the template's placeholder inside a name
    fetcher_->answerFriends(today(list));
    struct Case {
        int place;
        bool menu;
    };
    for (const Case& c : std::vector<Case>{{1, false}, {2, true}, {4, true}, {5, false}}) {
        SCOPED_TRACE(c.place);
        auto menu = screen_->menuForRecord(list[static_cast<std::size_t>(c.place - 1)]);
        ASSERT_EQ(menu != nullptr, c.menu);
        if (menu) {
            EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Remove Friend"));
        }
    }
    // Through the collection: a row's menu, the podium's column menu.
    EXPECT_NE(screen_->collectionView()->menuForItem({static_cast<int>(LeaderboardSection::rows), 0}), nullptr);

    auto menu = screen_->menuForRecord(list[3]);
    menu->actions().front()->trigger();
    settle();
    auto* alert = alertInFront();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), QStringLiteral("Remove Friend?"));
    EXPECT_EQ(alert->message(), QStringLiteral("Do you want to remove {} Bob from your friends?"));
    ASSERT_TRUE(alert->tapAction(QStringLiteral("Remove")));
    settle();
    EXPECT_EQ(removed_, std::vector<std::string>{"u-3"});
    EXPECT_EQ(fetcher_->friends.size(), 1u);  // the board reloads

    // The global board has no menus.
    fetcher_->answerFriends(today(list));
    screen_->dataSource().setSegment(LeaderboardSegment::global);
    settle();
    EXPECT_EQ(screen_->menuForRecord(list[1]), nullptr);
}

TEST_F(LeaderboardScreenTest, EmptyReloadSwitchesToOneSectionForGood) {
    open();
    EXPECT_FALSE(screen_->isSingleSection());
    fetcher_->answerFriends(FriendLeaderboardModel{});
    EXPECT_TRUE(screen_->isSingleSection());
    screen_->refreshData();
    fetcher_->answerFriends(today(records(5)));
    EXPECT_TRUE(screen_->isSingleSection());
    EXPECT_NE(firstCell<social::LeaderboardTop3Cell>(LeaderboardSection::header), nullptr);
}

TEST_F(LeaderboardScreenTest, TheLastRowsOfTheGlobalBoardAskForTheNextPage) {
    open(LeaderboardSegment::global);
    fetcher_->answerGlobal(GlobalLeaderboardModel{"c25", records(25)});
    // The podium coming into view counts as reaching the end of its section: the second page is asked for.
    ASSERT_EQ(fetcher_->global.size(), 1u);
    EXPECT_EQ(fetcher_->globalCursors.back(), "c25");
    auto more = records(35);
    fetcher_->answerGlobal(GlobalLeaderboardModel{"c30", {more.begin() + 25, more.begin() + 30}});
    auto* view = screen_->collectionView();
    const int rows = view->numberOfItems(static_cast<int>(LeaderboardSection::rows));
    ASSERT_EQ(rows, 27);
    EXPECT_TRUE(fetcher_->global.empty());
    // The cells of the first page were kept: only the new rows were made.
    EXPECT_EQ(view->createdCellCount(), 1 + 10 + 1 + 22 + 5);

    view->scrollToItem({static_cast<int>(LeaderboardSection::rows), rows - 1});
    settle();
    ASSERT_EQ(fetcher_->global.size(), 1u);
    EXPECT_EQ(fetcher_->globalCursors.back(), "c30");
    fetcher_->answerGlobal(GlobalLeaderboardModel{std::nullopt, {more.begin() + 30, more.end()}});
    EXPECT_EQ(view->numberOfItems(static_cast<int>(LeaderboardSection::rows)), 32);
}

TEST(LeaderboardImages, PaletteLettersAndTheOwnPhoto) {
    auto images = std::make_shared<social::LeaderboardImages>("G:me", std::vector<std::filesystem::path>{});
    EXPECT_EQ(social::LeaderboardImages::paletteIndex(""), social::LeaderboardImages::paletteIndex(""));
    for (const std::string id : {"", "G:1", "G:2", "a very long identifier"}) {
        const int index = social::LeaderboardImages::paletteIndex(id);
        EXPECT_GE(index, 0);
        EXPECT_LT(index, 7);
    }
    // Same palette index, same picture object.
    std::string a = "x0", b;
    for (int i = 1; b.empty(); ++i) {
        const std::string candidate = "x" + std::to_string(i);
        if (social::LeaderboardImages::paletteIndex(candidate) == social::LeaderboardImages::paletteIndex(a))
            b = candidate;
    }
    const QImage first = images->backgroundImage(a);
    EXPECT_EQ(first.size(), QSize(50, 50));
    EXPECT_EQ(images->backgroundImage(b).cacheKey(), first.cacheKey());
    EXPECT_TRUE(images->isGenerated(first));

    struct Case {
        QString name, letter;
    };
    for (const Case& c :
         std::vector<Case>{{QStringLiteral("anna"), QStringLiteral("A")},
                           {QString(), QString()},
                           {QStringLiteral("e\u0301mile"), QStringLiteral("E\u0301")},
                           {QStringLiteral("\U0001F1E8\U0001F1ED team"), QStringLiteral("\U0001F1E8\U0001F1ED")},
                           {QStringLiteral("שרה"), QStringLiteral("ש")}}) {
        EXPECT_EQ(social::LeaderboardImages::letter(c.name), c.letter) << c.name.toStdString();
    }
}

}  // namespace
