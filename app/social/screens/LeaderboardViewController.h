#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "social/LeaderboardDataSource.h"
#include "social/screens/LeaderboardCells.h"
#include "ui/SectionedCollectionView.h"
#include "ui/ViewController.h"

class QMenu;
class QPushButton;
class Preferences;

namespace core {
class NotificationCenter;
class ObserverToken;
}  // namespace core

namespace social {

class LeaderboardImages;

// What the leaderboard screen works with, built by the subsystem (over the configured backend) or by a test.
// A function left empty does nothing: without a fetcher the board cannot load (the error notice), nobody is
// signed in and nothing can be shared or removed.
struct LeaderboardServices {
    // How a sign-in ended: none, or why it failed (main queue).
    using SignInDone = std::function<void(const std::optional<core::Error>&)>;

    std::shared_ptr<LeaderboardFetcher> fetcher;
    // Whether a backend is configured at all: without one the board says how to point the app at a server.
    bool hasServer = false;
    // Whether the backend has a signed-in user now.
    std::function<bool()> isSignedIn;
    // The error the player's identity reported last (`GCHelper::error`); while there is one, the board shows
    // its sign-in alert instead of signing in again. Empty: none.
    std::function<std::optional<core::Error>()> identityError;
    // The sign-in the app makes at launch (the totals are uploaded and the sync follows).
    std::function<void(SignInDone)> signIn;
    // The invitation link; none when it cannot be made (main queue).
    std::function<void(std::function<void(std::optional<std::string>)>)> createInviteLink;
    // Ends a friendship by the friend's backend id (main queue).
    std::function<void(const std::string& uid, std::function<void(const core::Result<void>&)>)> removeFriend;
    // The id this user has on the boards (no menu on the own entry; the own photo).
    std::string localPlayerId;
    std::vector<std::string> hiddenUserIds;
    std::vector<std::filesystem::path> photoFiles;
    // The stored segment and time scope; none: friends and today, never stored.
    Preferences* preferences = nullptr;
    // Where the sign-in state and finished syncs are heard (`SocialNotifications.h`); none: not heard.
    core::NotificationCenter* notifications = nullptr;
    // The data folder (where a server's address may be kept) and how a link is handed to the desktop: when no
    // program can open it, an alert of the title given says so over `from`.
    std::filesystem::path dataFolder;
    std::function<void(ui::ViewController& from, const QString& title, const QString& link)> openLink;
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
    // The texts of this desktop: no server configured, and why nothing could be shared. "%1" is the file that
    // may name the server.
    static constexpr const char* noServerText =
        "Leaderboards need a Plimset server. Set PLIMSET_BACKEND_URL to its address, or write "
        "{\"address\": \"https://your.server\"} to %1, then start Plimset again.";
    static constexpr const char* openDataFolderTitle = "Open Data Folder";
    static constexpr const char* openDataFolderFailedTitle = "Cannot Open the Data Folder";
    static constexpr const char* inviteFailedTitle = "No Invitation Link";
    static constexpr const char* inviteFailedMessage =
        "The Plimset server could not make an invitation link: it did not answer or refused the request. Check "
        "the connection and try again.";
    static constexpr const char* signInFailedTitle = "Couldn't Sign In";
    static constexpr const char* signInFailedMessage =
        "Inviting friends needs a sign-in to the Plimset server, and the server did not answer or refused it.";

    explicit LeaderboardViewController(LeaderboardServices services);
    ~LeaderboardViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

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
    // Whether a record of the board has a menu: not on the global board, nor the user's own entry, nor without a
    // uid. Asked for every place each time the keyboard moves on the board, so it makes nothing.
    bool hasMenu(const LeaderboardUserRecord& record);
    // The menu for a record of the board; null for none (where `hasMenu` says so).
    std::unique_ptr<QMenu> menuForRecord(const LeaderboardUserRecord& record);
    // Asks whether to remove the friend, then removes them.
    void confirmRemoval(const std::string& displayName, const std::string& uid);

    // The stored segment and scope ("friends" and "today" when missing or unknown).
    LeaderboardSegment storedSegment() const;
    LeaderboardTimeScope storedTimeScope() const;
    // Whether the board waits to be reloaded the next time it is shown: a change was heard while it was hidden.
    bool isStale() const { return stale_; }

protected:
    void loadView() override;

private:
    void applySnapshot(const LeaderboardSnapshot& snapshot, bool animated);
    ui::CollectionCell* cellFor(const ui::IndexPath& path, const QString& identity, ui::CollectionCell* existing);
    void willDisplay(ui::CollectionCell& cell, const ui::IndexPath& path);
    // The record of the board at `point` of a cell (a row's, a podium column's), if any.
    static std::optional<LeaderboardUserRecord> recordOf(const ui::CollectionCell& cell, const QPoint& point);
    std::unique_ptr<QMenu> menuFor(ui::CollectionCell& cell, const QPoint& point);
    void reloadResult(const core::Result<LeaderboardReloadOutcome>& result);
    void reload();
    void signIn(bool fromAddFriend);
    LeaderboardRetryCell::State retryState() const;
    QString noServerMessage() const;
    void showSignInAlert();
    // The alert after an error of the player's identity: sign in this data folder's player on the server.
    void showIdentityAlert();
    void openDataFolder();
    void showAlert(const QString& title, const QString& message);
    // A change elsewhere (a sync, the sign-in): reload now when shown, else once shown again.
    void boardChanged();
    // The bar's items (time scope, refresh, add friend) in the theme colour stored now; the "themeColorChange"
    // observer calls it again.
    void tintBar();

    LeaderboardServices services_;
    std::shared_ptr<int> pending_;
    std::shared_ptr<LeaderboardImages> images_;
    std::shared_ptr<LeaderboardDataSource> dataSource_;
    std::map<QString, LeaderboardItem> items_;
    ui::SectionedCollectionView* collection_ = nullptr;
    QPushButton* scopeButton_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    // The add-friend button's picture, drawn in the bar's colour; none: the button shows "+".
    std::optional<QImage> addPicture_;
    bool singleSection_ = false;
    bool stale_ = false;
    std::vector<std::unique_ptr<core::ObserverToken>> observers_;
};

}  // namespace social
