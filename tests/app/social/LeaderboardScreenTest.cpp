// The leaderboard screen over a fake backend: the podium and its letters, the row places, the short board's
// notice and invite, the retry cell's states, the context menu's rules, the removal message, the one-way
// switch to the single-section layout, paging as the last rows appear, the sign-in and the invitation, the
// reloads after a sign-in or a sync, and the cells' geometry.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Pictures.h"
#include "TestEnvironment.h"
#include "controls/ThemeColor.h"
#include "core/NotificationCenter.h"
#include "dispatch/Clock.h"
#include "model/Preferences.h"
#include "social/HostedBackendServices.h"
#include "social/SocialNotifications.h"
#include "social/screens/LeaderboardCells.h"
#include "social/screens/LeaderboardImages.h"
#include "social/screens/LeaderboardViewController.h"
#include "social/screens/SocialSubsystem.h"
#include "ui/AlertController.h"
#include "ui/KeyboardFocus.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "ui/ShareSheet.h"
#include "ui/TabBarController.h"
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

// Counts the board's menus as they are made: each is given its action as it is built.
class MenuBuilds final : public QObject {
public:
    MenuBuilds() { QCoreApplication::instance()->installEventFilter(this); }
    ~MenuBuilds() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ActionAdded && watched->objectName() == QLatin1String("leaderboardMenu")) ++count;
        return false;
    }
};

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
        services.hasServer = hasServer_;
        services.isSignedIn = [this] { return signedIn_; };
        services.identityError = [this] { return identityError_; };
        services.signIn = [this](social::LeaderboardServices::SignInDone done) {
            ++signIns_;
            signInDone_ = std::move(done);
        };
        services.createInviteLink = [this](std::function<void(std::optional<std::string>)> done) {
            ++inviteLinks_;
            done(inviteLink_);
        };
        services.removeFriend = [this](const std::string& uid, std::function<void(const core::Result<void>&)> done) {
            removed_.push_back(uid);
            done(core::Result<void>());
        };
        services.localPlayerId = "G:me";
        services.preferences = &Preferences::shared();
        services.notifications = notifications_.get();
        services.dataFolder = "/home/ana/.local/share/plimset";
        services.openLink = [this](ui::ViewController&, const QString&, const QString& link) {
            opened_.push_back(link);
        };
        show(std::move(services));
    }
    // The screen over `services` in a window of its own; with `inTabs_`, as the second tab of a tab bar whose
    // first tab is another screen.
    void show(social::LeaderboardServices services) {
        auto screen = std::make_unique<social::LeaderboardViewController>(std::move(services));
        screen_ = screen.get();
        window_ = std::make_unique<ui::Window>();
        auto navigation = std::make_unique<ui::NavigationController>(std::move(screen));
        navigation_ = navigation.get();
        if (inTabs_) {
            auto tabs = std::make_unique<ui::TabBarController>();
            tabs_ = tabs.get();
            std::vector<std::unique_ptr<ui::ViewController>> screens;
            screens.push_back(std::make_unique<ui::ViewController>());
            screens.push_back(std::move(navigation));
            tabs->setViewControllers(std::move(screens));
            tabs->setSelectedIndex(1);
            window_->setRootViewController(std::move(tabs));
        } else {
            window_->setRootViewController(std::move(navigation));
        }
        window_->makeKeyAndVisible();
        settle();
    }
    // Answers the sign-in the screen started.
    void answerSignIn(std::optional<core::Error> error) {
        ASSERT_TRUE(signInDone_);
        auto done = std::move(signInDone_);
        signInDone_ = nullptr;
        done(error);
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
    std::shared_ptr<core::NotificationCenter> notifications_ = core::NotificationCenter::make();
    std::unique_ptr<ui::Window> window_;
    ui::NavigationController* navigation_ = nullptr;
    bool inTabs_ = false;
    ui::TabBarController* tabs_ = nullptr;
    social::LeaderboardViewController* screen_ = nullptr;
    bool hasServer_ = true;
    bool signedIn_ = true;
    std::optional<core::Error> identityError_;
    int signIns_ = 0;
    social::LeaderboardServices::SignInDone signInDone_;
    int inviteLinks_ = 0;
    std::optional<std::string> inviteLink_;
    std::vector<std::string> removed_;
    std::vector<QString> opened_;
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
        {false, social::LeaderboardRetryCell::State::notAuthenticated, "Plimset Server Sign-In Required", "Sign in"},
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
        for (const QString& text : {retry->titleLabel()->text(), retry->messageLabel()->text()})
            EXPECT_FALSE(text.contains(QStringLiteral("Game Center"))) << text.toStdString();
        if (!c.signedIn) {
            EXPECT_EQ(retry->messageLabel()->text(),
                      QStringLiteral("Please connect this data folder's player to your Plimset server to view the "
                                     "leaderboard."));
        }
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

// The friends' menus by keys alone: Tab reaches the board on the first place that has a menu, the arrows go from
// place to place past those without one (the user's own, a friend with no backend id), the ring marks the place,
// and the Menu key or Shift+F10 opens its menu at it, whose item the keys then choose. Only a menu that opens is
// made: reaching the board and moving on it make none.
TEST_F(LeaderboardScreenTest, TheKeyboardOpensTheFocusedPlacesMenuAtItAndActsOnIt) {
    open();
    auto list = records(6);
    list[0].id = "G:me";          // first place: the user, no menu
    list[4].uid = std::string();  // fifth place: no menu
    fetcher_->answerFriends(today(list));
    QApplication::setActiveWindow(window_.get());
    window_->setFocus(Qt::OtherFocusReason);
    settle();
    const auto key = [&](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(target, &press);
        // A menu that closed leaves no window active here, where a window manager gives the window back the
        // activation it had.
        if (!QApplication::activeWindow()) QApplication::setActiveWindow(window_.get());
        target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        QApplication::sendEvent(target, &release);
        settle();
    };
    ui::SectionedCollectionView* board = screen_->collectionView();
    MenuBuilds builds;
    for (int i = 0; i < 10 && QApplication::focusWidget() != board; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), board) << "Tab reaches the board";

    // Where the keyboard is, as the board's place (the podium's columns are second, first, third from left).
    const auto place = [&]() -> int {
        const auto spot = board->keyboardSpot();
        if (!spot) return 0;
        if (spot->path.section == static_cast<int>(LeaderboardSection::header)) {
            return std::vector{2, 1, 3}.at(static_cast<std::size_t>(spot->part));
        }
        return 4 + spot->path.item;
    };
    EXPECT_EQ(place(), 2) << "the first place with a menu";
    struct Move {
        int key;
        int place;
    };
    for (const Move& m : std::vector<Move>{{Qt::Key_Right, 3},
                                           {Qt::Key_Right, 3},  // Right stays on the podium
                                           {Qt::Key_Down, 4},
                                           {Qt::Key_Down, 6},  // past the fifth place
                                           {Qt::Key_Down, 6},
                                           {Qt::Key_Home, 2},
                                           {Qt::Key_End, 6},
                                           {Qt::Key_Up, 4}}) {
        key(m.key);
        EXPECT_EQ(place(), m.place) << "after key " << m.key;
    }
    ASSERT_EQ(place(), 4);
    EXPECT_EQ(builds.count, 0) << "no menu is made to move on the board";
    const QRect row = board->keyboardSpotRect(*board->keyboardSpot());
    const QRect rowInWindow(board->viewport()->mapTo(window_.get(), row.topLeft()), row.size());
    EXPECT_TRUE(window_->keyboardFocus().ringRect().contains(rowInWindow)) << "the ring marks the row";
    EXPECT_LT(window_->keyboardFocus().ringRect().height(), row.height() + 10);

    // Opens the menu with `code`; where it showed (empty if none), after its first item was chosen with keys.
    const auto openAndChoose = [&](int code, Qt::KeyboardModifiers modifiers) {
        QRect shown;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            shown = menu->geometry();
            for (int menuKey : {Qt::Key_Down, Qt::Key_Return}) {
                QKeyEvent press(QEvent::KeyPress, menuKey, Qt::NoModifier);
                QApplication::sendEvent(menu, &press);
            }
            if (menu->isVisible()) menu->close();
        });
        key(code, modifiers);
        return shown;
    };
    const QRect rowOnScreen(board->viewport()->mapToGlobal(row.topLeft()), row.size());
    const QRect shown = openAndChoose(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_FALSE(shown.isEmpty()) << "Shift+F10 opens the row's menu";
    EXPECT_EQ(builds.count, 1) << "the menu that opens, made as it opens";
    EXPECT_TRUE(rowOnScreen.contains(shown.topLeft())) << "anchored at the row";
    auto* alert = alertInFront();
    ASSERT_NE(alert, nullptr) << "the menu's Remove Friend was chosen";
    EXPECT_EQ(alert->message(), QStringLiteral("Do you want to remove player 3 from your friends?"));
    ASSERT_TRUE(alert->tapAction(QStringLiteral("Cancel")));
    settle();

    // The Menu key, on the podium's third place.
    key(Qt::Key_Home);
    key(Qt::Key_Right);
    ASSERT_EQ(place(), 3);
    ASSERT_FALSE(openAndChoose(Qt::Key_Menu, Qt::NoModifier).isEmpty()) << "the Menu key opens the place's menu";
    alert = alertInFront();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), QStringLiteral("Do you want to remove player 2 from your friends?"));
    ASSERT_TRUE(alert->tapAction(QStringLiteral("Remove")));
    settle();
    EXPECT_EQ(removed_, std::vector<std::string>{"u-2"});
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
    const int filterCell = 1;
    const int placeholders = 1 + 9;  // the loading podium and nine loading rows
    const int podium = 1;
    const int firstPageRows = 25 - 3;
    const int secondPageRows = 5;
    EXPECT_EQ(view->createdCellCount(), filterCell + placeholders + podium + firstPageRows + secondPageRows);

    view->scrollToItem({static_cast<int>(LeaderboardSection::rows), rows - 1});
    settle();
    ASSERT_EQ(fetcher_->global.size(), 1u);
    EXPECT_EQ(fetcher_->globalCursors.back(), "c30");
    fetcher_->answerGlobal(GlobalLeaderboardModel{std::nullopt, {more.begin() + 30, more.end()}});
    EXPECT_EQ(view->numberOfItems(static_cast<int>(LeaderboardSection::rows)), 32);
}

