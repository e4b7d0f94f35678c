#include <libpq-fe.h>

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
    explicit PostgresConnection(const std::string& conninfo) : db_(connect(conninfo)) {
        if (!db_ || PQstatus(db_) != CONNECTION_OK) {
            const std::string message = db_ ? PQerrorMessage(db_) : "out of memory";
            PQfinish(db_);
            throw DatabaseError("cannot connect to PostgreSQL: " + message);
        }
        PQclear(PQexec(db_, "SET client_min_messages = warning"));
        if (conninfo.find("statement_timeout") == std::string::npos) {
            simple((std::string("SET statement_timeout = '") + defaultStatementTimeout + "'").c_str());
        }
    }

    ~PostgresConnection() override { PQfinish(db_); }

    Engine engine() const override { return Engine::postgres; }
    bool healthy() const override { return PQstatus(db_) == CONNECTION_OK; }

    std::vector<Row> query(std::string_view sql, const std::vector<Value>& parameters) override {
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
        PGresult* result =
            PQexecPrepared(db_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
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

    void begin(bool) override { simple("BEGIN"); }
    void commit() override { simple("COMMIT"); }
    void rollback() override {
        if (PQtransactionStatus(db_) != PQTRANS_IDLE) simple("ROLLBACK");
    }

private:
    // The conninfo's own entries win over the default connect time-out placed before it.
    static PGconn* connect(const std::string& conninfo) {
        const char* keywords[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {defaultConnectTimeoutSeconds, conninfo.c_str(), nullptr};
        return PQconnectdbParams(keywords, values, 1);
    }

    void simple(const char* sql) {
        PGresult* result = PQexec(db_, sql);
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
        PGresult* result = PQprepare(db_, name.c_str(), numbered.c_str(), 0, nullptr);
        if (PQresultStatus(result) != PGRES_COMMAND_OK) fail(result, "postgres prepare: ");
        PQclear(result);
        ++answered_;
        return statements_.emplace(std::string(sql), std::move(name)).first->second;
    }

    PGconn* db_;
    std::map<std::string, std::string, std::less<>> statements_;
};

}  // namespace

std::unique_ptr<Connection> openPostgres(const std::string& conninfo) {
    return std::make_unique<PostgresConnection>(conninfo);
}

}  // namespace backend
