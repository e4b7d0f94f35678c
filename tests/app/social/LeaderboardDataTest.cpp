// The leaderboard's data store and data source without a window: the global pages per scope (cursor, in-flight
// request, end of the data, follow-up, hidden ids, known records, sorting), the friends board, and the board's
// states as snapshots.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/Clock.h"
#include "social/LeaderboardDataSource.h"
#include "social/LeaderboardDataStore.h"

namespace {

using social::FriendLeaderboardModel;
using social::GlobalLeaderboardAnswer;
using social::GlobalLeaderboardModel;
using social::LeaderboardDataSource;
using social::LeaderboardDataStore;
using social::LeaderboardItem;
using social::LeaderboardSection;
using social::LeaderboardSegment;
using social::LeaderboardSnapshot;
using social::LeaderboardTimeScope;
using social::LeaderboardUserRecord;
using Kind = LeaderboardItem::Kind;

// Builds a record whose id defaults to "G:" plus the name and whose uid defaults to "u-" plus the
// name, so two records with the same name share an identity unless one is given explicitly; e.g.
// record("a", 3) gets id "G:a" and uid "u-a".
LeaderboardUserRecord record(const std::string& name, long long pushUps, std::optional<std::string> id = {},
                             std::optional<std::string> uid = {}) {
    if (!id) id = "G:" + name;
    if (!uid) uid = "u-" + name;
    return {name, pushUps, id, uid};
}

// Makes records named p<from> to p<from+count-1> with totals 1000 minus the index, so they arrive
// sorted by most push-ups; e.g. records(2, 10) gives p10 with 990 and p11 with 989.
std::vector<LeaderboardUserRecord> records(int count, int from = 0) {
    std::vector<LeaderboardUserRecord> made;
    for (int i = from; i < from + count; ++i) made.push_back(record("p" + std::to_string(i), 1000 - i));
    return made;
}

// Reduces records to their display names in order, so tests compare orderings as plain strings.
std::vector<std::string> names(const std::vector<LeaderboardUserRecord>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.displayName);
    return out;
}

// The backend's calls, answered by the test; calls arrive on the store's queue.
class FakeFetcher final : public social::LeaderboardFetcher {
public:
    // Keeps every argument of a global request together with its completion, so the test can check
    // the cursor, scope and size and answer the call later.
    struct GlobalCall {
        std::string cursor;
        LeaderboardTimeScope scope;
        long long size;
        std::function<void(std::optional<GlobalLeaderboardModel>)> completion;
    };

    // Only records the call and never answers it, so the request stays in flight until the test
    // calls answerGlobal.
    void fetchGlobalLeaderboard(const std::string& startAfterId, LeaderboardTimeScope scope, long long size,
                                std::function<void(std::optional<GlobalLeaderboardModel>)> completion) override {
        std::lock_guard lock(mutex);
        global.push_back({startAfterId, scope, size, std::move(completion)});
    }
    void fetchFriendsLeaderboard(std::function<void(std::optional<FriendLeaderboardModel>)> completion) override {
        std::lock_guard lock(mutex);
        friends.push_back(std::move(completion));
    }

    // Answers the oldest unanswered global call (on the main thread, as the backend client does).
    void answerGlobal(std::optional<GlobalLeaderboardModel> page) {
        // The first drain lets requests still queued on the store reach this fetcher before an
        // index is chosen; the second runs whatever the completion posts, so assertions see the
        // finished state. ASSERT_LT only returns from this helper, not from the test.
        dispatch::drain();
        ASSERT_LT(answeredGlobal, global.size());
        global[answeredGlobal++].completion(std::move(page));
        dispatch::drain();
    }
    void answerFriends(std::optional<FriendLeaderboardModel> model) {
        dispatch::drain();
        ASSERT_LT(answeredFriends, friends.size());
        friends[answeredFriends++](std::move(model));
        dispatch::drain();
    }
    // Drains first so requests the store has queued but not yet sent are counted.
    std::size_t pendingGlobal() {
        dispatch::drain();
        return global.size() - answeredGlobal;
    }

    std::mutex mutex;
    // Answered calls are kept rather than removed, so tests can index calls by the order they were
    // made, e.g. global[2] is the third request.
    std::vector<GlobalCall> global;
    // Index of the oldest unanswered global call; calls are answered strictly in the order they
    // arrived.
    std::size_t answeredGlobal = 0;
    std::vector<std::function<void(std::optional<FriendLeaderboardModel>)>> friends;
    std::size_t answeredFriends = 0;
};

// The cursor comes first in the model; a std::nullopt cursor is how the tests mark the end of the
// data.
GlobalLeaderboardModel page(std::vector<LeaderboardUserRecord> scores, std::optional<std::string> lastId) {
    return {std::move(lastId), std::move(scores)};
}

// What one global request was answered with.
struct Answers {
    // Every result a completion delivered; the completion captures this, so the Answers object has
    // to outlive any answer that may still arrive.
    std::vector<core::Result<GlobalLeaderboardAnswer>> all;
    LeaderboardDataStore::GlobalCompletion collect() {
        return [this](const core::Result<GlobalLeaderboardAnswer>& a) { all.push_back(a); };
    }
};