// A sign-in elsewhere, or a finished sync (after a workout, a manual entry, an accepted invitation), reloads
// the board at once when it is shown, and when it is next shown otherwise.
TEST_F(LeaderboardScreenTest, ASignInOrAFinishedSyncReloadsTheBoardNowOrWhenShown) {
    for (const char* name : {social::kLocalPlayerAuthenticationDidChange, social::kBackendSyncDidFinish}) {
        for (const bool hidden : {false, true}) {
            SCOPED_TRACE(std::string(name) + (hidden ? " while hidden" : " while shown"));
            fetcher_ = std::make_shared<FakeFetcher>();
            open();
            fetcher_->answerFriends(today(records(4)));
            if (hidden) {
                navigation_->pushViewController(std::make_unique<ui::ViewController>(), false);
                settle();
            }
            notifications_->post(name);
            settle();
            EXPECT_EQ(fetcher_->friends.size(), hidden ? 0u : 1u);
            EXPECT_EQ(screen_->isStale(), hidden);
            if (hidden) {
                ASSERT_TRUE(navigation_->popViewController(false));
                settle();
                EXPECT_EQ(fetcher_->friends.size(), 1u);
                EXPECT_FALSE(screen_->isStale());
            }
            // The new total shows.
            auto list = records(4);
            list[0].pushUps = 1200;
            fetcher_->answerFriends(today(list));
            auto* top = firstCell<social::LeaderboardTop3Cell>(LeaderboardSection::header);
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(top->pushUpsLabel(0)->text(), social::pushUpsText(1200));
            // Shown again with nothing heard meanwhile: no request.
            navigation_->pushViewController(std::make_unique<ui::ViewController>(), false);
            settle();
            navigation_->popViewController(false);
            settle();
            EXPECT_TRUE(fetcher_->friends.empty());
        }
    }
}

