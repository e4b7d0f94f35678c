#pragma once

#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "social/LeaderboardDataSource.h"
#include "ui/SectionedCollectionView.h"
#include "ui/ViewController.h"

class QMenu;
class QPushButton;

namespace social {

class LeaderboardImages;
struct HostedBackendServices;

// What the leaderboard screen works with. Each may be left empty: then the board cannot load (the error
// notice), nobody is signed in and nothing can be shared or removed.
struct LeaderboardServices {
    std::shared_ptr<LeaderboardFetcher> fetcher;
    // Whether the backend has a signed-in user now.
    std::function<bool()> isSignedIn;
    // Signs in; the completion (main queue) tells whether it worked.
    std::function<void(std::function<void(bool)>)> signIn;
    // The invitation link; none when it cannot be made (main queue).
    std::function<void(std::function<void(std::optional<std::string>)>)> createInviteLink;
    // Ends a friendship by the friend's backend id (main queue).
    std::function<void(const std::string& uid, std::function<void(const core::Result<void>&)>)> removeFriend;
    // The id this user has on the boards (no menu on the own entry; the own photo).
    std::string localPlayerId;
    std::vector<std::string> hiddenUserIds;
    std::vector<std::filesystem::path> photoFiles;

    // Over a configured backend (none: every field empty).
    static LeaderboardServices make(const std::optional<HostedBackendServices>& hosted);
};

// The layout of a section: the sectioned board (a 198-point podium, 58-point rows) or the single-section one
// whose items size themselves.
ui::SectionLayout leaderboardSectionLayout(bool singleSection, int section);

// The root of the Leaderboard tab: the friends or the global board of one time scope, with the podium of the
// first three, paging of the global board as its last rows appear, a pull or the refresh button to reload, the
// time-scope sheet, the invitation link, removing a friend from a right click on their entry, and the sign-in
// prompt when the board cannot load.
class LeaderboardViewController : public ui::ViewController {
public:
    explicit LeaderboardViewController(LeaderboardServices services);
    ~LeaderboardViewController() override;

    void viewDidLoad() override;

    LeaderboardDataSource& dataSource();
    ui::SectionedCollectionView* collectionView() const { return collection_; }
    bool isSingleSection() const { return singleSection_; }
    // Backend requests not yet answered.
    int pendingRequests() const { return *pending_; }
    QPushButton* addFriendButton() const { return addButton_; }
    QPushButton* timeScopeButton() const { return scopeButton_; }

    // The actions of the bar and the refresh.
    void addFriends();
    void updateTimeScope();
    void refreshData();
    // The menu for a record of the board; null for none (the global board, the user's own entry, no uid).
    std::unique_ptr<QMenu> menuForRecord(const LeaderboardUserRecord& record);
    // Asks whether to remove the friend, then removes them.
    void confirmRemoval(const std::string& displayName, const std::string& uid);

    // The stored segment and scope ("friends" and "today" when missing or unknown).
    static LeaderboardSegment storedSegment();
    static LeaderboardTimeScope storedTimeScope();

protected:
    void loadView() override;

private:
    void applySnapshot(const LeaderboardSnapshot& snapshot, bool animated);
    ui::CollectionCell* cellFor(const ui::IndexPath& path, const QString& identity, ui::CollectionCell* existing);
    void willDisplay(ui::CollectionCell& cell, const ui::IndexPath& path);
    std::unique_ptr<QMenu> menuFor(ui::CollectionCell& cell, const ui::IndexPath& path, const QPoint& point);
    void reloadResult(const core::Result<LeaderboardReloadOutcome>& result);
    void reload();
    void signIn();
    void showSignInAlert();

    LeaderboardServices services_;
    std::shared_ptr<int> pending_;
    std::shared_ptr<LeaderboardImages> images_;
    std::shared_ptr<LeaderboardDataSource> dataSource_;
    std::map<QString, LeaderboardItem> items_;
    ui::SectionedCollectionView* collection_ = nullptr;
    QPushButton* scopeButton_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    bool singleSection_ = false;
};

}  // namespace social