class LeaderboardStoreTest : public ::testing::Test {
protected:
    // Drains after asking, so a sent request is visible in the fetcher and a busy answer, given at
    // once, is already collected.
    void request(bool nextPage, LeaderboardTimeScope scope, Answers& answers,
                 std::vector<LeaderboardUserRecord> known = {}) {
        store->fetchGlobal(nextPage, scope, std::move(known), answers.collect());
        dispatch::drain();
    }

    std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
    // The store hides records whose id is "G:hidden"; the follow-up test relies on this.
    std::shared_ptr<LeaderboardDataStore> store =
        std::make_shared<LeaderboardDataStore>(fetcher, std::vector<std::string>{"G:hidden"});
};

TEST_F(LeaderboardStoreTest, PagesFollowTheCursorPerScopeAndAskForTwentyFive) {
    Answers week, month;
    request(false, LeaderboardTimeScope::weekly, week);
    request(false, LeaderboardTimeScope::monthly, month);
    // Two scopes do not block each other: both first pages are in flight at once.
    ASSERT_EQ(fetcher->pendingGlobal(), 2u);
    // A first page starts with an empty cursor and asks for 25 records.
    EXPECT_EQ(fetcher->global[0].cursor, "");
    EXPECT_EQ(fetcher->global[0].size, 25);
    // Answers go out in call order: global[0] is the weekly request and global[1] the monthly one.
    fetcher->answerGlobal(page(records(2), "w1"));
    fetcher->answerGlobal(page(records(2, 10), "m1"));
    ASSERT_EQ(week.all.size(), 1u);
    EXPECT_EQ(names(week.all[0]->records), (std::vector<std::string>{"p0", "p1"}));
    ASSERT_EQ(month.all.size(), 1u);

    // Each scope continues after its own cursor; a first page always starts again.
    Answers next, first;
    // Both next pages report to the same Answers object; only the cursors and scopes sent are
    // checked.
    request(true, LeaderboardTimeScope::weekly, next);
    request(true, LeaderboardTimeScope::monthly, next);
    request(false, LeaderboardTimeScope::today, first);
    // Each scope has its own in-flight slot, so all three requests go out together: global[2]
    // weekly, global[3] monthly, global[4] today.
    ASSERT_EQ(fetcher->pendingGlobal(), 3u);
    EXPECT_EQ(fetcher->global[2].cursor, "w1");
    EXPECT_EQ(fetcher->global[3].cursor, "m1");
    EXPECT_EQ(fetcher->global[4].cursor, "");
    EXPECT_EQ(fetcher->global[3].scope, LeaderboardTimeScope::monthly);
}

TEST_F(LeaderboardStoreTest, ARequestWhileOneRunsIsAnsweredBusyWithoutACall) {
    Answers first, second;
    request(false, LeaderboardTimeScope::today, first);
    request(false, LeaderboardTimeScope::today, second);
    // The second request in the same scope makes no call.
    EXPECT_EQ(fetcher->pendingGlobal(), 1u);
    ASSERT_EQ(second.all.size(), 1u);
    // Busy is a successful result carrying the busy flag, not an error.
    ASSERT_TRUE(second.all[0].ok());
    EXPECT_TRUE(second.all[0]->busy);
    EXPECT_TRUE(first.all.empty());

    fetcher->answerGlobal(page(records(1), "c"));
    ASSERT_EQ(first.all.size(), 1u);
    EXPECT_FALSE(first.all[0]->busy);
    EXPECT_EQ(second.all.size(), 1u);  // the running request's answer goes to its own caller only
}

// A first page asked while a next page runs is not lost: it goes out once that one is answered, whatever the
// answer, and answers its own caller. A further request meanwhile is busy.
TEST_F(LeaderboardStoreTest, AFirstPageWaitsBehindARunningNextPage) {
    // Each variant starts from a new fetcher and store, because the store keeps per-scope cursors
    // and in-flight state between requests.
    for (const bool nextPageFails : {true, false}) {
        SCOPED_TRACE(nextPageFails ? "the next page fails" : "the next page arrives");
        fetcher = std::make_shared<FakeFetcher>();
        store = std::make_shared<LeaderboardDataStore>(fetcher, std::vector<std::string>{});
        Answers next, first, busy;
        // The next page is asked with p0 already known, so an answer holding only p0 brings
        // nothing new.
        request(true, LeaderboardTimeScope::today, next, records(1));
        request(false, LeaderboardTimeScope::today, first);
        request(false, LeaderboardTimeScope::today, busy);
        // One call is out. The first page waits without a call of its own, and the third request
        // is answered busy because a first page is already waiting.
        ASSERT_EQ(fetcher->pendingGlobal(), 1u);
        ASSERT_EQ(busy.all.size(), 1u);
        EXPECT_TRUE(busy.all[0]->busy);
        EXPECT_TRUE(first.all.empty());

        if (nextPageFails) {
            fetcher->answerGlobal(std::nullopt);
        } else {
            // Nothing new but a new cursor: no follow-up, the waiting first page starts again.
            fetcher->answerGlobal(page(records(1), "n1"));
        }
        ASSERT_EQ(next.all.size(), 1u);
        // The next page's caller gets a failure only when its own call failed.
        EXPECT_EQ(next.all[0].ok(), !nextPageFails);
        ASSERT_EQ(fetcher->pendingGlobal(), 1u);
        // The waiting first page goes out with an empty cursor instead of following "n1".
        EXPECT_EQ(fetcher->global.back().cursor, "");
        fetcher->answerGlobal(std::nullopt);
        ASSERT_EQ(first.all.size(), 1u);
        // The first page's own failure reaches its caller.
        EXPECT_FALSE(first.all[0].ok());
        EXPECT_EQ(fetcher->pendingGlobal(), 0u);
    }
}