// Switching to another tab and back asks the server for nothing. The board stays as it was: the global board
// with the pages loaded past its first, the friends board with its sectioned layout. (A reload at each return
// would start the global board again from its first page, and one that failed or came back empty would switch
// the layout to the single section for good under the rows still shown.)
TEST_F(LeaderboardScreenTest, SwitchingTabsLeavesTheBoardAsItWas) {
    inTabs_ = true;
    const int rows = static_cast<int>(LeaderboardSection::rows);
    for (const LeaderboardSegment segment : {LeaderboardSegment::global, LeaderboardSegment::friends}) {
        SCOPED_TRACE(social::rawValue(segment));
        fetcher_ = std::make_shared<FakeFetcher>();
        open(segment);
        int shownRows = 0;
        if (segment == LeaderboardSegment::global) {
            fetcher_->answerGlobal(GlobalLeaderboardModel{"c25", records(25)});
            auto more = records(30);
            fetcher_->answerGlobal(GlobalLeaderboardModel{std::nullopt, {more.begin() + 25, more.end()}});
            shownRows = 27;
        } else {
            fetcher_->answerFriends(today(records(6)));
            shownRows = 3;
        }
        ASSERT_EQ(screen_->collectionView()->numberOfItems(rows), shownRows);
        ASSERT_TRUE(fetcher_->global.empty());
        ASSERT_TRUE(fetcher_->friends.empty());
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            tabs_->setSelectedIndex(0);
            settle();
            ASSERT_FALSE(screen_->isAppeared());
            tabs_->setSelectedIndex(1);
            settle();
            ASSERT_TRUE(screen_->isAppeared());
            EXPECT_TRUE(fetcher_->global.empty());
            EXPECT_TRUE(fetcher_->friends.empty());
            // What a request sent anyway would bring: the global board's first page again, a friends board that
            // cannot load.
            if (!fetcher_->global.empty()) fetcher_->answerGlobal(GlobalLeaderboardModel{"c25", records(25)});
            if (!fetcher_->friends.empty()) fetcher_->answerFriends(std::nullopt);
            EXPECT_EQ(screen_->collectionView()->numberOfItems(rows), shownRows);
            EXPECT_FALSE(screen_->isSingleSection());
        }
    }
}

