#pragma once

// Everything the server keeps: players and their credentials, sessions, totals, backed-up workouts,
// invitations and friendships. One implementation over the `Connection` interface serves both engines; each
// operation takes a pooled connection, and operations that change more than one row run in a transaction.
// Nothing lives in the process's memory, so any number of server processes can share one database.

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "Protocol.h"

namespace backend {

struct Caller {
    std::string uid;
    std::string playerId;
    std::string teamPlayerId;
};

struct SignInOutcome {
    std::string uid;
    std::string token;
    std::int64_t expires = 0;
    std::optional<std::string> secret;  // only when this sign-in registered the player
};

struct BoardEntry {
    std::string uid;
    std::string playerId;
    std::string displayName;
    std::int64_t pushUps = 0;
};

struct FriendEntry {
    std::string uid;
    std::string playerId;
    std::string displayName;
    Totals totals;  // each period's total, 0 once its period has passed
};

struct StoredWorkout {
    std::int64_t at = 0;
    std::int64_t pushUps = 0;
};

class Store {
public:
    explicit Store(ConnectionPool& pool);

    // Creates the tables or brings an older schema up to date, to version `upTo` (tests make databases of older
    // versions with it) or the latest; safe to run by several processes at once.
    void migrate(std::optional<std::int64_t> upTo = std::nullopt);
    // `migrate`, or, when the database's disk has no room to open it or to migrate, what every call and /healthz
    // try first until it succeeds; throws `StorageFull` then (so the server starts and answers 503), anything else
    // as `migrate` does.
    void migrateOrWaitForRoom();
    // The version `migrate` brings a database to.
    static std::int64_t schemaVersion();

    Decoded<SignInOutcome> signIn(const SignInArguments& arguments, std::int64_t now, std::int64_t sessionLifetime);
    std::optional<Caller> authenticate(const std::string& token, std::int64_t now);

    void reportTotals(const std::string& uid, const AuthSignInArguments& arguments, const PeriodEnds& ends,
                      const std::string& zone, std::int64_t now);

    // Upserts per instant; refuses (and keeps nothing of the call) when the user would hold too many.
    std::optional<CallError> saveWorkouts(const std::string& uid, const std::vector<WorkoutItem>& items);
    // Up to `limit` of the user's workouts after the instant `after` (from the first when none), in date order:
    // one page of a download, on a connection held only for this read.
    std::vector<StoredWorkout> workoutPage(const std::string& uid, std::optional<std::int64_t> after,
                                           std::size_t limit);

    // Up to `limit` entries of the board after `after`, best first, ties by uid descending; only users whose
    // total for the scope is positive and still current. Sweeps passed periods first, once a minute at most.
    std::vector<BoardEntry> globalPage(Scope scope, const std::optional<Cursor>& after, int limit, std::int64_t now);
    // The SQL and parameters globalPage runs, for comparison with the raw query.
    static std::string globalPageSql(bool withCursor);
    static std::vector<Value> globalPageParameters(Scope scope, const std::optional<Cursor>& after, int limit,
                                                   std::int64_t now);
    // The number of a scope's board in the `boards` table.
    static std::int64_t boardNumber(Scope scope);
    // Removes the board rows whose period has ended by `now`: at once when `always`, else when a minute has
    // passed since the last sweep of this store.
    void sweepPassedPeriods(std::int64_t now, bool always = false);

    // The caller first, then their friends.
    std::vector<FriendEntry> friendsBoard(const std::string& uid, std::int64_t now);

    std::string createInvite(const std::string& uid, std::int64_t now, std::int64_t lifetime);
    // The inviter's display name.
    Decoded<std::string> inviterInfo(const std::string& caller, const InviteArguments& arguments, std::int64_t now);
    std::optional<CallError> acceptInvite(const std::string& caller, const InviteArguments& arguments,
                                          std::int64_t now);
    void removeFriend(const std::string& caller, const std::string& friendUid);

    // What /healthz reports, asked on a connection of its own (never one of the pool's, so that a full pool does not
    // delay it): true while the database answers a trivial query and takes a small write, and no write a call made
    // has been refused for want of space since the last write at least as large went through. The write is tried at
    // the first check, at every check while it fails, and else at most once each `storageProbeInterval` of the
    // server's clock (`now`): SQLite reserves a few KiB beside its database file and gives them back; PostgreSQL
    // rewrites the one row of `schema_version` as it is. So a store with no room, or one that takes no writes (a
    // read-only standby), is reported before a call's write is refused. A call's write may find no room where the
    // check's small one still does (a large save on a disk with a few KiB left): while that refusal stands, the
    // check's write is as large as the refused one (ConnectionPool::refusedBytes; PostgreSQL's rows are rolled back).
    // A refusal is cleared by a call's write at least as large that commits, by the check's own write once
    // `storageProbeInterval` has passed since /healthz first reported it, so that a server no load balancer sends
    // calls to comes back once there is room, or at once by the check's write that goes through where the one before
    // found no room (a start on a full disk, then room).
    bool checkHealth(std::int64_t now);
    static constexpr std::int64_t storageProbeInterval = 5'000;

private:
    // Every operation: a migration put off for want of room first.
    template <class Work>
    decltype(auto) run(Work&& work) {
        if (migrationDue_) migrateDue();
        return pool_.run(std::forward<Work>(work));
    }
    void migrateDue();
    static constexpr std::int64_t sweepInterval = 60'000;
    static constexpr std::int64_t sweepBatch = 5'000;
    // Rows swept at once beyond which their space is reclaimed at once rather than when the engine gets to it.
    static constexpr std::size_t reclaimAfter = 1'000;
    ConnectionPool& pool_;
    std::atomic<bool> migrationDue_{false};
    std::mutex migrationMutex_;
    std::atomic<std::int64_t> lastSweep_{INT64_MIN / 2};
    std::mutex healthMutex_;  // one check at a time; guards what follows
    std::uint64_t storageFailuresSeen_ = 0;
    std::int64_t storageFailureSeenAt_ = 0;  // when /healthz first reported the latest refusal
    std::unique_ptr<Connection> healthConnection_;
    std::optional<std::int64_t> probedAt_;  // the latest small write's time
    bool writable_ = false;                 // what it found
};

}  // namespace backend