TEST_F(LeaderboardStoreTest, AFailedCallAnswersMissingDataAndKeepsTheCursor) {
    Answers first, failed, again;
    request(false, LeaderboardTimeScope::yearly, first);
    fetcher->answerGlobal(page(records(1), "y1"));
    request(true, LeaderboardTimeScope::yearly, failed);
    fetcher->answerGlobal(std::nullopt);
    ASSERT_EQ(failed.all.size(), 1u);
    ASSERT_FALSE(failed.all[0].ok());
    // Both the domain and the code are checked; the code is named misssingData as declared.
    EXPECT_EQ(failed.all[0].error().domain, social::LeaderboardError::domain);
    EXPECT_EQ(failed.all[0].error().code, social::LeaderboardError::misssingData);

    // No longer fetching: the same request is sent again, from the same cursor.
    request(true, LeaderboardTimeScope::yearly, again);
    // The failure cleared the in-flight mark, so this request is not answered busy.
    ASSERT_EQ(fetcher->pendingGlobal(), 1u);
    // The cursor from the last successful page, "y1", survives the failed call.
    EXPECT_EQ(fetcher->global.back().cursor, "y1");
}

TEST_F(LeaderboardStoreTest, FollowUpsWalkPagesOfNothingNewUntilNewRecordsOrTheEnd) {
    // known holds p0, p1 and p2; pages made only of these, or of hidden records, bring nothing
    // new.
    const auto known = records(3);
    struct Case {
        const char* name;
        std::vector<GlobalLeaderboardModel> pages;  // answered in order
        std::size_t calls;
        std::vector<std::string> answer;
    };
    // Case 1 asks again from "a" and answers p3,p4. Case 2 ignores the hidden record and finds p7.
    // Case 3 stops at the missing cursor. Case 4 stops when the cursor repeats, so it cannot loop.
    // Case 5 answers an empty page at once.
    const std::vector<Case> cases = {
        {"known page, then new ones", {page(known, "a"), page(records(2, 3), "b")}, 2, {"p3", "p4"}},
        {"hidden and known only, then new",
         {page({known[0], record("h", 5, "G:hidden")}, "a"), page(records(1, 7), "b")},
         2,
         {"p7"}},
        {"known page without a cursor ends", {page(known, std::nullopt)}, 1, {}},
        {"known page repeating its cursor ends", {page(known, "a"), page(known, "a")}, 2, {}},
        {"empty page is answered, not followed", {page({}, "a")}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fetcher = std::make_shared<FakeFetcher>();
        store = std::make_shared<LeaderboardDataStore>(fetcher, std::vector<std::string>{"G:hidden"});
        Answers answers;
        request(false, LeaderboardTimeScope::allTime, answers, known);
        // Every scripted page is answered in turn; a store that asks for fewer pages would trip
        // the ASSERT_LT in answerGlobal.
        for (const auto& p : c.pages) fetcher->answerGlobal(p);
        EXPECT_EQ(fetcher->global.size(), c.calls);
        if (c.calls > 1) {
            // A follow-up continues from the cursor of the page before it.
            EXPECT_EQ(fetcher->global[1].cursor, "a");
        }
        ASSERT_EQ(answers.all.size(), 1u);
        ASSERT_TRUE(answers.all[0].ok());
        // The caller gets only the new records, never the known ones that were passed in.
        EXPECT_EQ(names(answers.all[0]->records), c.answer);
        // Exactly one answer and no call left pending: the walk ends either on new records or at
        // the end.
        EXPECT_EQ(fetcher->pendingGlobal(), 0u);
    }
}

TEST_F(LeaderboardStoreTest, PastTheEndANextPageIsAnsweredEmptyUntilAFirstPage) {
    Answers first, past, restart, next;
    request(false, LeaderboardTimeScope::weekly, first);
    // The page ends without a cursor, which marks the weekly scope as past its end.
    fetcher->answerGlobal(page(records(3), std::nullopt));
    request(true, LeaderboardTimeScope::weekly, past, records(3));
    // Past the end, a next page makes no call and is answered at once with no records and without
    // the busy flag.
    EXPECT_EQ(fetcher->pendingGlobal(), 0u);
    ASSERT_EQ(past.all.size(), 1u);
    EXPECT_TRUE(past.all[0]->records.empty());
    EXPECT_FALSE(past.all[0]->busy);

    // A first page clears the mark; a cursor it brings is used again.
    request(false, LeaderboardTimeScope::weekly, restart);
    // The restart brings cursor "w", so the scope is no longer past its end and next pages follow
    // "w".
    fetcher->answerGlobal(page(records(3), "w"));
    request(true, LeaderboardTimeScope::weekly, next, records(3));
    ASSERT_EQ(fetcher->pendingGlobal(), 1u);
    EXPECT_EQ(fetcher->global.back().cursor, "w");
}

TEST(LeaderboardNewRecords, HiddenKnownDuplicatesAndOrder) {
    // "u-nobody" is a uid, so listing it here hides nothing: hiding goes by id only.
    const std::vector<std::string> hidden{"G:h", "u-nobody"};
    struct Case {
        const char* name;
        std::vector<LeaderboardUserRecord> page;
        std::vector<LeaderboardUserRecord> known;
        std::vector<std::string> expected;
    };
    // Case 1: Zed with 9 leads; alpha, beta and zed tie on 5 and order by the greater name, so
    // "zed" comes before "beta", which comes before "alpha". Case 3: b is known by identity even
    // though its total differs, and the second a shares id and uid with the first, so one a
    // remains.
    const std::vector<Case> cases = {
        {"most first, equal totals by the greater name",
         {record("alpha", 5), record("beta", 5), record("Zed", 9), record("zed", 5)},
         {},
         {"Zed", "zed", "beta", "alpha"}},
        {"hidden by id only; a missing id is never hidden",
         {record("h", 9, "G:h"), LeaderboardUserRecord{"no id", 3, std::nullopt, "u-nobody"}},
         {},
         {"no id"}},
        {"known records and duplicates within the page go",
         {record("a", 3), record("b", 2), record("a", 7, "G:a", "u-a")},
         {record("b", 1)},
         {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // newRecords is static and is called here without a store or fetcher.
        EXPECT_EQ(names(LeaderboardDataStore::newRecords(c.page, c.known, hidden)), c.expected);
    }
}

TEST_F(LeaderboardStoreTest, FriendsAnswerEveryCallAndFailWithMissingData) {
    std::vector<core::Result<FriendLeaderboardModel>> answers;
    auto collect = [&](const core::Result<FriendLeaderboardModel>& a) { answers.push_back(a); };
    // Friends requests are never answered busy: two calls make two fetches.
    store->fetchFriends(collect);
    store->fetchFriends(collect);
    dispatch::drain();
    ASSERT_EQ(fetcher->friends.size(), 2u);
    FriendLeaderboardModel model;
    model.today = records(2);
    fetcher->answerFriends(model);
    // The friends answer does not need the store.
    store.reset();
    fetcher->answerFriends(std::nullopt);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]->today.size(), 2u);
    ASSERT_FALSE(answers[1].ok());
    // A missing friends model is reported in the same error domain as a global failure.
    EXPECT_EQ(answers[1].error().domain, social::LeaderboardError::domain);
}

TEST_F(LeaderboardStoreTest, AReleasedStoreDropsItsPage) {
    Answers answers;
    request(false, LeaderboardTimeScope::today, answers);
    // Once the store is gone, the global answer is dropped and its caller never hears back.
    store.reset();
    fetcher->answerGlobal(page(records(2), "c"));
    EXPECT_TRUE(answers.all.empty());
}

// ---- The data source

// The kinds of a section's items, with the names of their records, e.g. "header(p0,p1,p2)".
std::vector<std::string> describe(const LeaderboardSnapshot& snapshot, LeaderboardSection section) {
    // Indexed by the numeric value of item.kind, so this list is read in the enum's order; only
    // header and row items list their record names.
    static const char* const kinds[] = {"filter", "header", "row", "empty", "inviteFriend", "loading", "error"};
    std::vector<std::string> out;
    for (const LeaderboardItem& item : snapshot.items(section)) {
        std::string text = kinds[static_cast<int>(item.kind)];
        if (item.kind == Kind::header || item.kind == Kind::row) {
            text += "(";
            for (std::size_t i = 0; i < item.records.size(); ++i) {
                text += (i ? "," : "") + item.records[i].displayName;
            }
            text += ")";
        }
        out.push_back(text);
    }
    return out;
}

using Texts = std::vector<std::string>;

class LeaderboardDataSourceTest : public ::testing::Test {
protected:
    // The snapshot callback records only the animated flag and errors are only counted; the
    // initial snapshot is applied first and its entry cleared, so tests see only later changes.
    // The store hides nothing.
    void make(LeaderboardSegment segment, LeaderboardTimeScope scope = LeaderboardTimeScope::today) {
        auto store = std::make_shared<LeaderboardDataStore>(fetcher, std::vector<std::string>{});
        source = std::make_shared<LeaderboardDataSource>(
            store, [this](const LeaderboardSnapshot&, bool animated) { applied.push_back(animated); }, segment, scope,
            [this](const core::Error&) { ++reported; });
        source->applySnapshot(LeaderboardDataSource::initialSnapshot(), false);
        applied.clear();
    }
    void reload() {
        // Every reload outcome is kept; the drain lets the request reach the fake fetcher.
        source->reload([this](const core::Result<social::LeaderboardReloadOutcome>& r) { outcomes.push_back(r); });
        dispatch::drain();
    }
    Texts header() const { return describe(source->snapshot(), LeaderboardSection::header); }
    Texts rows() const { return describe(source->snapshot(), LeaderboardSection::rows); }
    Texts filter() const { return describe(source->snapshot(), LeaderboardSection::filter); }
    // The loading state shows nine row placeholders.
    static Texts loadingRows() { return Texts(9, "loading"); }

    std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
    std::shared_ptr<LeaderboardDataSource> source;
    std::vector<bool> applied;
    std::vector<core::Result<social::LeaderboardReloadOutcome>> outcomes;
    int reported = 0;
};

TEST_F(LeaderboardDataSourceTest, BoardsOfEverySizeInBothSegments) {
    struct Case {
        int count;
        Texts header;
        Texts rows;
    };
    // Zero or one record shows the empty notice and the invite around the header, and the header
    // still holds a single record. Two or three fill only the header, and ten put three in the
    // header and seven in rows.
    const std::vector<Case> cases = {
        {0, {"empty", "header()", "inviteFriend"}, {}},
        {1, {"empty", "header(p0)", "inviteFriend"}, {}},
        {2, {"header(p0,p1)"}, {}},
        {3, {"header(p0,p1,p2)"}, {}},
        {10, {"header(p0,p1,p2)"}, {"row(p3)", "row(p4)", "row(p5)", "row(p6)", "row(p7)", "row(p8)", "row(p9)"}},
    };
    for (LeaderboardSegment segment : social::allLeaderboardSegments) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(social::rawValue(segment)) + " " + std::to_string(c.count));
            // A fresh fetcher before make, because make hands the member fetcher to the new store.
            fetcher = std::make_shared<FakeFetcher>();
            make(segment);
            reload();
            if (segment == LeaderboardSegment::friends) {
                FriendLeaderboardModel model;
                model.today = records(c.count);
                fetcher->answerFriends(model);
            } else {
                // No cursor, so no further page is asked for.
                fetcher->answerGlobal(page(records(c.count), std::nullopt));
            }
            EXPECT_EQ(filter(), Texts{"filter"});
            EXPECT_EQ(header(), c.header);
            EXPECT_EQ(rows(), c.rows);
            ASSERT_EQ(outcomes.size(), 1u);
            // hasRecords is true for any count above zero.
            EXPECT_EQ(outcomes[0]->hasRecords, c.count > 0);
            outcomes.clear();
        }
    }
}