// The server goes away under a board that showed two friends. The global board (refreshed with the refresh
// button) and the friends board switched back to (whose records were kept, so it waits blank) each end in the
// retry cell, "An Error Occurred" / "Please try again" / "Retry", never in a blank board; refreshing again keeps
// it. Once the server is back the retry cell's Retry shows the friends again.
TEST_F(LeaderboardScreenTest, WithTheServerAwayTheBoardsShowTheRetryCellNotABlankBoard) {
    open();
    const auto friends = today(records(3));  // the user and two friends
    fetcher_->answerFriends(friends);
    const int header = static_cast<int>(LeaderboardSection::header);
    ASSERT_NE(firstCell<social::LeaderboardTop3Cell>(LeaderboardSection::header), nullptr);
    const auto serverAway = [&] {
        while (!fetcher_->friends.empty()) fetcher_->answerFriends(std::nullopt);
        while (!fetcher_->global.empty()) fetcher_->answerGlobal(std::nullopt);
    };
    const auto chooseSegment = [&](LeaderboardSegment segment) {
        auto* filter = firstCell<social::LeaderboardFilterCell>(LeaderboardSection::filter);
        ASSERT_NE(filter, nullptr);
        filter->button(segment)->click();
        settle();
    };
    const auto refreshButton = screen_->view()->findChild<QPushButton*>(QStringLiteral("refreshButton"));
    ASSERT_NE(refreshButton, nullptr);
    const auto expectRetryCell = [&] {
        EXPECT_EQ(screen_->collectionView()->numberOfItems(header), 1);
        auto* retry = firstCell<social::LeaderboardRetryCell>(LeaderboardSection::header);
        ASSERT_NE(retry, nullptr);
        EXPECT_TRUE(retry->isVisible());
        EXPECT_EQ(retry->titleLabel()->text(), QStringLiteral("An Error Occurred"));
        EXPECT_EQ(retry->messageLabel()->text(), QStringLiteral("Please try again"));
        EXPECT_EQ(retry->actionButton()->text(), QStringLiteral("Retry"));
        EXPECT_FALSE(screen_->collectionView()->isRefreshing());
    };
    const struct {
        LeaderboardSegment segment;
        const char* name;
    } steps[] = {{LeaderboardSegment::global, "global"}, {LeaderboardSegment::friends, "friends"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        chooseSegment(step.segment);
        serverAway();
        expectRetryCell();
        for (int again = 0; again < 2; ++again) {
            SCOPED_TRACE(again);
            refreshButton->click();
            settle();
            serverAway();
            expectRetryCell();
        }
    }
    // The server is back.
    auto* retry = firstCell<social::LeaderboardRetryCell>(LeaderboardSection::header);
    ASSERT_NE(retry, nullptr);
    retry->actionButton()->click();
    settle();
    fetcher_->answerFriends(friends);
    auto* top = firstCell<social::LeaderboardTop3Cell>(LeaderboardSection::header);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->nameLabel(1)->text(), QStringLiteral("player 1"));
    EXPECT_EQ(top->nameLabel(2)->text(), QStringLiteral("player 2"));
}

