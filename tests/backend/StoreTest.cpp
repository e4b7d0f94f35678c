// The backend's store in the test's own process, once over SQLite and once over a PostgreSQL cluster the test
// starts: limits under many writers at once, boards as totals go stale, schema migrations, the pool's bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BackendHarness.h"
#include "Crypto.h"
#include "Database.h"
#include "HeavyLane.h"
#include "Service.h"
#include "Store.h"
#include "WriteLine.h"

namespace backend {
namespace {

using harness::PostgresCluster;
using harness::TemporaryDirectory;

// Tuesday 2024-03-05 22:30 UTC.
constexpr std::int64_t storeNow = 1709677800000;
constexpr std::int64_t storeDay = 24LL * 3600 * 1000;

PostgresCluster& storeCluster() {
    static PostgresCluster shared;
    return shared;
}

std::atomic<int> storeDatabases{0};

// A store over a database of its own.
class StoreFixture : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (postgres()) {
            conninfo_ = storeCluster().createDatabase("store" + std::to_string(++storeDatabases));
            factory_ = [conninfo = conninfo_] { return openPostgres(conninfo); };
        } else {
            const std::string path = (folder_.path() / "backend.sqlite").string();
            factory_ = [path] { return openSqlite(path); };
        }
    }

    bool postgres() const { return GetParam() == "postgres"; }

    // With every connection made up front, so that writers started together also run together.
    Store& store(std::size_t connections = 16) {
        if (!store_) {
            pool_ = std::make_unique<ConnectionPool>(factory_, connections);
            store_ = std::make_unique<Store>(*pool_);
            store_->migrate();
            std::vector<ConnectionPool::Lease> all;
            for (std::size_t i = 0; i < connections; ++i) all.push_back(pool_->acquire());
        }
        return *store_;
    }

    // SQL of the test's own, on a connection of its own.
    std::vector<Row> sql(const std::string& statement, const std::vector<Value>& parameters = {}) {
        if (!connection_) connection_ = factory_();
        return connection_->query(statement, parameters);
    }

    // `count` players u<first>..u<first+count-1>, with nothing reported.
    void addPlayers(int first, int count) {
        sql("WITH RECURSIVE n(i) AS (SELECT CAST(? AS INTEGER) UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
            " INSERT INTO users (uid, player_id, team_player_id, display_name, secret_hash, created_ms)"
            " SELECT 'u' || i, 'G:' || i, '', 'Player ' || i, 'x', 0 FROM n",
            {std::int64_t{first}, std::int64_t{first + count - 1}});
    }

    std::int64_t count(const std::string& statement, const std::vector<Value>& parameters) {
        return integer(sql(statement, parameters).at(0).at(0));
    }

    TemporaryDirectory folder_{"plimset-store-test"};
    std::string conninfo_;
    ConnectionPool::Factory factory_;
    std::unique_ptr<ConnectionPool> pool_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Connection> connection_;
};

// Runs `work(i)` for i in [0, n) on n threads started together.
template <typename Work>
void together(int n, Work work) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < n) std::this_thread::yield();
            work(i);
        });
    }
    for (auto& thread : threads) thread.join();
}

TEST_P(StoreFixture, ConcurrentAcceptancesStopExactlyAtTheFriendLimit) {
    Store& s = store();
    // u1 is the inviter with 990 friends (u2..u991); u1001..u1060 accept its invitation at once.
    addPlayers(1, 1060);
    sql("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 991)"
        " INSERT INTO friendships (uid, friend_uid, created_ms) SELECT 'u1', 'u' || i, 0 FROM n"
        " UNION ALL SELECT 'u' || i, 'u1', 0 FROM n");
    const std::string token = s.createInvite("u1", storeNow, storeDay);
    std::atomic<int> accepted{0}, refused{0}, failed{0};
    together(60, [&](int i) {
        try {
            const auto error = s.acceptInvite("u" + std::to_string(1001 + i), {"u1", token}, storeNow);
            if (!error) {
                ++accepted;
            } else if (error->code == Code::invalidArgument) {
                ++refused;
            }
        } catch (const std::exception&) {
            ++failed;
        }
    });
    EXPECT_EQ(accepted.load(), 10);
    EXPECT_EQ(refused.load(), 50);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(count("SELECT count(*) FROM friendships WHERE uid = ?", {std::string("u1")}), limits::maxFriends);
    EXPECT_EQ(count("SELECT count(*) FROM friendships WHERE friend_uid = ?", {std::string("u1")}), limits::maxFriends);
}

