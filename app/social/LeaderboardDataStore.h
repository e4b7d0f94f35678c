#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Result.h"
#include "dispatch/Queue.h"
#include "social/LeaderboardRecords.h"

namespace social {

class BackendLeaderboard;

// The one error of the leaderboard's requests: the backend gave no usable leaderboard.
struct LeaderboardError {
    static constexpr const char* domain = "LeaderboardError";
    static constexpr long long misssingData = 0;
    static core::Error make();
};

// The two leaderboard calls the store makes; completions on the main queue.
class LeaderboardFetcher {
public:
    virtual ~LeaderboardFetcher() = default;
    virtual void fetchGlobalLeaderboard(const std::string& startAfterId, LeaderboardTimeScope scope, long long size,
                                        std::function<void(std::optional<GlobalLeaderboardModel>)> completion) = 0;
    virtual void fetchFriendsLeaderboard(std::function<void(std::optional<FriendLeaderboardModel>)> completion) = 0;
};

// The calls over the backend's leaderboard service.
class BackendLeaderboardFetcher final : public LeaderboardFetcher {
public:
    explicit BackendLeaderboardFetcher(std::shared_ptr<BackendLeaderboard> leaderboard);
    void fetchGlobalLeaderboard(const std::string& startAfterId, LeaderboardTimeScope scope, long long size,
                                std::function<void(std::optional<GlobalLeaderboardModel>)> completion) override;
    void fetchFriendsLeaderboard(std::function<void(std::optional<FriendLeaderboardModel>)> completion) override;

private:
    std::shared_ptr<BackendLeaderboard> leaderboard_;
};

// What a global request answers: the new records of a page, sorted (possibly none), or `busy` when a request
// of the same scope was already under way and this one was not sent.
struct GlobalLeaderboardAnswer {
    std::vector<LeaderboardUserRecord> records;
    bool busy = false;
};

// Fetches the friends board and the global board page by page per time scope. Requests are made on the main
// thread and run on the process's leaderboard queue; every completion runs on the main queue. Per scope it
// keeps the cursor of the next global page, whether a global request is running, and whether the last page
// was reached. Records of the hidden user ids never reach the global board.
class LeaderboardDataStore : public std::enable_shared_from_this<LeaderboardDataStore> {
public:
    static constexpr long long kPageSize = 25;

    using FriendsCompletion = std::function<void(const core::Result<FriendLeaderboardModel>&)>;
    using GlobalCompletion = std::function<void(const core::Result<GlobalLeaderboardAnswer>&)>;

    // The serial queue every store works on, made at its first use and kept until the process ends.
    static const dispatch::QueuePtr& queue();

    // `hiddenUserIds` is read once, here (the app reads them from the app-group settings).
    LeaderboardDataStore(std::shared_ptr<LeaderboardFetcher> fetcher, std::vector<std::string> hiddenUserIds);
    // The ids stored under "hiddenUserIds" in the app-group settings; none when missing.
    static std::vector<std::string> storedHiddenUserIds();

    // The friends board (all five scopes); failure with `LeaderboardError` when the backend gives none.
    void fetchFriends(FriendsCompletion completion);
    // One global page of `scope`: the first one (`nextPage` false; this also forgets that the end was reached)
    // or the one after the cursor. Records equal to one of `knownRecords` or of a hidden user are left out; a
    // page that held records but none new is followed by the next page at once, as long as the backend gives a
    // new cursor. A next page past the end is answered with no records and no call. A first page asked while a
    // next page of the scope runs waits for it and is sent then (it answers its own caller, failure included);
    // any other request while one of the scope runs or waits is answered `busy`.
    void fetchGlobal(bool nextPage, LeaderboardTimeScope scope, std::vector<LeaderboardUserRecord> knownRecords,
                     GlobalCompletion completion);

    // The page's records as the board takes them: hidden ids and known records out, duplicates collapsed, sorted
    // by push-ups (most first), equal totals by the greater display name (plain byte order).
    static std::vector<LeaderboardUserRecord> newRecords(const std::vector<LeaderboardUserRecord>& page,
                                                         const std::vector<LeaderboardUserRecord>& known,
                                                         const std::vector<std::string>& hiddenUserIds);

private:
    void startGlobal(bool nextPage, LeaderboardTimeScope scope, std::vector<LeaderboardUserRecord> knownRecords,
                     GlobalCompletion completion);
    void handlePage(LeaderboardTimeScope scope, const std::string& cursor, std::optional<GlobalLeaderboardModel> page,
                    std::vector<LeaderboardUserRecord> knownRecords, GlobalCompletion completion);

    std::shared_ptr<LeaderboardFetcher> fetcher_;
    // Read and written on the store's queue only.
    std::map<LeaderboardTimeScope, std::string> nextGlobalPage_;
    std::map<LeaderboardTimeScope, bool> isFetchingGlobal_;
    std::map<LeaderboardTimeScope, bool> endReached_;
    // Whether the running request of a scope is a next page, and the first page waiting for it.
    std::map<LeaderboardTimeScope, bool> runningNextPage_;
    struct WaitingFirstPage {
        std::vector<LeaderboardUserRecord> knownRecords;
        GlobalCompletion completion;
    };
    std::map<LeaderboardTimeScope, WaitingFirstPage> waitingFirstPage_;
    const std::vector<std::string> hiddenUserIds_;
};

}  // namespace social