// The add-friend button and the retry cell sign in the way the launch does; a sign-in that works reloads the
// board, one that fails says why when it came from the add-friend button.
TEST_F(LeaderboardScreenTest, SigningInFromTheBoardReloadsItOrSaysWhyItFailed) {
    const struct {
        bool fromAddFriend;
        bool fails;
        const char* alert;  // none: no alert
    } cases[] = {
        {true, false, nullptr},
        {false, false, nullptr},
        {true, true, "Couldn't Sign In"},
        {false, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fromAddFriend ? "add friend" : "retry cell") + (c.fails ? ", fails" : ""));
        signedIn_ = false;
        signIns_ = 0;
        fetcher_ = std::make_shared<FakeFetcher>();
        open();
        fetcher_->answerFriends(std::nullopt);
        if (c.fromAddFriend) {
            screen_->addFriendButton()->click();
        } else {
            auto* retry = firstCell<social::LeaderboardRetryCell>(LeaderboardSection::header);
            ASSERT_NE(retry, nullptr);
            ASSERT_EQ(retry->state(), social::LeaderboardRetryCell::State::notAuthenticated);
            retry->actionButton()->click();
        }
        settle();
        ASSERT_EQ(signIns_, 1);
        EXPECT_TRUE(screen_->addFriendButton()->isEnabled());
        EXPECT_EQ(inviteLinks_, 0);
        if (c.fails) {
            answerSignIn(core::Error::make("BackendFunctions", 14, "The server did not answer."));
            EXPECT_TRUE(fetcher_->friends.empty());
        } else {
            signedIn_ = true;
            answerSignIn(std::nullopt);
            ASSERT_EQ(fetcher_->friends.size(), 1u);
            fetcher_->answerFriends(today(records(3)));
            EXPECT_NE(firstCell<social::LeaderboardTop3Cell>(LeaderboardSection::header), nullptr);
        }
        auto* alert = alertInFront();
        ASSERT_EQ(alert != nullptr, c.alert != nullptr);
        if (alert) {
            EXPECT_EQ(alert->alertTitle(), QString::fromUtf8(c.alert));
            EXPECT_TRUE(alert->message().contains(QStringLiteral("The server did not answer.")))
                << alert->message().toStdString();
        }
    }
}

// The player's identity layer reported an error before: the retry cell's "Sign in" and the add-friend button
// show the sign-in alert (naming this data folder's player and its Plimset server) instead of signing in again;
// while it holds no error they sign in.
TEST_F(LeaderboardScreenTest, AnEarlierIdentityErrorShowsTheSignInAlertInsteadOfSigningIn) {
    for (const bool fromAddFriend : {false, true}) {
        for (const bool earlierError : {true, false}) {
            SCOPED_TRACE(std::string(fromAddFriend ? "add friend" : "retry cell") +
                         (earlierError ? ", an earlier error" : ", no error"));
            signedIn_ = false;
            signIns_ = 0;
            identityError_ = earlierError
                                 ? std::optional<core::Error>(core::Error::make("PlayerIdentity", 3, "refused"))
                                 : std::nullopt;
            fetcher_ = std::make_shared<FakeFetcher>();
            open();
            fetcher_->answerFriends(std::nullopt);
            if (fromAddFriend) {
                screen_->addFriendButton()->click();
            } else {
                auto* retry = firstCell<social::LeaderboardRetryCell>(LeaderboardSection::header);
                ASSERT_NE(retry, nullptr);
                retry->actionButton()->click();
            }
            settle();
            EXPECT_TRUE(screen_->addFriendButton()->isEnabled());
            EXPECT_EQ(signIns_, earlierError ? 0 : 1);
            auto* alert = alertInFront();
            ASSERT_EQ(alert != nullptr, earlierError);
            if (!alert) continue;
            EXPECT_EQ(alert->alertTitle(), QStringLiteral("Plimset Server Sign In"));
            EXPECT_EQ(alert->message(),
                      QStringLiteral("Please sign in this data folder's player on your Plimset server."));
            EXPECT_EQ(alert->actionTitles(), (QStringList{QStringLiteral("Ok"), QStringLiteral("Open Data Folder")}));
            opened_.clear();
            ASSERT_TRUE(alert->tapAction(QStringLiteral("Open Data Folder")));
            settle();
            EXPECT_EQ(opened_, std::vector<QString>{
                                   QUrl::fromLocalFile(QStringLiteral("/home/ana/.local/share/plimset")).toString()});
        }
    }
    identityError_.reset();
}

