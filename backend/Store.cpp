#include "Store.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

#include "Crypto.h"

namespace backend {
namespace {

// Identifies the migration lock among the advisory locks of a shared PostgreSQL database.
constexpr std::int64_t migrationLockKey = 0x706c696d736574;
// The end of the all-time board's "period": never.
constexpr std::int64_t never = INT64_MAX;

// The schema's history, oldest first: step N brings a database of version N - 1 to version N. A database keeps
// its version in `schema_version`; `migrate` runs the steps it lacks, in order, in one transaction. Steps are
// never edited once released: a change is a new step. `{key}` is the type of identifier columns, compared byte
// by byte on both engines so that the tie order of the boards is the same whichever engine serves it.
const std::vector<std::vector<const char*>>& migrations() {
    static const std::vector<std::vector<const char*>> steps{
        // 1: players, sessions, backups, invitations, friendships; the totals ranked straight from `users`.
        {
            "CREATE TABLE users ("
            " uid {key} PRIMARY KEY, player_id {key} NOT NULL UNIQUE, team_player_id TEXT NOT NULL,"
            " display_name TEXT NOT NULL, secret_hash TEXT NOT NULL, created_ms BIGINT NOT NULL,"
            " lifetime BIGINT NOT NULL DEFAULT 0, yearly BIGINT NOT NULL DEFAULT 0, monthly BIGINT NOT NULL DEFAULT 0,"
            " weekly BIGINT NOT NULL DEFAULT 0, daily BIGINT NOT NULL DEFAULT 0, year_end BIGINT NOT NULL DEFAULT 0,"
            " month_end BIGINT NOT NULL DEFAULT 0, week_end BIGINT NOT NULL DEFAULT 0,"
            " day_end BIGINT NOT NULL DEFAULT 0, reported_ms BIGINT NOT NULL DEFAULT 0,"
            " time_zone TEXT NOT NULL DEFAULT 'UTC')",
            "CREATE INDEX users_by_lifetime ON users (lifetime DESC, uid DESC)",
            "CREATE INDEX users_by_yearly ON users (yearly DESC, uid DESC)",
            "CREATE INDEX users_by_monthly ON users (monthly DESC, uid DESC)",
            "CREATE INDEX users_by_weekly ON users (weekly DESC, uid DESC)",
            "CREATE INDEX users_by_daily ON users (daily DESC, uid DESC)",
            "CREATE TABLE sessions (token_hash TEXT PRIMARY KEY, uid {key} NOT NULL REFERENCES users (uid),"
            " expires_ms BIGINT NOT NULL)",
            "CREATE INDEX sessions_by_uid ON sessions (uid, expires_ms)",
            "CREATE TABLE workouts (uid {key} NOT NULL REFERENCES users (uid), at_ms BIGINT NOT NULL,"
            " push_ups BIGINT NOT NULL, PRIMARY KEY (uid, at_ms))",
            "CREATE TABLE invites (token_hash TEXT PRIMARY KEY, inviter_uid {key} NOT NULL REFERENCES users (uid),"
            " created_ms BIGINT NOT NULL, expires_ms BIGINT NOT NULL)",
            "CREATE INDEX invites_by_inviter ON invites (inviter_uid, created_ms)",
            "CREATE TABLE friendships (uid {key} NOT NULL REFERENCES users (uid),"
            " friend_uid {key} NOT NULL REFERENCES users (uid), created_ms BIGINT NOT NULL,"
            " PRIMARY KEY (uid, friend_uid))",
        },
        // 2: the boards rank rows of their own, one per player and board while its total is above 0 and its
        // period lasts; passed periods are swept, so a page walks current totals only. `users` keeps the
        // totals for the friends board.
        {
            "CREATE TABLE boards (scope INTEGER NOT NULL, uid {key} NOT NULL REFERENCES users (uid),"
            " total BIGINT NOT NULL, ends_ms BIGINT NOT NULL, PRIMARY KEY (uid, scope))",
            "CREATE INDEX boards_by_rank ON boards (scope, total DESC, uid DESC, ends_ms)",
            "CREATE INDEX boards_by_end ON boards (ends_ms)",
            "INSERT INTO boards (scope, uid, total, ends_ms) SELECT 0, uid, lifetime, 9223372036854775807"
            " FROM users WHERE lifetime > 0",
            "INSERT INTO boards (scope, uid, total, ends_ms) SELECT 1, uid, yearly, year_end FROM users"
            " WHERE yearly > 0",
            "INSERT INTO boards (scope, uid, total, ends_ms) SELECT 2, uid, monthly, month_end FROM users"
            " WHERE monthly > 0",
            "INSERT INTO boards (scope, uid, total, ends_ms) SELECT 3, uid, weekly, week_end FROM users"
            " WHERE weekly > 0",
            "INSERT INTO boards (scope, uid, total, ends_ms) SELECT 4, uid, daily, day_end FROM users"
            " WHERE daily > 0",
            "DROP INDEX users_by_lifetime",
            "DROP INDEX users_by_yearly",
            "DROP INDEX users_by_monthly",
            "DROP INDEX users_by_weekly",
            "DROP INDEX users_by_daily",
        },
        // 3: each player keeps the number of its stored workouts, which holds the per-player limit without
        // counting the rows at every save.
        {
            "ALTER TABLE users ADD COLUMN workout_count BIGINT NOT NULL DEFAULT 0",
            "UPDATE users SET workout_count = (SELECT count(*) FROM workouts w WHERE w.uid = users.uid)",
        },
    };
    return steps;
}

std::string forEngine(std::string sql, Engine engine) {
    const std::string key = engine == Engine::postgres ? "TEXT COLLATE \"C\"" : "TEXT";
    for (std::size_t at; (at = sql.find("{key}")) != std::string::npos;) sql.replace(at, 5, key);
    return sql;
}

// The number of a scope's board in `boards.scope`.
std::int64_t boardOf(Scope scope) {
    switch (scope) {
        case Scope::yearly:
            return 1;
        case Scope::monthly:
            return 2;
        case Scope::weekly:
            return 3;
        case Scope::today:
            return 4;
        case Scope::allTime:
            break;
    }
    return 0;
}

// Takes the players' rows for the rest of the transaction, in one order, so that limits counted after it hold
// whatever runs beside. SQLite's write transactions hold the whole database already.
void lockPlayers(Connection& connection, std::vector<std::string> uids) {
    if (connection.engine() != Engine::postgres) return;
    std::sort(uids.begin(), uids.end());
    for (const auto& uid : uids) connection.query("SELECT uid FROM users WHERE uid = ? FOR UPDATE", {uid});
}

CallError noSuchInvitation() { return {Code::notFound, "No such invitation"}; }

}  // namespace

Store::Store(ConnectionPool& pool) : pool_(pool) {}

void Store::migrate(std::optional<std::int64_t> upTo) {
    return pool_.run([&](Connection& connection) {
        // A step may rewrite every row, and another process's migration may hold the lock: no time-out for it.
        connection.patient(true);
        struct Impatient {
            Connection& connection;
            ~Impatient() { connection.patient(false); }
        } impatient{connection};
        Transaction transaction(connection, true);
        if (connection.engine() == Engine::postgres) {
            connection.query("SET LOCAL statement_timeout = 0");
            connection.query("SELECT pg_advisory_xact_lock(?)", {migrationLockKey});
        }
        connection.query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        const auto rows = connection.query("SELECT version FROM schema_version");
        const std::int64_t version = rows.empty() ? 0 : integer(rows[0][0]);
        const auto& steps = migrations();
        const auto known = static_cast<std::int64_t>(steps.size());
        if (version > known) {
            throw DatabaseError("the database has schema version " + std::to_string(version) +
                                ", newer than this server's " + std::to_string(known));
        }
        const std::int64_t target = std::max(version, std::min(upTo.value_or(known), known));
        for (std::int64_t step = version; step < target; ++step) {
            for (const char* statement : steps[static_cast<std::size_t>(step)]) {
                connection.query(forEngine(statement, connection.engine()));
            }
        }
        if (rows.empty()) {
            connection.query("INSERT INTO schema_version (version) VALUES (?)", {target});
        } else if (version != target) {
            connection.query("UPDATE schema_version SET version = ?", {target});
        }
        transaction.commit();
    });
}

void Store::migrateOrWaitForRoom() {
    try {
        migrate();
    } catch (const StorageFull&) {
        migrationDue_ = true;
        throw;
    }
}

void Store::migrateDue() {
    std::lock_guard lock(migrationMutex_);
    if (!migrationDue_) return;
    migrate();
    migrationDue_ = false;
}

std::int64_t Store::boardNumber(Scope scope) { return boardOf(scope); }

std::int64_t Store::schemaVersion() { return static_cast<std::int64_t>(migrations().size()); }

Decoded<SignInOutcome> Store::signIn(const SignInArguments& arguments, std::int64_t now, std::int64_t sessionLifetime) {
    return run([&](Connection& connection) -> Decoded<SignInOutcome> {
        Transaction transaction(connection, true);
        SignInOutcome outcome;
        const auto found =
            connection.query("SELECT uid, secret_hash FROM users WHERE player_id = ?", {arguments.playerId});
        if (found.empty()) {
            // The first sign-in of this player: it gets a user and a secret that proves it from now on.
            outcome.uid = randomToken(15);
            outcome.secret = randomToken(32);
            const auto inserted = connection.query(
                "INSERT INTO users (uid, player_id, team_player_id, display_name, secret_hash, created_ms)"
                " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (player_id) DO NOTHING RETURNING uid",
                {outcome.uid, arguments.playerId, arguments.teamPlayerId, arguments.displayName,
                 sha256Hex(*outcome.secret), now});
            if (inserted.empty()) {
                return CallError{Code::unauthenticated, "The player's credential is missing or wrong"};
            }
        } else {
            if (!arguments.secret || !constantTimeEquals(sha256Hex(*arguments.secret), text(found[0][1]))) {
                return CallError{Code::unauthenticated, "The player's credential is missing or wrong"};
            }
            outcome.uid = text(found[0][0]);
            connection.query("UPDATE users SET team_player_id = ?, display_name = ? WHERE uid = ?",
                             {arguments.teamPlayerId, arguments.displayName, outcome.uid});
            connection.query("DELETE FROM sessions WHERE uid = ? AND expires_ms <= ?", {outcome.uid, now});
            // Keep the newest sessions only, so that signing in in a loop does not grow the table.
            connection.query(
                "DELETE FROM sessions WHERE uid = ? AND token_hash NOT IN (SELECT token_hash FROM sessions"
                " WHERE uid = ? ORDER BY expires_ms DESC LIMIT ?)",
                {outcome.uid, outcome.uid, limits::maxSessionsPerUser - 1});
        }
        outcome.token = randomToken(32);
        outcome.expires = now + sessionLifetime;
        connection.query("INSERT INTO sessions (token_hash, uid, expires_ms) VALUES (?, ?, ?)",
                         {sha256Hex(outcome.token), outcome.uid, outcome.expires});
        transaction.commit();
        return outcome;
    });
}

std::optional<Caller> Store::authenticate(const std::string& token, std::int64_t now) {
    return run([&](Connection& connection) -> std::optional<Caller> {
        const auto rows = connection.query(
            "SELECT u.uid, u.player_id, u.team_player_id FROM sessions s JOIN users u ON u.uid = s.uid"
            " WHERE s.token_hash = ? AND s.expires_ms > ?",
            {sha256Hex(token), now});
        if (rows.empty()) return std::nullopt;
        return Caller{text(rows[0][0]), text(rows[0][1]), text(rows[0][2])};
    });
}

void Store::reportTotals(const std::string& uid, const AuthSignInArguments& arguments, const PeriodEnds& ends,
                         const std::string& zone, std::int64_t now) {
    return run([&](Connection& connection) {
        Transaction transaction(connection, true);
        const Totals& t = arguments.totals;
        connection.query(
            "UPDATE users SET display_name = ?, lifetime = ?, yearly = ?, monthly = ?, weekly = ?, daily = ?,"
            " year_end = ?, month_end = ?, week_end = ?, day_end = ?, reported_ms = ?, time_zone = ? WHERE uid = ?",
            {arguments.displayName, t.lifetime, t.yearly, t.monthly, t.weekly, t.daily, ends.year, ends.month,
             ends.week, ends.day, now, zone, uid});
        const std::array<std::array<std::int64_t, 3>, 5> boards{{{boardOf(Scope::allTime), t.lifetime, never},
                                                                 {boardOf(Scope::yearly), t.yearly, ends.year},
                                                                 {boardOf(Scope::monthly), t.monthly, ends.month},
                                                                 {boardOf(Scope::weekly), t.weekly, ends.week},
                                                                 {boardOf(Scope::today), t.daily, ends.day}}};
        for (const auto& [board, total, end] : boards) {
            if (total > 0) {
                connection.query(
                    "INSERT INTO boards (scope, uid, total, ends_ms) VALUES (?, ?, ?, ?)"
                    " ON CONFLICT (uid, scope) DO UPDATE SET total = excluded.total, ends_ms = excluded.ends_ms",
                    {board, uid, total, end});
            } else {
                connection.query("DELETE FROM boards WHERE uid = ? AND scope = ?", {uid, board});
            }
        }
        transaction.commit();
    });
}

std::optional<CallError> Store::saveWorkouts(const std::string& uid, const std::vector<WorkoutItem>& items) {
    if (items.empty()) return std::nullopt;
    return run([&](Connection& connection) -> std::optional<CallError> {
        Transaction transaction(connection, true);
        lockPlayers(connection, {uid});
        // A new instant adds a row and counts; one already stored (or met earlier in the batch) takes the new
        // push-ups in place.
        std::int64_t added = 0;
        for (const auto& item : items) {
            const auto inserted = connection.query(
                "INSERT INTO workouts (uid, at_ms, push_ups) VALUES (?, ?, ?) ON CONFLICT (uid, at_ms) DO NOTHING"
                " RETURNING at_ms",
                {uid, item.at, item.pushUps});
            if (!inserted.empty()) {
                ++added;
            } else {
                connection.query("UPDATE workouts SET push_ups = ? WHERE uid = ? AND at_ms = ?",
                                 {item.pushUps, uid, item.at});
            }
        }
        if (added > 0) {
            const auto kept = connection.query(
                "UPDATE users SET workout_count = workout_count + ? WHERE uid = ? RETURNING workout_count",
                {added, uid});
            if (!kept.empty() && integer(kept[0][0]) > limits::maxStoredWorkoutsPerUser) {
                return CallError{
                    Code::invalidArgument,
                    "a user keeps at most " + std::to_string(limits::maxStoredWorkoutsPerUser) + " workouts"};
            }
        }
        transaction.commit();
        return std::nullopt;
    });
}

std::vector<StoredWorkout> Store::workoutPage(const std::string& uid, std::optional<std::int64_t> after,
                                              std::size_t limit) {
    return run([&](Connection& connection) {
        std::vector<StoredWorkout> out;
        out.reserve(limit);
        const auto rows =
            after ? connection.query(
                        "SELECT at_ms, push_ups FROM workouts WHERE uid = ? AND at_ms > ?"
                        " ORDER BY at_ms LIMIT ?",
                        {uid, *after, static_cast<std::int64_t>(limit)})
                  : connection.query("SELECT at_ms, push_ups FROM workouts WHERE uid = ? ORDER BY at_ms LIMIT ?",
                                     {uid, static_cast<std::int64_t>(limit)});
        for (const auto& row : rows) out.push_back({integer(row[0]), integer(row[1])});
        return out;
    });
}

std::string Store::globalPageSql(bool withCursor) {
    std::string sql =
        "SELECT b.uid, u.player_id, u.display_name, b.total FROM boards b JOIN users u ON u.uid = b.uid"
        " WHERE b.scope = ? AND b.ends_ms > ?";
    if (withCursor) sql += " AND (b.total, b.uid) < (?, ?)";
    return sql + " ORDER BY b.total DESC, b.uid DESC LIMIT ?";
}

std::vector<Value> Store::globalPageParameters(Scope scope, const std::optional<Cursor>& after, int limit,
                                               std::int64_t now) {
    std::vector<Value> parameters{boardOf(scope), now};
    if (after) {
        parameters.emplace_back(after->score);
        parameters.emplace_back(after->uid);
    }
    parameters.emplace_back(std::int64_t{limit});
    return parameters;
}

std::vector<BoardEntry> Store::globalPage(Scope scope, const std::optional<Cursor>& after, int limit,
                                          std::int64_t now) {
    try {
        sweepPassedPeriods(now);
    } catch (const DatabaseError& error) {
        // The page is right without the sweep, only slower; the next one tries again.
        std::fprintf(stderr, "plimset-backend: sweeping passed periods failed: %s\n", error.what());
    }
    return run([&](Connection& connection) {
        std::vector<BoardEntry> out;
        for (const auto& row :
             connection.query(globalPageSql(after.has_value()), globalPageParameters(scope, after, limit, now))) {
            out.push_back({text(row[0]), text(row[1]), text(row[2]), integer(row[3])});
        }
        return out;
    });
}

void Store::sweepPassedPeriods(std::int64_t now, bool always) {
    // One sweep a minute per process is enough: until then the page query passes over the few rows whose
    // period has just ended.
    std::int64_t last = lastSweep_.load();
    const bool recent = now >= last && now - last < sweepInterval;
    if (!always && (recent || !lastSweep_.compare_exchange_strong(last, now))) return;
    if (always) lastSweep_ = now;
    return run([&](Connection& connection) {
        // In batches, each its own transaction, so that writers get their turn between them when a period has
        // just ended for many players at once. PostgreSQL leaves the rows a report holds to the next sweep rather
        // than waiting for them.
        const std::string sql =
            connection.engine() == Engine::postgres
                ? "DELETE FROM boards WHERE (uid, scope) IN"
                  " (SELECT uid, scope FROM boards WHERE ends_ms <= ? LIMIT ? FOR UPDATE SKIP LOCKED) RETURNING scope"
                : "DELETE FROM boards WHERE rowid IN (SELECT rowid FROM boards WHERE ends_ms <= ? LIMIT ?)"
                  " RETURNING scope";
        std::size_t swept = 0;
        for (;;) {
            const std::size_t batch = connection.query(sql, {now, sweepBatch}).size();
            swept += batch;
            if (batch < static_cast<std::size_t>(sweepBatch)) break;
        }
        if (swept >= reclaimAfter) connection.reclaim("boards");
    });
}

std::vector<FriendEntry> Store::friendsBoard(const std::string& uid, std::int64_t now) {
    static constexpr const char* fields =
        "u.uid, u.player_id, u.display_name, u.lifetime, u.yearly, u.year_end, u.monthly, u.month_end, u.weekly,"
        " u.week_end, u.daily, u.day_end";
    return run([&](Connection& connection) {
        const auto rows =
            connection.query(std::string("SELECT ") + fields + " FROM users u WHERE u.uid = ? UNION ALL SELECT " +
                                 fields + " FROM friendships f JOIN users u ON u.uid = f.friend_uid WHERE f.uid = ?",
                             {uid, uid});
        std::vector<FriendEntry> out;
        for (const auto& row : rows) {
            const auto current = [&](std::size_t total, std::size_t end) {
                return integer(row[end]) > now ? integer(row[total]) : 0;
            };
            FriendEntry entry{text(row[0]), text(row[1]), text(row[2]), {}};
            entry.totals.lifetime = integer(row[3]);
            entry.totals.yearly = current(4, 5);
            entry.totals.monthly = current(6, 7);
            entry.totals.weekly = current(8, 9);
            entry.totals.daily = current(10, 11);
            out.push_back(std::move(entry));
        }
        return out;
    });
}

std::string Store::createInvite(const std::string& uid, std::int64_t now, std::int64_t lifetime) {
    const std::string token = randomToken(32);
    return run([&](Connection& connection) {
        Transaction transaction(connection, true);
        connection.query("DELETE FROM invites WHERE inviter_uid = ? AND expires_ms <= ?", {uid, now});
        connection.query(
            "DELETE FROM invites WHERE inviter_uid = ? AND token_hash NOT IN (SELECT token_hash FROM invites"
            " WHERE inviter_uid = ? ORDER BY created_ms DESC LIMIT ?)",
            {uid, uid, limits::maxLiveInvitesPerUser - 1});
        connection.query("INSERT INTO invites (token_hash, inviter_uid, created_ms, expires_ms) VALUES (?, ?, ?, ?)",
                         {sha256Hex(token), uid, now, now + lifetime});
        transaction.commit();
        return token;
    });
}

namespace {

// The inviter of a live invitation bound to the named inviter, or the refusal. Accepting or viewing one's own
// invitation is an invalid argument; every other mismatch is the same "not found".
Decoded<std::string> liveInvitation(Connection& connection, const std::string& caller, const InviteArguments& arguments,
                                    std::int64_t now) {
    const auto rows = connection.query(
        "SELECT i.inviter_uid, u.display_name FROM invites i JOIN users u ON u.uid = i.inviter_uid"
        " WHERE i.token_hash = ? AND i.expires_ms > ?",
        {sha256Hex(arguments.inviteToken), now});
    if (rows.empty() || !constantTimeEquals(text(rows[0][0]), arguments.inviterUid)) return noSuchInvitation();
    if (arguments.inviterUid == caller) return CallError{Code::invalidArgument, "This is your own invitation"};
    return text(rows[0][1]);
}

}  // namespace

Decoded<std::string> Store::inviterInfo(const std::string& caller, const InviteArguments& arguments, std::int64_t now) {
    return run([&](Connection& connection) { return liveInvitation(connection, caller, arguments, now); });
}

std::optional<CallError> Store::acceptInvite(const std::string& caller, const InviteArguments& arguments,
                                             std::int64_t now) {
    return run([&](Connection& connection) -> std::optional<CallError> {
        Transaction transaction(connection, true);
        const auto invitation = liveInvitation(connection, caller, arguments, now);
        if (const auto* error = failure(invitation)) return *error;
        const std::string& inviter = arguments.inviterUid;
        lockPlayers(connection, {caller, inviter});
        const auto already =
            connection.query("SELECT 1 FROM friendships WHERE uid = ? AND friend_uid = ?", {caller, inviter});
        if (already.empty()) {
            for (const std::string* uid : {&caller, &inviter}) {
                const auto count = connection.query("SELECT count(*) FROM friendships WHERE uid = ?", {*uid});
                if (integer(count[0][0]) >= limits::maxFriends) {
                    return CallError{Code::invalidArgument,
                                     "a player has at most " + std::to_string(limits::maxFriends) + " friends"};
                }
            }
        }
        static constexpr const char* insert =
            "INSERT INTO friendships (uid, friend_uid, created_ms) VALUES (?, ?, ?) ON CONFLICT (uid, friend_uid) DO "
            "NOTHING";
        connection.query(insert, {caller, inviter, now});
        connection.query(insert, {inviter, caller, now});
        transaction.commit();
        return std::nullopt;
    });
}

void Store::removeFriend(const std::string& caller, const std::string& friendUid) {
    return run([&](Connection& connection) {
        Transaction transaction(connection, true);
        connection.query("DELETE FROM friendships WHERE uid = ? AND friend_uid = ?", {caller, friendUid});
        connection.query("DELETE FROM friendships WHERE uid = ? AND friend_uid = ?", {friendUid, caller});
        transaction.commit();
    });
}

bool Store::checkHealth(std::int64_t now) {
    std::lock_guard lock(healthMutex_);
    try {
        if (migrationDue_) migrateDue();
        // A connection the database dropped (a restart) is made again once, like a call's.
        for (int attempt = 0;; ++attempt) {
            try {
                if (!healthConnection_ || !healthConnection_->healthy()) healthConnection_ = pool_.connect();
                healthConnection_->query("SELECT 1");
                break;
            } catch (const DatabaseError&) {
                if (attempt > 0 || !healthConnection_ || healthConnection_->healthy()) throw;
            }
        }
        std::uint64_t failures = pool_.storageFailures();
        // While the small write fails it is tried at every check, so that room is seen as soon as it comes.
        if (!writable_ || !probedAt_ || now < *probedAt_ || now - *probedAt_ >= storageProbeInterval) {
            const bool wasWritable = writable_ && probedAt_;
            probedAt_ = now;
            writable_ = false;
            // As large as the latest write refused for want of room, while that refusal stands: a small write
            // that finds room says nothing of a large one.
            const std::uint64_t bytes = pool_.refusedBytes();
            Connection& connection = *healthConnection_;
            if (connection.engine() == Engine::postgres) {
                Transaction transaction(connection, true);
                connection.query("UPDATE schema_version SET version = version");
                if (bytes > 0) {
                    // Rows of about three times the refused write's bytes (a row here takes 32 bytes of a page),
                    // rolled back: the table's file grows by their pages, which only a disk with that room takes.
                    connection.query("INSERT INTO schema_version (version) SELECT -1 FROM generate_series(1, ?)",
                                     {static_cast<std::int64_t>(3 * bytes / 32 + 1)});
                } else {
                    transaction.commit();
                }
            } else {
                connection.probeRoom(bytes);
            }
            writable_ = true;
            if (pool_.storageFull()) {
                // The write went through where the last one found no room: the refusals calls met before it were
                // the full disk's, which has room again. Else room again unless the refusal is too recent to tell.
                if (!wasWritable || (failures == storageFailuresSeen_ && now >= storageFailureSeenAt_ &&
                                     now - storageFailureSeenAt_ >= storageProbeInterval))
                    pool_.storageRoomSeen(failures, bytes);
            }
        }
        if (!writable_) return false;
        if (!pool_.storageFull()) return true;
        failures = pool_.storageFailures();
        if (failures != storageFailuresSeen_) {
            storageFailuresSeen_ = failures;
            storageFailureSeenAt_ = now;
        }
        return false;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "plimset-backend: the health check failed: %s\n", failure.what());
        if (healthConnection_ && !healthConnection_->healthy()) healthConnection_.reset();
        return false;
    }
}

}  // namespace backend