// The account holds 99,990 workouts from the release before the kept count; eight writers of 10 new instants each
// and one that stores again 5 instants it has (each twice in its batch) save at once. Small batches, so that the
// writers' turns at SQLite's write lock stay far within its busy time-out on a slow machine.
TEST_P(StoreFixture, ConcurrentBackupsStopExactlyAtTheWorkoutLimit) {
    {
        ConnectionPool last(factory_, 1);
        Store(last).migrate(2);
    }
    addPlayers(1, 1);
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99990)"
        " INSERT INTO workouts (uid, at_ms, push_ups) SELECT 'u1', i * 1000, 1 FROM n");
    Store& s = store();
    std::atomic<int> saved{0}, refused{0}, failed{0};
    bool storedAgain = false;
    together(9, [&](int i) {
        std::vector<WorkoutItem> items;
        if (i == 8) {
            for (int k = 1; k <= 5; ++k) items.push_back({"", k * 1000LL, 7});
            for (int k = 1; k <= 5; ++k) items.push_back({"", k * 1000LL, 8});
        } else {
            // Any one of these fills the account.
            for (int k = 0; k < 10; ++k) items.push_back({"", 1'000'000'000LL + i * 1'000'000LL + k, 5});
        }
        try {
            if (const auto error = s.saveWorkouts("u1", items)) {
                if (error->code == Code::invalidArgument) ++refused;
            } else if (i == 8) {
                storedAgain = true;
            } else {
                ++saved;
            }
        } catch (const std::exception&) {
            ++failed;
        }
    });
    EXPECT_TRUE(storedAgain);
    EXPECT_EQ(saved.load(), 1);
    EXPECT_EQ(refused.load(), 7);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(count("SELECT count(*) FROM workouts WHERE uid = ?", {std::string("u1")}),
              limits::maxStoredWorkoutsPerUser);
    EXPECT_EQ(count("SELECT workout_count FROM users WHERE uid = ?", {std::string("u1")}),
              limits::maxStoredWorkoutsPerUser);
    EXPECT_EQ(count("SELECT count(*) FROM workouts WHERE uid = ? AND push_ups = 8", {std::string("u1")}), 5);
    // Full: stored instants still take new push-ups, a new one is refused.
    EXPECT_FALSE(s.saveWorkouts("u1", {{"", 1000, 9}}));
    const auto past = s.saveWorkouts("u1", {{"", 1000, 9}, {"", 1, 1}});
    ASSERT_TRUE(past);
    EXPECT_EQ(past->code, Code::invalidArgument);
    EXPECT_EQ(count("SELECT push_ups FROM workouts WHERE uid = ? AND at_ms = 1000", {std::string("u1")}), 9);
    EXPECT_EQ(count("SELECT workout_count FROM users WHERE uid = ?", {std::string("u1")}),
              limits::maxStoredWorkoutsPerUser);
}

// Totals reported at `now` in UTC by players u<first>.. (all five the same `total`).
void reportAll(Store& s, int first, int count, std::int64_t total, std::int64_t now) {
    for (int i = first; i < first + count; ++i) {
        AuthSignInArguments arguments;
        arguments.displayName = "Player " + std::to_string(i);
        arguments.totals = {total, total, total, total, total};
        s.reportTotals("u" + std::to_string(i), arguments, periodEnds(now, "UTC", 2), "UTC", now);
    }
}

// Every entry of a board, page by page through the cursor the reply would carry.
std::vector<BoardEntry> wholeBoard(Store& s, Scope scope, std::int64_t now, int pageSize = 7) {
    std::vector<BoardEntry> all;
    std::optional<Cursor> after;
    for (;;) {
        auto page = s.globalPage(scope, after, pageSize + 1, now);
        const bool more = page.size() > static_cast<std::size_t>(pageSize);
        if (more) page.resize(static_cast<std::size_t>(pageSize));
        all.insert(all.end(), page.begin(), page.end());
        if (!more) return all;
        after = Cursor{page.back().pushUps, page.back().uid};
    }
}

TEST_P(StoreFixture, PeriodBoardsRankOnlyCurrentTotalsAndSweepThePassedOnes) {
    Store& s = store();
    addPlayers(1, 330);
    // 300 players report on Tuesday; the next day 30 of them (u301..u330) report again, 1 to 30 push-ups.
    reportAll(s, 1, 300, 50, storeNow);
    const std::int64_t wednesday = storeNow + storeDay;
    for (int i = 301; i <= 330; ++i) reportAll(s, i, 1, i - 300, wednesday);
    s.sweepPassedPeriods(wednesday, true);
    const auto today = wholeBoard(s, Scope::today, wednesday);
    ASSERT_EQ(today.size(), 30u);
    for (std::size_t i = 0; i < today.size(); ++i) {
        EXPECT_EQ(today[i].uid, "u" + std::to_string(330 - i));
        EXPECT_EQ(today[i].pushUps, static_cast<std::int64_t>(30 - i));
        EXPECT_EQ(today[i].playerId, "G:" + std::to_string(330 - i));
    }
    EXPECT_EQ(count("SELECT count(*) FROM boards WHERE scope = 4", {}), 30);
    // The week goes on: Tuesday's totals still count, equal totals by uid descending.
    const auto week = wholeBoard(s, Scope::weekly, wednesday, 25);
    ASSERT_EQ(week.size(), 330u);
    EXPECT_EQ(week.front().uid, "u99");
    EXPECT_EQ(week[1].uid, "u98");
    // Without a sweep a passed day is still never ranked.
    EXPECT_TRUE(s.globalPage(Scope::today, std::nullopt, 10, wednesday + storeDay).empty());
    // A total reported as 0 leaves its board at once.
    reportAll(s, 330, 1, 0, wednesday);
    EXPECT_EQ(wholeBoard(s, Scope::allTime, wednesday).size(), 329u);
}

TEST_P(StoreFixture, ASignInEndsTheOldestSessionsBeyondTheFewKept) {
    Store& s = store();
    SignInArguments arguments{"G:1", "", "Anna", std::nullopt};
    std::vector<std::string> tokens;
    for (int i = 0; i < 8; ++i) {
        const auto outcome = s.signIn(arguments, storeNow + i, storeDay);
        ASSERT_FALSE(failure(outcome));
        const auto& signedIn = std::get<SignInOutcome>(outcome);
        if (signedIn.secret) arguments.secret = signedIn.secret;
        tokens.push_back(signedIn.token);
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const bool live = i + limits::maxSessionsPerUser >= tokens.size();
        EXPECT_EQ(s.authenticate(tokens[i], storeNow + 10).has_value(), live) << i;
    }
    EXPECT_EQ(count("SELECT count(*) FROM sessions", {}), limits::maxSessionsPerUser);
}

TEST_P(StoreFixture, MigratesAFirstReleaseDatabaseKeepingItsDataAndRankingItsTotals) {
    // The schema of the first release, as its server made it.
    {
        ConnectionPool first(factory_, 1);
        Store(first).migrate(1);
    }
    ASSERT_EQ(count("SELECT version FROM schema_version", {}), 1);
    // a: all five totals current; b: its day has passed; c: every period has passed; d: nothing reported.
    const PeriodEnds ends = periodEnds(storeNow, "UTC", 2);
    const std::int64_t past = storeNow - 1;
    sql("INSERT INTO users (uid, player_id, team_player_id, display_name, secret_hash, created_ms, lifetime, yearly,"
        " monthly, weekly, daily, year_end, month_end, week_end, day_end) VALUES"
        " ('a', 'G:a', 'T:a', 'Anna', 'h', 0, 900, 400, 300, 200, 100, ?, ?, ?, ?),"
        " ('b', 'G:b', '', 'Ben', 'h', 0, 800, 350, 250, 150, 120, ?, ?, ?, ?),"
        " ('c', 'G:c', '', 'Cleo', 'h', 0, 950, 500, 400, 300, 200, ?, ?, ?, ?),"
        " ('d', 'G:d', '', 'Dan', 'h', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
        {ends.year, ends.month, ends.week, ends.day, ends.year, ends.month, ends.week, past, past, past, past, past});
    sql("INSERT INTO sessions (token_hash, uid, expires_ms) VALUES (?, 'a', ?)",
        {sha256Hex("old-session"), storeNow + storeDay});
    sql("INSERT INTO workouts (uid, at_ms, push_ups) VALUES ('a', 1000, 12), ('a', 2000, 13)");
    sql("INSERT INTO friendships (uid, friend_uid, created_ms) VALUES ('a', 'b', 0), ('b', 'a', 0)");

    Store& s = store();
    EXPECT_EQ(count("SELECT version FROM schema_version", {}), Store::schemaVersion());
    EXPECT_EQ(count("SELECT count(*) FROM schema_version", {}), 1);
    const auto caller = s.authenticate("old-session", storeNow);
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->playerId, "G:a");
    EXPECT_EQ(s.workoutPage("a", std::nullopt, 10).size(), 2u);
    EXPECT_EQ(s.friendsBoard("a", storeNow).size(), 2u);

    const auto uids = [&](Scope scope) {
        std::vector<std::string> out;
        for (const auto& entry : wholeBoard(s, scope, storeNow))
            out.push_back(entry.uid + "=" + std::to_string(entry.pushUps));
        return out;
    };
    using Uids = std::vector<std::string>;
    EXPECT_EQ(uids(Scope::allTime), (Uids{"c=950", "a=900", "b=800"}));
    EXPECT_EQ(uids(Scope::yearly), (Uids{"a=400", "b=350"}));
    EXPECT_EQ(uids(Scope::monthly), (Uids{"a=300", "b=250"}));
    EXPECT_EQ(uids(Scope::weekly), (Uids{"a=200", "b=150"}));
    EXPECT_EQ(uids(Scope::today), (Uids{"a=100"}));

    // A second server starting on the migrated database finds nothing to do.
    ConnectionPool again(factory_, 1);
    Store(again).migrate();
    EXPECT_EQ(count("SELECT count(*) FROM boards", {}), 10);
}