// Signed in, the add-friend button shares the invitation link, or says why there is none.
TEST_F(LeaderboardScreenTest, AnInvitationLinkIsSharedOrTheReasonShown) {
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made ? "link made" : "no link");
        inviteLink_ = made ? std::optional<std::string>("https://board.example/invite/u1/t1") : std::nullopt;
        open();
        fetcher_->answerFriends(today(records(3)));
        screen_->addFriendButton()->click();
        settle();
        EXPECT_EQ(signIns_, 0);
        EXPECT_TRUE(screen_->addFriendButton()->isEnabled());
        if (made) {
            EXPECT_NE(dynamic_cast<ui::ShareSheet*>(screen_->presentedViewController()), nullptr);
        } else {
            auto* alert = alertInFront();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->alertTitle(), QStringLiteral("No Invitation Link"));
            EXPECT_EQ(alert->actionTitles(), QStringList{QStringLiteral("Ok")});
        }
    }
}

// The bar's items (the time scope, refresh and add friend) are drawn in the theme colour, and in the new one once
// the person picks another theme in Settings. Read from the pixels of each item.
TEST_F(LeaderboardScreenTest, TheBarsItemsTakeTheNewThemeColour) {
    using Key = Preferences::PreferenceType;
    const auto stored = Preferences::shared().string(Key::themeColor);
    Preferences::shared().setString("blue", Key::themeColor);
    open();
    fetcher_->answerFriends(today(records(3)));
    QColor before = shell::themeColor();
    for (const char* theme : {"green", "pink", "blue"}) {
        SCOPED_TRACE(theme);
        // What the theme service does: store the colour, then say so.
        Preferences::shared().setString(theme, Key::themeColor);
        notifications_->post(shell::themeColorChange);
        settle();
        const QColor colour = shell::themeColor();
        ASSERT_NE(colour, before);
        const QImage picture = ui::renderImage(window_.get());
        for (QWidget* item : {static_cast<QWidget*>(screen_->timeScopeButton()),
                              ui::findControl(screen_->view(), QStringLiteral("refreshButton")),
                              static_cast<QWidget*>(screen_->addFriendButton())}) {
            ASSERT_NE(item, nullptr);
            EXPECT_GT(plimset::test::pixelsLike(picture, window_.get(), item, colour, 6), 10)
                << item->objectName().toStdString() << " in " << colour.name().toStdString();
            EXPECT_EQ(plimset::test::pixelsLike(picture, window_.get(), item, before, 6), 0)
                << item->objectName().toStdString() << " keeps " << before.name().toStdString();
        }
        before = colour;
    }
    if (stored) {
        Preferences::shared().setString(*stored, Key::themeColor);
    } else {
        Preferences::shared().removeValue(Key::themeColor);
    }
}

// With no server configured the tab names none of a phone's services: it says how to point the app at a
// server, and both the retry cell and the add-friend alert open the data folder where its address may be kept.
TEST_F(LeaderboardScreenTest, WithoutAServerTheTabSaysHowToNameOne) {
    hasServer_ = false;
    signedIn_ = false;
    fetcher_ = nullptr;
    open();
    settle();
    auto* retry = firstCell<social::LeaderboardRetryCell>(LeaderboardSection::header);
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->state(), social::LeaderboardRetryCell::State::noServer);
    EXPECT_EQ(retry->titleLabel()->text(), QStringLiteral("Leaderboards Need a Server"));
    for (const QString& text :
         {retry->titleLabel()->text(), retry->messageLabel()->text(), retry->actionButton()->text()})
        EXPECT_FALSE(text.contains(QStringLiteral("Game Center"))) << text.toStdString();
    EXPECT_TRUE(retry->messageLabel()->text().contains(QStringLiteral("PLIMSET_BACKEND_URL")));
    EXPECT_TRUE(retry->messageLabel()->text().contains(QStringLiteral("backend.json")));
    retry->actionButton()->click();
    settle();
    const QString folder = QUrl::fromLocalFile(QStringLiteral("/home/ana/.local/share/plimset")).toString();
    EXPECT_EQ(opened_, std::vector<QString>{folder});

    screen_->addFriendButton()->click();
    settle();
    EXPECT_EQ(signIns_, 0);
    EXPECT_TRUE(screen_->addFriendButton()->isEnabled());
    auto* alert = alertInFront();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), QStringLiteral("Plimset Server Sign In"));
    EXPECT_FALSE(alert->message().contains(QStringLiteral("Game Center")));
    EXPECT_TRUE(alert->message().contains(QStringLiteral("PLIMSET_BACKEND_URL")));
    EXPECT_TRUE(alert->message().contains(QStringLiteral("/home/ana/.local/share/plimset/backend.json")));
    EXPECT_EQ(alert->actionTitles(), (QStringList{QStringLiteral("Ok"), QStringLiteral("Open Data Folder")}));
    ASSERT_TRUE(alert->tapAction(QStringLiteral("Open Data Folder")));
    settle();
    EXPECT_EQ(opened_, (std::vector<QString>{folder, folder}));
}