TEST_F(LeaderboardDataSourceTest, LoadingErrorAndFailureWithData) {
    make(LeaderboardSegment::friends);
    reload();
    // Without data a reload shows one loading header and the nine placeholder rows.
    EXPECT_EQ(header(), Texts{"loading"});
    EXPECT_EQ(rows(), loadingRows());
    // The same placeholders every time.
    EXPECT_EQ(source->snapshot().items(LeaderboardSection::rows), LeaderboardItem::rowLoadingItems());

    fetcher->answerFriends(std::nullopt);
    // The error notice takes the header and leaves no rows; the outcome fails and the error
    // callback runs once.
    EXPECT_EQ(header(), Texts{"error"});
    EXPECT_EQ(rows(), Texts{});
    EXPECT_FALSE(outcomes.at(0).ok());
    EXPECT_EQ(reported, 1);

    // With data, a failure leaves the board as it is but is still passed on and reported.
    reload();
    // After a failure without data, a reload shows the placeholders again.
    EXPECT_EQ(header(), Texts{"loading"});
    FriendLeaderboardModel model;
    model.today = records(4);
    fetcher->answerFriends(model);
    reload();
    EXPECT_EQ(header(), Texts{"header(p0,p1,p2)"});  // no loading with data present
    fetcher->answerFriends(std::nullopt);
    EXPECT_EQ(header(), Texts{"header(p0,p1,p2)"});
    // Four records: three in the header and p3 alone in the rows, kept through the failure.
    EXPECT_EQ(rows(), Texts{"row(p3)"});
    EXPECT_EQ(reported, 2);
    EXPECT_FALSE(outcomes.back().ok());
}