TEST_P(StoreFixture, RefusesADatabaseOfANewerServer) {
    store();
    sql("UPDATE schema_version SET version = 99");
    ConnectionPool again(factory_, 1);
    EXPECT_THROW(Store(again).migrate(), DatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreFixture, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace backend

namespace backend {
namespace {

TEST(BackendPool, AnExhaustedPoolAnswersUnavailableAfterItsWait) {
    TemporaryDirectory folder("plimset-pool-test");
    const std::string path = (folder.path() / "backend.sqlite").string();
    ConnectionPool pool([path] { return openSqlite(path); }, 1, std::chrono::milliseconds(50));
    Store store(pool);
    store.migrate();
    const auto held = pool.acquire();
    EXPECT_THROW(pool.acquire(), Unavailable);

    class FixedClock final : public Clock {
    public:
        std::int64_t now() const override { return storeNow; }
    } clock;
    Service service(store, clock);
    ServiceRequest request;
    request.name = "signIn";
    request.body = R"({"data": {"playerId": "G:1", "teamPlayerId": "", "displayName": "A"}})";
    const auto reply = service.handle(request);
    EXPECT_EQ(reply.status, 503);
    EXPECT_NE(reply.body.find("\"UNAVAILABLE\""), std::string::npos) << reply.body;
}

// SQLite's write lock is taken in the order the process's writers asked for it: a writer that asks while another
// loops short write transactions on the same file (each taking the lock again as soon as it let it go) waits for
// at most the transaction under way and one the loop had already asked for, not for as many as come while it
// sleeps in SQLite's own wait. Judged by the loop's count, for a few writers in turn.
TEST(BackendSqliteFiles, WritersTakeTheWriteLockInTheOrderTheyAsked) {
    TemporaryDirectory folder("plimset-store-test");
    const std::string path = (folder.path() / "backend.sqlite").string();
    auto looping = openSqlite(path);
    looping->query("CREATE TABLE counted (n INTEGER NOT NULL)");
    looping->query("INSERT INTO counted (n) VALUES (0)");
    std::atomic<bool> done{false};
    std::atomic<long> committed{0};
    std::thread loop([&] {
        // Bounded: a guard against a writer that never gets its turn, not a measure of anything.
        for (long i = 0; i < 2'000'000 && !done; ++i) {
            Transaction transaction(*looping, true);
            looping->query("UPDATE counted SET n = n + 1");
            transaction.commit();
            ++committed;
        }
    });
    auto writer = openSqlite(path);
    std::vector<long> overtaken;
    for (int turn = 0; turn < 5; ++turn) {
        // The loop is under way before each writer asks.
        const long seen = committed;
        while (committed < seen + 2) {
        }
        const long before = committed;
        Transaction transaction(*writer, true);
        overtaken.push_back(committed - before);
        writer->query("UPDATE counted SET n = n + 1000000");
        transaction.commit();
    }
    done = true;
    loop.join();
    std::string each;
    for (const long count : overtaken) each += " " + std::to_string(count);
    // The median: a writer's thread the machine sets aside between its count and its asking lets the loop go on.
    std::sort(overtaken.begin(), overtaken.end());
    EXPECT_LE(overtaken[overtaken.size() / 2], 2) << "transactions of the loop that went first:" << each;
}

// The heavy lane's saves give way to the other calls' at SQLite's write lock: a save on a lane thread holds the
// lock while another lane thread's save waits for it; a save on another thread (a worker's, a light call) asks
// after it and goes first once the holder commits.
TEST(BackendSqliteFiles, ALightWriteTakesTheLockBeforeTheHeavyLanesWritesWaitingForIt) {
    TemporaryDirectory folder("plimset-store-test");
    const std::string path = (folder.path() / "backend.sqlite").string();
    auto setUp = openSqlite(path);
    setUp->query("CREATE TABLE saved (what TEXT NOT NULL)");
    const auto line = WriteLine::ofFile(path);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto awaitWaiting = [&](std::size_t count) {
        while (line->waiting() < count && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
        return line->waiting() == count;
    };
    const auto save = [](Connection& connection, const std::string& what) {
        Transaction transaction(connection, true);
        connection.query("INSERT INTO saved (what) VALUES (?)", {what});
        transaction.commit();
    };
    auto holding = openSqlite(path);
    auto heavy = openSqlite(path);
    auto light = openSqlite(path);
    std::promise<void> held, letGo;
    {
        HeavyLane lane(2, 4);
        ASSERT_TRUE(lane.admit({"holder", "127.0.0.2"}, [&](HeavyLane::Place) {
            Transaction transaction(*holding, true);
            held.set_value();
            letGo.get_future().wait();
            holding->query("INSERT INTO saved (what) VALUES ('holder')");
            transaction.commit();
        }));
        ASSERT_EQ(held.get_future().wait_until(guard), std::future_status::ready);
        ASSERT_TRUE(lane.admit({"heavy", "127.0.0.3"}, [&](HeavyLane::Place) { save(*heavy, "heavy"); }));
        ASSERT_TRUE(awaitWaiting(1));
        std::thread worker([&] { save(*light, "light"); });
        EXPECT_TRUE(awaitWaiting(2));
        letGo.set_value();
        worker.join();
        ASSERT_TRUE(lane.awaitQuiet(std::chrono::seconds(60)));
    }
    std::vector<std::string> order;
    for (const auto& row : setUp->query("SELECT what FROM saved ORDER BY rowid")) order.push_back(text(row.at(0)));
    EXPECT_EQ(order, (std::vector<std::string>{"holder", "light", "heavy"}));
}

TEST(BackendSqliteFiles, TheDatabaseAndItsSideFilesAreTheOwnersOnly) {
    TemporaryDirectory folder("plimset-mode-test");
    const std::string path = (folder.path() / "backend.sqlite").string();
    const mode_t before = ::umask(0);
    {
        ConnectionPool pool([path] { return openSqlite(path); }, 2);
        Store store(pool);
        store.migrate();
        for (const char* file : {"", "-wal", "-shm"}) {
            struct stat status {};
            ASSERT_EQ(::stat((path + file).c_str(), &status), 0) << file;
            EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
        }
    }
    ::umask(before);
}

}  // namespace
}  // namespace backend
