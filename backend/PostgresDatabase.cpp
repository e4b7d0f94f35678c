#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

#include "Database.h"

namespace backend {
namespace {

// Type identifiers of the integer columns (pg_type.h).
constexpr Oid int8Oid = 20;
constexpr Oid int2Oid = 21;
constexpr Oid int4Oid = 23;
// SQLSTATE disk_full.
constexpr std::string_view diskFullState = "53100";

// A failure that says the database cannot serve now rather than that the statement is wrong: a connection
// exception (class 08), too many connections, a statement cancelled at its time-out, a server shutting down or
// starting, a lock that was not to be had, a write sent to a read-only server (a standby, during a failover).
bool notAnswering(std::string_view state) {
    return state.substr(0, 2) == "08" || state == "53300" || state == "57014" || state == "57P01" || state == "57P02" ||
           state == "57P03" || state == "55P03" || state == "25006";
}

class PostgresConnection final : public Connection {
public:
    PostgresConnection(const std::string& conninfo, std::chrono::milliseconds deadline)
        : db_(start(conninfo, deadline)), deadline_(deadline + answerGrace) {
        try {
            connect(deadline);
            simple("SET client_min_messages = warning");
            if (conninfo.find("statement_timeout") == std::string::npos) {
                simple(("SET statement_timeout = " + std::to_string(deadline.count())).c_str());
            }
        } catch (...) {
            PQfinish(db_);
            throw;
        }
    }
    ~PostgresConnection() override { PQfinish(db_); }

    Engine engine() const override { return Engine::postgres; }
    bool healthy() const override { return !silent_ && PQstatus(db_) == CONNECTION_OK; }