TEST_F(LeaderboardDataSourceTest, ScopeAndSegmentChanges) {
    make(LeaderboardSegment::friends);
    reload();
    FriendLeaderboardModel model;
    model.today = records(2);
    model.weekly = records(5, 20);
    fetcher->answerFriends(model);
    applied.clear();

    // The same scope: nothing applied, nothing asked.
    source->setTimeScope(LeaderboardTimeScope::today);
    // Setting the scope already shown neither applies a snapshot nor asks the fetcher.
    dispatch::drain();
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(fetcher->friends.size(), 1u);

    // A scope with data goes blank (no placeholders) until the answer.
    source->setTimeScope(LeaderboardTimeScope::weekly);
    dispatch::drain();
    // The blank board is applied once, without animation, and a new friends request goes out.
    EXPECT_EQ(applied, std::vector<bool>{false});
    EXPECT_EQ(header(), Texts{});
    EXPECT_EQ(rows(), Texts{});
    EXPECT_EQ(fetcher->friends.size(), 2u);
    fetcher->answerFriends(model);
    // The weekly records p20 to p24 fill the header once the answer arrives.
    EXPECT_EQ(header(), Texts{"header(p20,p21,p22)"});

    // A reply for a scope no longer shown keeps the model only.
    source->reload({});
    dispatch::drain();
    source->setTimeScope(LeaderboardTimeScope::monthly);
    dispatch::drain();
    // The model has no monthly records yet, so the board shows loading rather than blank.
    EXPECT_EQ(header(), Texts{"loading"});  // no data of the month
    FriendLeaderboardModel later = model;
    later.monthly = {};
    later.weekly = records(1, 50);
    fetcher->answerFriends(later);  // the weekly reload's answer
    // The weekly reply updates the stored model even though the month is shown.
    EXPECT_EQ(source->friendModel()->weekly.size(), 1u);
    EXPECT_EQ(header(), Texts{"loading"});
    fetcher->answerFriends(later);  // the monthly one
    // Once the monthly reply arrives with no records, the board shows the empty state instead of
    // loading.
    EXPECT_EQ(header(), (Texts{"empty", "header()", "inviteFriend"}));

    // The global segment without data loads.
    source->setSegment(LeaderboardSegment::global);
    dispatch::drain();
    EXPECT_EQ(header(), Texts{"loading"});
    EXPECT_EQ(fetcher->global.size(), 1u);
    // The global request uses the scope already chosen, monthly.
    EXPECT_EQ(fetcher->global[0].scope, LeaderboardTimeScope::monthly);
    EXPECT_EQ(filter(), Texts{"filter"});
}