// On a desktop with no file manager, "Open Data Folder" (of the add-friend alert and of the retry cell) says so,
// naming the folder, in place of starting nothing.
TEST_F(LeaderboardScreenTest, OpenDataFolderSaysWhenNoFileManagerCanOpenIt) {
    const plimset::test::TemporaryFolder desktop("plimset-no-file-manager");
    const plimset::test::ScopedEnvironment dataHome("XDG_DATA_HOME", (desktop.path() / "data").string());
    const plimset::test::ScopedEnvironment dataDirs("XDG_DATA_DIRS", (desktop.path() / "share").string());
    const plimset::test::ScopedEnvironment configHome("XDG_CONFIG_HOME", (desktop.path() / "config").string());
    social::LeaderboardServices services = social::makeLeaderboardServices(std::nullopt);
    services.notifications = notifications_.get();
    const std::filesystem::path folder = desktop.path() / "plimset data";
    std::filesystem::create_directories(folder);
    services.dataFolder = folder;
    show(std::move(services));

    const auto expectFailureAlert = [&] {
        auto* said = alertInFront();
        ASSERT_NE(said, nullptr) << "nothing said";
        EXPECT_EQ(said->alertTitle(), QStringLiteral("Cannot Open the Data Folder"));
        EXPECT_TRUE(said->message().contains(QString::fromStdString(folder.string()))) << said->message().toStdString();
        EXPECT_TRUE(said->message().contains(QStringLiteral("file manager"))) << said->message().toStdString();
        ASSERT_TRUE(said->tapAction(QStringLiteral("Ok")));
        settle();
    };
    screen_->addFriendButton()->click();
    settle();
    auto* alert = alertInFront();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->tapAction(QStringLiteral("Open Data Folder")));
    settle();
    expectFailureAlert();

    auto* retry = firstCell<social::LeaderboardRetryCell>(LeaderboardSection::header);
    ASSERT_NE(retry, nullptr);
    retry->actionButton()->click();
    settle();
    expectFailureAlert();
}