    std::vector<Row> query(std::string_view sql, const std::vector<Value>& parameters) override {
        sending(parameters);
        const std::string& name = prepare(sql, parameters.size());
        std::vector<std::string> texts(parameters.size());
        std::vector<const char*> values(parameters.size(), nullptr);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            if (const auto* number = std::get_if<std::int64_t>(&parameters[i])) {
                texts[i] = std::to_string(*number);
                values[i] = texts[i].c_str();
            } else if (const auto* string = std::get_if<std::string>(&parameters[i])) {
                values[i] = string->c_str();
            }
        }
        if (!PQsendQueryPrepared(db_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                                 0))
            fail(nullptr, "postgres: ");
        PGresult* result = await("postgres: ");
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result, "postgres: ");
        ++answered_;
        std::vector<Row> rows;
        const int count = PQntuples(result), columns = PQnfields(result);
        rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            Row row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result, r, c)) {
                    row.emplace_back(std::monostate{});
                    continue;
                }
                const char* value = PQgetvalue(result, r, c);
                const Oid type = PQftype(result, c);
                if (type == int8Oid || type == int4Oid || type == int2Oid) {
                    row.emplace_back(static_cast<std::int64_t>(std::strtoll(value, nullptr, 10)));
                } else {
                    row.emplace_back(std::string(value, static_cast<std::size_t>(PQgetlength(result, r, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        PQclear(result);
        return rows;
    }

    // Another process's vacuum of the same table is not waited for.
    void reclaim(const char* table) override {
        simple((std::string("VACUUM (SKIP_LOCKED, ANALYZE) ") + table).c_str());
    }

    void patient(bool on) override { patient_ = on; }

    void begin(bool) override { simple("BEGIN"); }
    void commit() override { simple("COMMIT"); }
    void rollback() override {
        if (!silent_ && PQtransactionStatus(db_) != PQTRANS_IDLE) simple("ROLLBACK");
    }

private:
    // A live server that ends a statement at its time-out answers within this much more.
    static constexpr std::chrono::milliseconds answerGrace{1000};

    // Begins the connection; `connect` completes it. The conninfo's own entries win over the default connect
    // time-out placed before it.
    static PGconn* start(const std::string& conninfo, std::chrono::milliseconds deadline) {
        const std::string seconds = std::to_string(std::max<long long>(1, (deadline.count() + 999) / 1000));
        const char* keywords[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {seconds.c_str(), conninfo.c_str(), nullptr};
        PGconn* db = PQconnectStartParams(keywords, values, 1);
        if (!db) throw DatabaseError("cannot connect to PostgreSQL: out of memory");
        return db;
    }

    // Drives the connection attempt, at most its connect time-out (libpq leaves that to its caller here), so that a
    // server that accepts and then says nothing (stopped, or its host gone) fails the attempt in time.
    void connect(std::chrono::milliseconds fallback) {
        auto limit = fallback;
        if (PQconninfoOption* options = PQconninfo(db_)) {
            for (const PQconninfoOption* option = options; option->keyword; ++option) {
                // As libpq reads it: 0 (or less) waits for ever, 1 is taken as 2.
                if (std::strcmp(option->keyword, "connect_timeout") == 0 && option->val && *option->val) {
                    const int seconds = std::atoi(option->val);
                    limit = seconds > 0 ? std::chrono::seconds(std::max(2, seconds)) : std::chrono::milliseconds::max();
                }
            }
            PQconninfoFree(options);
        }
        const auto until = limit == std::chrono::milliseconds::max() ? std::chrono::steady_clock::time_point::max()
                                                                     : std::chrono::steady_clock::now() + limit;
        for (PostgresPollingStatusType status = PGRES_POLLING_WRITING;;) {
            if (PQstatus(db_) == CONNECTION_BAD) status = PGRES_POLLING_FAILED;
            if (status == PGRES_POLLING_OK) break;
            if (status == PGRES_POLLING_FAILED)
                throw DatabaseError(std::string("cannot connect to PostgreSQL: ") + PQerrorMessage(db_));
            if (!wait(status == PGRES_POLLING_READING ? POLLIN : POLLOUT, until)) {
                throw NoAnswer("cannot connect to PostgreSQL: no answer within " + std::to_string(limit.count()) +
                               " ms");
            }
            status = PQconnectPoll(db_);
        }
        // From here every send returns at once: a server that takes no more bytes cannot hold a thread in send.
        if (PQsetnonblocking(db_, 1) != 0) throw DatabaseError("postgres: cannot make the connection non-blocking");
    }

    // Waits for the socket to be ready for `events`; false at `until`.
    bool wait(short events, std::chrono::steady_clock::time_point until) const {
        pollfd descriptor{PQsocket(db_), events, 0};
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            const int ready = ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return true;  // let libpq meet the failure itself
        }
    }

    // The answer to the statement just sent: its last result, or the first error (the caller frees it). A server
    // that says nothing for the deadline (stopped, or its host gone, so that its own statement time-out cannot
    // fire) counts as not answering: the connection is given up, the pool makes a new one later, and the caller
    // gets `Unavailable`.
    PGresult* await(const std::string& context) {
        const auto until =
            patient_ ? std::chrono::steady_clock::time_point::max() : std::chrono::steady_clock::now() + deadline_;
        for (;;) {
            const int flushed = PQflush(db_);
            if (flushed < 0) fail(nullptr, context);
            if (flushed == 0) break;
            if (!wait(POLLOUT | POLLIN, until)) giveUp(context);
            if (!PQconsumeInput(db_)) fail(nullptr, context);
        }
        PGresult* kept = nullptr;
        for (;;) {
            while (PQisBusy(db_)) {
                if (!wait(POLLIN, until)) {
                    PQclear(kept);
                    giveUp(context);
                }
                if (!PQconsumeInput(db_)) {
                    PQclear(kept);
                    fail(nullptr, context);
                }
            }
            PGresult* result = PQgetResult(db_);
            if (!result) return kept;
            const ExecStatusType status = PQresultStatus(result);
            if (kept && (PQresultStatus(kept) == PGRES_FATAL_ERROR || status != PGRES_FATAL_ERROR)) {
                PQclear(result);  // the first error stays; otherwise the last result
            } else {
                PQclear(kept);
                kept = result;
            }
        }
    }

    [[noreturn]] void giveUp(const std::string& context) {
        silent_ = true;
        throw NoAnswer(context + "no answer within " + std::to_string(deadline_.count()) + " ms");
    }

    void simple(const char* sql) {
        if (!PQsendQuery(db_, sql)) fail(nullptr, std::string("postgres ") + sql + ": ");
        PGresult* result = await(std::string("postgres ") + sql + ": ");
        if (PQresultStatus(result) != PGRES_COMMAND_OK) fail(result, std::string("postgres ") + sql + ": ");
        PQclear(result);
        ++answered_;
    }

    // Throws the failure `result` holds (a lost connection leaves none) and frees it.
    [[noreturn]] void fail(PGresult* result, const std::string& context) {
        const std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(db_);
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const bool full = state && std::string_view(state) == diskFullState;
        const bool unavailable = PQstatus(db_) != CONNECTION_OK || (state && notAnswering(state));
        PQclear(result);
        if (full) throw StorageFull(context + message);
        if (unavailable) throw Unavailable(context + message);
        throw DatabaseError(context + message);
    }

    // Prepares the statement once per connection, with `?` numbered as $1, $2 ...
    const std::string& prepare(std::string_view sql, std::size_t) {
        const auto found = statements_.find(sql);
        if (found != statements_.end()) return found->second;
        std::string numbered;
        int index = 0;
        for (const char c : sql) {
            if (c == '?') {
                numbered += '$' + std::to_string(++index);
            } else {
                numbered += c;
            }
        }
        std::string name = "s" + std::to_string(statements_.size());
        if (!PQsendPrepare(db_, name.c_str(), numbered.c_str(), 0, nullptr)) fail(nullptr, "postgres prepare: ");
        PGresult* result = await("postgres prepare: ");
        if (PQresultStatus(result) != PGRES_COMMAND_OK) fail(result, "postgres prepare: ");
        PQclear(result);
        ++answered_;
        return statements_.emplace(std::string(sql), std::move(name)).first->second;
    }

    PGconn* db_;
    std::chrono::milliseconds deadline_;  // for an answer to a statement
    bool silent_ = false;                 // a statement got no answer in time: the connection is given up
    bool patient_ = false;                // no deadline for now
    std::map<std::string, std::string, std::less<>> statements_;
};

}  // namespace

std::unique_ptr<Connection> openPostgres(const std::string& conninfo, std::chrono::milliseconds deadline) {
    return std::make_unique<PostgresConnection>(conninfo, deadline);
}

}  // namespace backend