// With the server unreachable, whatever brings the global board's placeholders ends in the error notice, every
// time. As on the screen, every snapshot shown in the global segment asks for a next page before the request
// that showed it has gone out (so the first page waits behind it).
TEST_F(LeaderboardDataSourceTest, AFailedRequestEndsInTheErrorNoticeEvenBehindANextPage) {
    // segment starts in friends and switches to global; scope and refresh start in the global
    // segment.
    enum class Start { segment, scope, refresh };
    const struct {
        Start start;
        const char* name;
    } cases[] = {
        {Start::segment, "switching to the global segment"},
        {Start::scope, "switching the time scope"},
        {Start::refresh, "refreshing after the error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetcher = std::make_shared<FakeFetcher>();
        outcomes.clear();
        auto store = std::make_shared<LeaderboardDataStore>(fetcher, std::vector<std::string>{});
        source = std::make_shared<LeaderboardDataSource>(
            store,
            [this](const LeaderboardSnapshot& shown, bool) {
                // Mimics the screen: every non-empty snapshot applied in the global segment asks
                // for a next page from inside the apply callback.
                if (source->segment() == LeaderboardSegment::global && shown.numberOfItems() > 0)
                    source->loadNextPage();
            },
            c.start == Start::segment ? LeaderboardSegment::friends : LeaderboardSegment::global,
            LeaderboardTimeScope::today, [](const core::Error&) {});
        source->applySnapshot(LeaderboardDataSource::initialSnapshot(), false);
        // The server fails every call until none is left; a board that keeps asking never ends.
        const auto serverDown = [&] {
            // At most 20 failures are given, so a board that keeps asking ends the loop, and the
            // EXPECT below catches it.
            for (int i = 0; i < 20 && fetcher->pendingGlobal() > 0; ++i) fetcher->answerGlobal(std::nullopt);
            EXPECT_EQ(fetcher->pendingGlobal(), 0u);
        };
        switch (c.start) {
            case Start::segment:
                reload();
                // The friends board fails first, then the switch to global has to end in the error
                // notice as well.
                fetcher->answerFriends(std::nullopt);
                source->setSegment(LeaderboardSegment::global);
                dispatch::drain();
                serverDown();
                break;
            case Start::scope:
                reload();
                serverDown();
                source->setTimeScope(LeaderboardTimeScope::weekly);
                dispatch::drain();
                serverDown();
                break;
            case Start::refresh:
                reload();
                serverDown();
                for (int again = 0; again < 3; ++again) {
                    outcomes.clear();
                    reload();
                    serverDown();
                    EXPECT_EQ(header(), Texts{"error"}) << "refresh " << again;
                    ASSERT_EQ(outcomes.size(), 1u);
                    // Each refresh gets a failure of its own; a busy answer here would leave the
                    // notice shown without a new attempt.
                    EXPECT_FALSE(outcomes[0].ok()) << "the refresh itself fails rather than being busy";
                }
                break;
        }
        EXPECT_EQ(header(), Texts{"error"});
        EXPECT_EQ(rows(), Texts{});
    }
}

// A switch of segment or scope to one whose records were kept from before leaves the board blank while it waits
// (no placeholders). When that answer fails the board shows the error notice, not a blank board for good, and so
// does every refresh after it; once the server answers, a refresh shows the board again.
TEST_F(LeaderboardDataSourceTest, ABoardLeftBlankByASwitchShowsTheErrorWhenItsAnswerFails) {
    enum class Switch { toFriends, toGlobal, toScope };
    const struct {
        Switch to;
        const char* name;
    } cases[] = {
        {Switch::toFriends, "back to the friends segment"},
        {Switch::toGlobal, "back to the global segment"},
        {Switch::toScope, "to another scope of the friends board"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetcher = std::make_shared<FakeFetcher>();
        outcomes.clear();
        FriendLeaderboardModel model;
        model.today = records(2);
        model.weekly = records(2, 10);
        // kept is the segment whose records exist before the server goes away: global only in the
        // toGlobal case.
        const LeaderboardSegment kept =
            c.to == Switch::toGlobal ? LeaderboardSegment::global : LeaderboardSegment::friends;
        make(kept);
        reload();
        if (kept == LeaderboardSegment::friends) {
            fetcher->answerFriends(model);
            EXPECT_EQ(header(), Texts{"header(p0,p1)"});
        } else {
            fetcher->answerGlobal(page(records(2), std::nullopt));
            EXPECT_EQ(header(), Texts{"header(p0,p1)"});
        }
        // Fails every friends request and every global request still open, in order, until none is
        // left.
        const auto failAll = [&] {
            while (fetcher->answeredFriends < fetcher->friends.size()) fetcher->answerFriends(std::nullopt);
            while (fetcher->pendingGlobal() > 0) fetcher->answerGlobal(std::nullopt);
        };
        // The server goes away; the board is switched away and back, or to the kept scope.
        if (c.to == Switch::toScope) {
            source->setTimeScope(LeaderboardTimeScope::weekly);
            dispatch::drain();
        } else {
            const LeaderboardSegment other =
                kept == LeaderboardSegment::friends ? LeaderboardSegment::global : LeaderboardSegment::friends;
            source->setSegment(other);
            dispatch::drain();
            // The other segment has no data, so its failure shows the error notice.
            failAll();
            EXPECT_EQ(header(), Texts{"error"});
            source->setSegment(kept);
            dispatch::drain();
        }
        // The kept records make the board go blank rather than show placeholders.
        EXPECT_EQ(header(), Texts{}) << "blank while its answer is awaited";
        failAll();
        // The failed answer replaces the blank board with the error notice.
        EXPECT_EQ(header(), Texts{"error"});
        EXPECT_EQ(rows(), Texts{});
        EXPECT_EQ(filter(), Texts{"filter"});
        for (int again = 0; again < 2; ++again) {
            outcomes.clear();
            reload();
            failAll();
            EXPECT_EQ(header(), Texts{"error"}) << "refresh " << again;
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_FALSE(outcomes[0].ok());
        }
        // The server is back: a refresh shows the kept segment and scope again.
        reload();
        if (kept == LeaderboardSegment::friends) {
            fetcher->answerFriends(model);
        } else {
            fetcher->answerGlobal(page(records(2), std::nullopt));
        }
        // For the scope switch the board stays on weekly, showing p10 and p11; the other cases
        // return to today's p0 and p1.
        EXPECT_EQ(header(), c.to == Switch::toScope ? Texts{"header(p10,p11)"} : Texts{"header(p0,p1)"});
    }
}

TEST_F(LeaderboardDataSourceTest, GlobalPagesAppendAndARefreshStartsAgain) {
    make(LeaderboardSegment::global, LeaderboardTimeScope::allTime);
    reload();
    // A full page of 25, p0 to p24, with cursor "c25" for the next page.
    fetcher->answerGlobal(page(records(25), "c25"));
    source->loadNextPage();
    dispatch::drain();
    EXPECT_EQ(fetcher->global.back().cursor, "c25");
    // The second page repeats a record of the first, with other values: it stays once, as first seen.
    auto second = records(3, 25);
    // p0 again with a total of 1: the kept copy still has 1000, so the scope ends with 25 + 3 = 28
    // records.
    second.push_back(record("p0", 1, "G:p0", "u-p0"));
    fetcher->answerGlobal(page(second, "c50"));
    const auto& all = source->globalRecords(LeaderboardTimeScope::allTime);
    ASSERT_EQ(all.size(), 28u);
    EXPECT_EQ(all[0].pushUps, 1000);
    // 28 records minus the 3 in the header leave 25 rows, the last being p27.
    EXPECT_EQ(rows().size(), 25u);
    EXPECT_EQ(rows().back(), "row(p27)");

    // A refresh while a next page runs waits for it (it is not answered busy), then asks for the first page
    // with nothing known; its records replace the scope's.
    source->loadNextPage();
    reload();
    // The refresh's outcome is not recorded yet; only the next page is out.
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(fetcher->pendingGlobal(), 1u);
    // The next page brings nothing and ends the data; the board keeps its 25 rows.
    fetcher->answerGlobal(page({}, std::nullopt));
    EXPECT_EQ(rows().size(), 25u);
    ASSERT_EQ(fetcher->pendingGlobal(), 1u);
    // Then the waiting refresh goes out as a first page with an empty cursor.
    EXPECT_EQ(fetcher->global.back().cursor, "");
    auto fresh = records(3);
    fresh[1].pushUps = 5000;  // a changed total
    fresh.insert(fresh.begin(), record("newcomer", 9000));
    // Sorted, the page reads newcomer 9000, p1 5000, p0 1000, p2 998; the old 28 records are
    // replaced by these 4.
    fetcher->answerGlobal(page(fresh, "c4"));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(outcomes[1]->busy);
    EXPECT_EQ(header(), Texts{"header(newcomer,p1,p0)"});
    EXPECT_EQ(source->globalRecords(LeaderboardTimeScope::allTime)[1].pushUps, 5000);
    EXPECT_EQ(rows(), Texts{"row(p2)"});

    // A refresh while a refresh runs is answered busy and changes nothing.
    reload();
    // The second reload comes while the first runs: it is answered busy and leaves the rows alone.
    reload();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[2]->busy);
    EXPECT_EQ(rows(), Texts{"row(p2)"});
    fetcher->answerGlobal(page(fresh, "c4"));
    // Answering the running refresh adds the fourth outcome.
    EXPECT_EQ(outcomes.size(), 4u);
}

TEST_F(LeaderboardDataSourceTest, DuplicateIdentitiesBecomeOneItem) {
    make(LeaderboardSegment::friends);
    reload();
    FriendLeaderboardModel model;
    // "a again" shares id and uid with "a", and x and y have neither, so each pair counts as one
    // identity.
    model.today = {record("a", 9),
                   record("b", 8),
                   record("a again", 7, "G:a", "u-a"),
                   record("c", 6),
                   record("d", 5),
                   LeaderboardUserRecord{"x", 4, std::nullopt, std::nullopt},
                   LeaderboardUserRecord{"y", 3, std::nullopt, std::nullopt}};
    fetcher->answerFriends(model);
    // The first of each identity stays: a with 9, and x rather than y.
    EXPECT_EQ(header(), Texts{"header(a,b,c)"});
    EXPECT_EQ(rows(), (Texts{"row(d)", "row(x)"}));
    // Rebuilt again and again, the filter stays one item.
    reload();
    // A failed reload and a rebuild from the same model follow, to check that the filter is not
    // added twice.
    fetcher->answerFriends(std::nullopt);
    reload();
    fetcher->answerFriends(model);
    EXPECT_EQ(filter(), Texts{"filter"});
}

TEST(LeaderboardItems, IdentityFollowsKindAndPayload) {
    const auto a = record("a", 1);
    // Same id and uid as a, but a different name and total.
    auto renamed = a;
    renamed.displayName = "A";
    renamed.pushUps = 99;
    struct Case {
        LeaderboardItem left, right;
        bool equal;
    };
    // Rows and placeholders compare by identity, not by name or total. Headers compare by their
    // whole record lists, and each loading placeholder differs from the next.
    const std::vector<Case> cases = {
        {LeaderboardItem::row(a), LeaderboardItem::row(renamed), true},
        {LeaderboardItem::row(a), LeaderboardItem::row(record("b", 1)), false},
        {LeaderboardItem::row(a), LeaderboardItem::header({a}), false},
        {LeaderboardItem::header({a}), LeaderboardItem::header({a, record("b", 1)}), false},
        {LeaderboardItem::empty(), LeaderboardItem::empty(), true},
        {LeaderboardItem::empty(), LeaderboardItem::inviteFriend(), false},
        {LeaderboardItem::rowLoadingItems()[0], LeaderboardItem::rowLoadingItems()[1], false},
        // ids and uids that would run together in a plain concatenation
        {LeaderboardItem::row({"", 0, "ab", "c"}), LeaderboardItem::row({"", 0, "a", "bc"}), false},
        {LeaderboardItem::row({"", 0, std::nullopt, "x"}), LeaderboardItem::row({"", 0, "", "x"}), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.left.identity() == c.right.identity(), c.equal);
        // Equal items must also hash alike.
        if (c.equal) {
            EXPECT_EQ(social::LeaderboardItemHash{}(c.left), social::LeaderboardItemHash{}(c.right));
        }
    }
    // Raw value 1 is the header section; 3 names no section and gives std::nullopt.
    EXPECT_EQ(social::leaderboardSectionFromRawValue(1), LeaderboardSection::header);
    EXPECT_EQ(social::leaderboardSectionFromRawValue(3), std::nullopt);
}

}  // namespace
