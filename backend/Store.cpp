#include "Store.h"

#include <array>

#include "Crypto.h"

namespace backend {
namespace {

constexpr int schemaVersion = 1;
// Identifies the migration lock among the advisory locks of a shared PostgreSQL database.
constexpr std::int64_t migrationLockKey = 0x706c696d736574;

// Version 1. `{key}` is the type of identifier columns: compared byte by byte on both engines, so that the
// tie order of the boards is the same whichever engine serves it.
constexpr std::array<const char*, 12> schemaV1{
    "CREATE TABLE users ("
    " uid {key} PRIMARY KEY, player_id {key} NOT NULL UNIQUE, team_player_id TEXT NOT NULL,"
    " display_name TEXT NOT NULL, secret_hash TEXT NOT NULL, created_ms BIGINT NOT NULL,"
    " lifetime BIGINT NOT NULL DEFAULT 0, yearly BIGINT NOT NULL DEFAULT 0, monthly BIGINT NOT NULL DEFAULT 0,"
    " weekly BIGINT NOT NULL DEFAULT 0, daily BIGINT NOT NULL DEFAULT 0, year_end BIGINT NOT NULL DEFAULT 0,"
    " month_end BIGINT NOT NULL DEFAULT 0, week_end BIGINT NOT NULL DEFAULT 0, day_end BIGINT NOT NULL DEFAULT 0,"
    " reported_ms BIGINT NOT NULL DEFAULT 0, time_zone TEXT NOT NULL DEFAULT 'UTC')",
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
    " friend_uid {key} NOT NULL REFERENCES users (uid), created_ms BIGINT NOT NULL, PRIMARY KEY (uid, friend_uid))",
};

std::string forEngine(std::string sql, Engine engine) {
    const std::string key = engine == Engine::postgres ? "TEXT COLLATE \"C\"" : "TEXT";
    for (std::size_t at; (at = sql.find("{key}")) != std::string::npos;) sql.replace(at, 5, key);
    return sql;
}

struct ScopeColumns {
    const char* total;
    const char* end;  // null for all time
};

ScopeColumns columns(Scope scope) {
    switch (scope) {
        case Scope::monthly:
            return {"monthly", "month_end"};
        case Scope::weekly:
            return {"weekly", "week_end"};
        case Scope::yearly:
            return {"yearly", "year_end"};
        case Scope::today:
            return {"daily", "day_end"};
        case Scope::allTime:
            break;
    }
    return {"lifetime", nullptr};
}

CallError noSuchInvitation() { return {Code::notFound, "No such invitation"}; }

}  // namespace

Store::Store(ConnectionPool& pool) : pool_(pool) {}

void Store::migrate() {
    auto connection = pool_.acquire();
    Transaction transaction(*connection, true);
    if (connection->engine() == Engine::postgres) {
        connection->query("SELECT pg_advisory_xact_lock(?)", {migrationLockKey});
    }
    connection->query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const auto rows = connection->query("SELECT version FROM schema_version");
    const std::int64_t version = rows.empty() ? 0 : integer(rows[0][0]);
    if (version > schemaVersion) {
        throw DatabaseError("the database has schema version " + std::to_string(version) +
                            ", newer than this server's " + std::to_string(schemaVersion));
    }
    if (version < 1) {
        for (const char* statement : schemaV1) connection->query(forEngine(statement, connection->engine()));
    }
    if (rows.empty()) {
        connection->query("INSERT INTO schema_version (version) VALUES (?)", {std::int64_t{schemaVersion}});
    } else if (version != schemaVersion) {
        connection->query("UPDATE schema_version SET version = ?", {std::int64_t{schemaVersion}});
    }
    transaction.commit();
}

Decoded<SignInOutcome> Store::signIn(const SignInArguments& arguments, std::int64_t now, std::int64_t sessionLifetime) {
    auto connection = pool_.acquire();
    Transaction transaction(*connection, true);
    SignInOutcome outcome;
    const auto found =
        connection->query("SELECT uid, secret_hash FROM users WHERE player_id = ?", {arguments.playerId});
    if (found.empty()) {
        // The first sign-in of this player: it gets a user and a secret that proves it from now on.
        outcome.uid = randomToken(15);
        outcome.secret = randomToken(32);
        const auto inserted = connection->query(
            "INSERT INTO users (uid, player_id, team_player_id, display_name, secret_hash, created_ms)"
            " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (player_id) DO NOTHING RETURNING uid",
            {outcome.uid, arguments.playerId, arguments.teamPlayerId, arguments.displayName, sha256Hex(*outcome.secret),
             now});
        if (inserted.empty()) return CallError{Code::unauthenticated, "The player's credential is missing or wrong"};
    } else {
        if (!arguments.secret || !constantTimeEquals(sha256Hex(*arguments.secret), text(found[0][1]))) {
            return CallError{Code::unauthenticated, "The player's credential is missing or wrong"};
        }
        outcome.uid = text(found[0][0]);
        connection->query("UPDATE users SET team_player_id = ?, display_name = ? WHERE uid = ?",
                          {arguments.teamPlayerId, arguments.displayName, outcome.uid});
        connection->query("DELETE FROM sessions WHERE uid = ? AND expires_ms <= ?", {outcome.uid, now});
        // Keep the newest sessions only, so that signing in in a loop does not grow the table.
        connection->query(
            "DELETE FROM sessions WHERE uid = ? AND token_hash NOT IN (SELECT token_hash FROM sessions WHERE uid = ?"
            " ORDER BY expires_ms DESC LIMIT ?)",
            {outcome.uid, outcome.uid, limits::maxSessionsPerUser - 1});
    }
    outcome.token = randomToken(32);
    outcome.expires = now + sessionLifetime;
    connection->query("INSERT INTO sessions (token_hash, uid, expires_ms) VALUES (?, ?, ?)",
                      {sha256Hex(outcome.token), outcome.uid, outcome.expires});
    transaction.commit();
    return outcome;
}

std::optional<Caller> Store::authenticate(const std::string& token, std::int64_t now) {
    auto connection = pool_.acquire();
    const auto rows = connection->query(
        "SELECT u.uid, u.player_id, u.team_player_id FROM sessions s JOIN users u ON u.uid = s.uid"
        " WHERE s.token_hash = ? AND s.expires_ms > ?",
        {sha256Hex(token), now});
    if (rows.empty()) return std::nullopt;
    return Caller{text(rows[0][0]), text(rows[0][1]), text(rows[0][2])};
}

void Store::reportTotals(const std::string& uid, const AuthSignInArguments& arguments, const PeriodEnds& ends,
                         const std::string& zone, std::int64_t now) {
    auto connection = pool_.acquire();
    const Totals& t = arguments.totals;
    connection->query(
        "UPDATE users SET display_name = ?, lifetime = ?, yearly = ?, monthly = ?, weekly = ?, daily = ?,"
        " year_end = ?, month_end = ?, week_end = ?, day_end = ?, reported_ms = ?, time_zone = ? WHERE uid = ?",
        {arguments.displayName, t.lifetime, t.yearly, t.monthly, t.weekly, t.daily, ends.year, ends.month, ends.week,
         ends.day, now, zone, uid});
}

std::optional<CallError> Store::saveWorkouts(const std::string& uid, const std::vector<WorkoutItem>& items) {
    if (items.empty()) return std::nullopt;
    auto connection = pool_.acquire();
    Transaction transaction(*connection, true);
    for (const auto& item : items) {
        connection->query(
            "INSERT INTO workouts (uid, at_ms, push_ups) VALUES (?, ?, ?)"
            " ON CONFLICT (uid, at_ms) DO UPDATE SET push_ups = excluded.push_ups",
            {uid, item.at, item.pushUps});
    }
    const auto count = connection->query("SELECT count(*) FROM workouts WHERE uid = ?", {uid});
    if (integer(count[0][0]) > limits::maxStoredWorkoutsPerUser) {
        return CallError{Code::invalidArgument,
                         "a user keeps at most " + std::to_string(limits::maxStoredWorkoutsPerUser) + " workouts"};
    }
    transaction.commit();
    return std::nullopt;
}

std::vector<StoredWorkout> Store::workouts(const std::string& uid) {
    auto connection = pool_.acquire();
    std::vector<StoredWorkout> out;
    for (const auto& row :
         connection->query("SELECT at_ms, push_ups FROM workouts WHERE uid = ? ORDER BY at_ms", {uid})) {
        out.push_back({integer(row[0]), integer(row[1])});
    }
    return out;
}

std::string Store::globalPageSql(Scope scope, bool withCursor) {
    const ScopeColumns c = columns(scope);
    std::string sql =
        std::string("SELECT uid, player_id, display_name, ") + c.total + " FROM users WHERE " + c.total + " > 0";
    if (c.end) sql += std::string(" AND ") + c.end + " > ?";
    if (withCursor) sql += std::string(" AND (") + c.total + ", uid) < (?, ?)";
    sql += std::string(" ORDER BY ") + c.total + " DESC, uid DESC LIMIT ?";
    return sql;
}

std::vector<BoardEntry> Store::globalPage(Scope scope, const std::optional<Cursor>& after, int limit,
                                          std::int64_t now) {
    std::vector<Value> parameters;
    if (columns(scope).end) parameters.emplace_back(now);
    if (after) {
        parameters.emplace_back(after->score);
        parameters.emplace_back(after->uid);
    }
    parameters.emplace_back(std::int64_t{limit});
    auto connection = pool_.acquire();
    std::vector<BoardEntry> out;
    for (const auto& row : connection->query(globalPageSql(scope, after.has_value()), parameters)) {
        out.push_back({text(row[0]), text(row[1]), text(row[2]), integer(row[3])});
    }
    return out;
}

std::vector<FriendEntry> Store::friendsBoard(const std::string& uid, std::int64_t now) {
    static constexpr const char* fields =
        "u.uid, u.player_id, u.display_name, u.lifetime, u.yearly, u.year_end, u.monthly, u.month_end, u.weekly,"
        " u.week_end, u.daily, u.day_end";
    auto connection = pool_.acquire();
    const auto rows =
        connection->query(std::string("SELECT ") + fields + " FROM users u WHERE u.uid = ? UNION ALL SELECT " + fields +
                              " FROM friendships f JOIN users u ON u.uid = f.friend_uid WHERE f.uid = ?",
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
}

std::string Store::createInvite(const std::string& uid, std::int64_t now, std::int64_t lifetime) {
    const std::string token = randomToken(32);
    auto connection = pool_.acquire();
    Transaction transaction(*connection, true);
    connection->query("DELETE FROM invites WHERE inviter_uid = ? AND expires_ms <= ?", {uid, now});
    connection->query(
        "DELETE FROM invites WHERE inviter_uid = ? AND token_hash NOT IN (SELECT token_hash FROM invites"
        " WHERE inviter_uid = ? ORDER BY created_ms DESC LIMIT ?)",
        {uid, uid, limits::maxLiveInvitesPerUser - 1});
    connection->query("INSERT INTO invites (token_hash, inviter_uid, created_ms, expires_ms) VALUES (?, ?, ?, ?)",
                      {sha256Hex(token), uid, now, now + lifetime});
    transaction.commit();
    return token;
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
    auto connection = pool_.acquire();
    return liveInvitation(*connection, caller, arguments, now);
}

std::optional<CallError> Store::acceptInvite(const std::string& caller, const InviteArguments& arguments,
                                             std::int64_t now) {
    auto connection = pool_.acquire();
    Transaction transaction(*connection, true);
    const auto invitation = liveInvitation(*connection, caller, arguments, now);
    if (const auto* error = failure(invitation)) return *error;
    const std::string& inviter = arguments.inviterUid;
    const auto already =
        connection->query("SELECT 1 FROM friendships WHERE uid = ? AND friend_uid = ?", {caller, inviter});
    if (already.empty()) {
        for (const std::string* uid : {&caller, &inviter}) {
            const auto count = connection->query("SELECT count(*) FROM friendships WHERE uid = ?", {*uid});
            if (integer(count[0][0]) >= limits::maxFriends) {
                return CallError{Code::invalidArgument,
                                 "a player has at most " + std::to_string(limits::maxFriends) + " friends"};
            }
        }
    }
    static constexpr const char* insert =
        "INSERT INTO friendships (uid, friend_uid, created_ms) VALUES (?, ?, ?) ON CONFLICT (uid, friend_uid) DO "
        "NOTHING";
    connection->query(insert, {caller, inviter, now});
    connection->query(insert, {inviter, caller, now});
    transaction.commit();
    return std::nullopt;
}

void Store::removeFriend(const std::string& caller, const std::string& friendUid) {
    auto connection = pool_.acquire();
    Transaction transaction(*connection, true);
    connection->query("DELETE FROM friendships WHERE uid = ? AND friend_uid = ?", {caller, friendUid});
    connection->query("DELETE FROM friendships WHERE uid = ? AND friend_uid = ?", {friendUid, caller});
    transaction.commit();
}

}  // namespace backend