// The podium with one, two and three places, long names included: every column inside the window, the side
// columns centred on the first from top to bottom, names at a readable size (cut short rather than shrunk
// further), the badges' places in 18-point type; the rows' place column 20 wide; 25 points between the retry
// cell's message and its button. Pictures go to $PLIMSET_RENDER_DIR when it is set.
TEST_F(LeaderboardScreenTest, ThePodiumRowsAndRetryCellKeepTheirMeasures) {
    const char* dir = std::getenv("PLIMSET_RENDER_DIR");
    const plimset::test::TemporaryFolder temporary("plimset-podium");
    const std::filesystem::path out = dir && *dir ? std::filesystem::path(dir) : temporary.path();
    const std::string longName(63, 'W');
    const struct {
        const char* picture;
        std::vector<std::string> names;
    } cases[] = {
        {"podium-1.png", {"Ana"}},
        {"podium-2.png", {"Ana", "Bo"}},
        {"podium-3.png", {"Ana", "Bo", "Cy"}},
        {"podium-3-long.png", {longName, "Maximilian-Alexander von Langenberg-Hohenstein", longName}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        fetcher_ = std::make_shared<FakeFetcher>();
        open();
        std::vector<LeaderboardUserRecord> list;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            list.push_back(record(c.names[i], 300 - static_cast<long long>(i), std::to_string(i)));
        fetcher_->answerFriends(today(list));
        auto* top = firstCell<social::LeaderboardTop3Cell>(LeaderboardSection::header);
        ASSERT_NE(top, nullptr);
        EXPECT_TRUE(ui::renderToPng(window_.get(), out / c.picture));
        const auto inWindow = [&](const QWidget* widget) {
            return QRect(widget->mapTo(window_.get(), QPoint(0, 0)), widget->size());
        };
        for (int place = 0; place < 3; ++place) {
            SCOPED_TRACE(place + 1);
            EXPECT_TRUE(window_->rect().contains(inWindow(top->column(place)))) << "off the window";
            EXPECT_EQ(top->placeLabel(place)->font().pixelSize(), 18);
            EXPECT_NEAR(inWindow(top->column(place)).center().y(), inWindow(top->column(0)).center().y(), 1);
            if (place < static_cast<int>(c.names.size())) {
                EXPECT_GE(top->nameLabel(place)->fittedPixelSize(), 13);
            }
            // 8 points from the ring to the name, 4 from the name to the push-ups.
            EXPECT_EQ(top->nameLabel(place)->geometry().top() - top->avatar(place)->geometry().bottom() - 1, 8);
            EXPECT_EQ(top->pushUpsLabel(place)->geometry().top() - top->nameLabel(place)->geometry().bottom() - 1, 4);
        }
        // Equal columns, whatever the names.
        EXPECT_NEAR(top->column(0)->width(), top->column(1)->width(), 1);
        EXPECT_NEAR(top->column(0)->width(), top->column(2)->width(), 1);
    }

    open();
    fetcher_->answerFriends(today(records(5)));
    auto* row = dynamic_cast<social::LeaderboardRowCell*>(cell(LeaderboardSection::rows, 0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->placeLabel()->width(), 20);
    EXPECT_EQ(row->pushUpsLabel()->palette().color(QPalette::WindowText), QColor(85, 85, 85))
        << "the rows' push-ups in dark grey";

    signedIn_ = true;
    fetcher_ = std::make_shared<FakeFetcher>();
    open();
    fetcher_->answerFriends(std::nullopt);
    auto* retry = firstCell<social::LeaderboardRetryCell>(LeaderboardSection::header);
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->actionButton()->geometry().top() - retry->messageLabel()->geometry().bottom() - 1, 25);
    EXPECT_EQ(retry->messageLabel()->geometry().top() - retry->titleLabel()->geometry().bottom() - 1, 10);
}

// The user's own entry shows the account's photo (the first picture file that loads), with no letter; anybody
// else, and the user without a photo, gets a generated picture.
TEST(LeaderboardImages, TheOwnPhotoComesFromTheFirstPictureFileThatLoads) {
    const plimset::test::TemporaryFolder folder("plimset-own-photo");
    const std::filesystem::path photo = folder.path() / "face.png";
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(220, 20, 20));
    ASSERT_TRUE(red.save(QString::fromStdString(photo.string())));
    std::ofstream(folder.path() / "broken.png") << "not a picture";
    const std::vector<std::filesystem::path> files = {folder.path() / "missing.png", folder.path() / "broken.png",
                                                      photo};
    auto images = std::make_shared<social::LeaderboardImages>("G:me", files);
    const auto ask = [&](const std::string& id) {
        std::optional<QImage> shown;
        bool answered = false;
        images->avatar(id, [&](std::optional<QImage> image) {
            answered = true;
            shown = std::move(image);
        });
        dispatch::drain();
        EXPECT_TRUE(answered) << id;
        return shown;
    };
    const auto own = ask("G:me");
    ASSERT_TRUE(own);
    EXPECT_FALSE(images->isGenerated(*own));
    EXPECT_EQ(QColor(own->pixel(own->width() / 2, own->height() / 2)), QColor(220, 20, 20));
    EXPECT_EQ(images->photoCount(), 1u);
    const auto other = ask("G:someone");
    ASSERT_TRUE(other);
    EXPECT_TRUE(images->isGenerated(*other));

    auto without = std::make_shared<social::LeaderboardImages>(
        "G:me", std::vector<std::filesystem::path>{folder.path() / "missing.png"});
    std::optional<QImage> plain;
    without->avatar("G:me", [&](std::optional<QImage> image) { plain = std::move(image); });
    dispatch::drain();
    ASSERT_TRUE(plain);
    EXPECT_TRUE(without->isGenerated(*plain));
}

TEST(LeaderboardImages, PaletteLettersAndTheOwnPhoto) {
    auto images = std::make_shared<social::LeaderboardImages>("G:me", std::vector<std::filesystem::path>{});
    // The published 64-bit FNV-1a values of these texts, modulo 7.
    const struct {
        const char* id;
        int index;
    } known[] = {
        {"", 2},        // 0xcbf29ce484222325
        {"a", 5},       // 0xaf63dc4c8601ec8c
        {"foobar", 6},  // 0x85944171f73967e8
    };
    for (const auto& k : known) EXPECT_EQ(social::LeaderboardImages::paletteIndex(k.id), k.index) << k.id;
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
