/*
 * Runs a store's leaderboard requests on one shared serial queue and hands every answer back on
 * the main queue. fetchFriends only relays: the request starts on the queue and its answer moves
 * to the main queue. fetchGlobal goes through startGlobal, which checks and sets the per-scope
 * state, calls the fetcher and sends the page back onto the queue for handlePage. handlePage
 * clears the running flag, stores the next cursor or marks the end, and filters the page with
 * newRecords. It then answers, starts a waiting first page, or asks for the next page with the
 * same completion.
 */
#include "social/LeaderboardDataStore.h"

#include <algorithm>
#include <unordered_set>

#include "core/SettingsSuite.h"
#include "model/Preferences.h"
#include "social/BackendLeaderboard.h"

namespace social {

core::Error LeaderboardError::make() {
    return core::Error::make(domain, misssingData, "The leaderboard could not be loaded.");
}

BackendLeaderboardFetcher::BackendLeaderboardFetcher(std::shared_ptr<BackendLeaderboard> leaderboard)
    : leaderboard_(std::move(leaderboard)) {}

void BackendLeaderboardFetcher::fetchGlobalLeaderboard(
    const std::string& startAfterId, LeaderboardTimeScope scope, long long size,
    std::function<void(std::optional<GlobalLeaderboardModel>)> completion) {
    // Passes every argument and the completion through unchanged.
    leaderboard_->fetchGlobalLeaderboard(startAfterId, scope, size, std::move(completion));
}

void BackendLeaderboardFetcher::fetchFriendsLeaderboard(
    std::function<void(std::optional<FriendLeaderboardModel>)> completion) {
    leaderboard_->fetchFriendsLeaderboard(std::move(completion));
}

// The queue is made once even when first calls race, since C++ initializes a function-local static
// only once.
const dispatch::QueuePtr& LeaderboardDataStore::queue() {
    // Kept until the process ends: blocks may still be queued when the last store goes.
    static const auto* queue =
        new dispatch::QueuePtr(dispatch::Queue::serial("org.plimset.leaderboard", dispatch::QoS::userInitiated));
    return *queue;
}

LeaderboardDataStore::LeaderboardDataStore(std::shared_ptr<LeaderboardFetcher> fetcher,
                                           std::vector<std::string> hiddenUserIds)
    : fetcher_(std::move(fetcher)), hiddenUserIds_(std::move(hiddenUserIds)) {}

std::vector<std::string> LeaderboardDataStore::storedHiddenUserIds() {
    const std::string key(Preferences::key(Preferences::PreferenceType::hiddenUserIds));
    // When stringArrayValue gives none, value_or turns it into an empty list.
    return Preferences::shared().appGroupDefaults().stringArrayValue(key).value_or(std::vector<std::string>{});
}

void LeaderboardDataStore::fetchFriends(FriendsCompletion completion) {
    // The answer does not depend on the store: it is delivered even when the store is gone by then.
    auto fetcher = fetcher_;
    queue()->async([fetcher, completion = std::move(completion)]() mutable {
        fetcher->fetchFriendsLeaderboard(
            [completion = std::move(completion)](std::optional<FriendLeaderboardModel> model) {
                dispatch::Queue::main()->async([completion, model = std::move(model)] {
                    // An empty completion is allowed: the request still runs, and only its answer
                    // is dropped.
                    if (!completion) return;
                    if (model) {
                        completion(*model);
                    } else {
                        // A missing model becomes LeaderboardError, whatever made it missing.
                        completion(LeaderboardError::make());
                    }
                });
            });
    });
}

void LeaderboardDataStore::fetchGlobal(bool nextPage, LeaderboardTimeScope scope,
                                       std::vector<LeaderboardUserRecord> knownRecords, GlobalCompletion completion) {
    // Only a weak reference crosses to the queue. If the store is gone, or was never owned by a
    // shared_ptr so weak_from_this is empty, the request is dropped and its completion is never
    // called.
    std::weak_ptr<LeaderboardDataStore> weak = weak_from_this();
    queue()->async(
        [weak, nextPage, scope, knownRecords = std::move(knownRecords), completion = std::move(completion)]() mutable {
            if (auto self = weak.lock())
                self->startGlobal(nextPage, scope, std::move(knownRecords), std::move(completion));
        });
}

namespace {

void answerOnMain(const LeaderboardDataStore::GlobalCompletion& completion,
                  core::Result<GlobalLeaderboardAnswer> answer) {
    // Every global answer passes here; nothing is queued for an empty completion, and the answer
    // is copied into the main-queue block.
    if (!completion) return;
    dispatch::Queue::main()->async([completion, answer = std::move(answer)] { completion(answer); });
}

}  // namespace

void LeaderboardDataStore::startGlobal(bool nextPage, LeaderboardTimeScope scope,
                                       std::vector<LeaderboardUserRecord> knownRecords, GlobalCompletion completion) {
    if (isFetchingGlobal_[scope]) {
        // A first page (a reload) must not be lost behind a next page: it is sent once that one is answered.
        if (!nextPage && runningNextPage_[scope] && !waitingFirstPage_.contains(scope)) {
            waitingFirstPage_.emplace(scope, WaitingFirstPage{std::move(knownRecords), std::move(completion)});
            return;
        }
        // The running request answers its own caller; this one only learns that nothing was sent.
        answerOnMain(completion, GlobalLeaderboardAnswer{{}, true});
        return;
    }
    // Example: once a page has set endReached_ for weekly, a weekly next page is answered at once
    // with no records and busy false. A weekly first page clears the flag and fetches again.
    if (!nextPage) {
        endReached_[scope] = false;
    } else if (endReached_[scope]) {
        answerOnMain(completion, GlobalLeaderboardAnswer{});
        return;
    }
    // Both flags are set before the fetch, so requests that arrive while it runs take the busy or
    // waiting path above.
    isFetchingGlobal_[scope] = true;
    runningNextPage_[scope] = nextPage;
    std::string cursor;
    // A first page, or a next page with no stored cursor, is asked with the empty cursor.
    if (nextPage) {
        if (auto found = nextGlobalPage_.find(scope); found != nextGlobalPage_.end()) cursor = found->second;
    }
    std::weak_ptr<LeaderboardDataStore> weak = weak_from_this();
    fetcher_->fetchGlobalLeaderboard(
        cursor, scope, kPageSize,
        [weak, scope, cursor, knownRecords = std::move(knownRecords),
         completion = std::move(completion)](std::optional<GlobalLeaderboardModel> page) mutable {
            // The fetcher's callback is moved back onto the queue so the per-scope maps are
            // touched only there; it is dropped, unanswered, if the store is gone.
            queue()->async([weak, scope, cursor, page = std::move(page), knownRecords = std::move(knownRecords),
                            completion = std::move(completion)]() mutable {
                if (auto self = weak.lock()) {
                    self->handlePage(scope, cursor, std::move(page), std::move(knownRecords), std::move(completion));
                }
            });
        });
}

void LeaderboardDataStore::handlePage(LeaderboardTimeScope scope, const std::string& cursor,
                                      std::optional<GlobalLeaderboardModel> page,
                                      std::vector<LeaderboardUserRecord> knownRecords, GlobalCompletion completion) {
    // This is cleared first: the startGlobal calls below would otherwise find the scope still
    // running and answer busy.
    isFetchingGlobal_[scope] = false;
    std::optional<WaitingFirstPage> waiting;
    // The waiting first page is taken out before anything is answered, so it is started at most
    // once and a later reload can wait again.
    if (auto found = waitingFirstPage_.find(scope); found != waitingFirstPage_.end()) {
        waiting = std::move(found->second);
        waitingFirstPage_.erase(found);
    }
    const auto sendWaiting = [&] {
        if (waiting) startGlobal(false, scope, std::move(waiting->knownRecords), std::move(waiting->completion));
    };
    if (!page) {
        answerOnMain(completion, LeaderboardError::make());
        sendWaiting();
        return;
    }
    // A page without a cursor, or with the one it was asked with, is the last: paging stops there until the
    // next first-page request.
    const bool newCursor = page->lastId.has_value() && *page->lastId != cursor;
    if (page->lastId) {
        nextGlobalPage_[scope] = *page->lastId;
    } else {
        nextGlobalPage_.erase(scope);
    }
    if (!newCursor) endReached_[scope] = true;

    std::vector<LeaderboardUserRecord> records = newRecords(page->scores, knownRecords, hiddenUserIds_);
    // A waiting first page starts everything again: no follow-up for this one.
    if (waiting || page->scores.empty() || !records.empty() || !newCursor) {
        answerOnMain(completion, GlobalLeaderboardAnswer{std::move(records), false});
        sendWaiting();
        return;
    }
    startGlobal(true, scope, std::move(knownRecords), std::move(completion));
}

std::vector<LeaderboardUserRecord> LeaderboardDataStore::newRecords(const std::vector<LeaderboardUserRecord>& page,
                                                                    const std::vector<LeaderboardUserRecord>& known,
                                                                    const std::vector<std::string>& hiddenUserIds) {
    const std::unordered_set<std::string> hidden(hiddenUserIds.begin(), hiddenUserIds.end());
    // Known records seed the seen set, so a record equal (same id and uid) to a known one or to an
    // earlier row of the page is dropped. A record without an id is never hidden.
    std::unordered_set<LeaderboardUserRecord, LeaderboardUserRecordHash> seen(known.begin(), known.end());
    std::vector<LeaderboardUserRecord> records;
    for (const LeaderboardUserRecord& record : page) {
        if (record.id && hidden.contains(*record.id)) continue;
        if (!seen.insert(record).second) continue;
        records.push_back(record);
    }
    // Example: Ann 10, Bob 10 and Cy 12 come out as Cy, Bob, Ann, and stable_sort keeps page order
    // where both push-ups and name match.
    std::stable_sort(records.begin(), records.end(),
                     [](const LeaderboardUserRecord& a, const LeaderboardUserRecord& b) {
                         if (a.pushUps != b.pushUps) return a.pushUps > b.pushUps;
                         return a.displayName > b.displayName;
                     });
    return records;
}

}  // namespace social
