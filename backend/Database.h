#pragma once

// One connection to the server's database, whichever engine holds it. SQL is written once with `?` for each
// bound parameter; the PostgreSQL connection numbers them. Nothing reaches the engines but bound parameters.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace backend {

using Value = std::variant<std::monostate, std::int64_t, std::string>;
using Row = std::vector<Value>;

std::int64_t integer(const Value& value);
const std::string& text(const Value& value);

// A failure of the engine; the service answers it with code 13 and logs the message.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No connection came free within the pool's wait: the service answers code 14 (unavailable), so that a client
// or load balancer tries again later rather than waiting without end.
class Unavailable : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

enum class Engine { sqlite, postgres };

class Connection {
public:
    virtual ~Connection() = default;
    virtual Engine engine() const = 0;
    // Runs one statement; the rows it returns (none for a statement without result).
    virtual std::vector<Row> query(std::string_view sql, const std::vector<Value>& parameters = {}) = 0;
    // A write transaction takes the write lock at once (SQLite's BEGIN IMMEDIATE), so two writers never
    // deadlock upgrading their locks.
    virtual void begin(bool write) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // False once the connection is unusable; the pool then makes a new one.
    virtual bool healthy() const { return true; }
    // Gives the space of deleted rows back to `table` (a name of the caller's own, never outside input) and
    // renews its statistics, so that index scans stop stepping over them. PostgreSQL keeps deleted rows in its
    // indexes until a vacuum; SQLite removes them as it deletes, so there it does nothing.
    virtual void reclaim(const char* table) { (void)table; }
};

// Rolls back unless committed.
class Transaction {
public:
    Transaction(Connection& connection, bool write) : connection_(connection) { connection_.begin(write); }
    ~Transaction() {
        if (!done_) {
            try {
                connection_.rollback();
            } catch (const DatabaseError&) {
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        connection_.commit();
        done_ = true;
    }

private:
    Connection& connection_;
    bool done_ = false;
};

// SQLite: the file `path`, write-ahead log, a busy time-out. The file and its -wal and -shm side files are
// readable and writable by their owner only.
std::unique_ptr<Connection> openSqlite(const std::string& path);
// PostgreSQL through libpq: `conninfo` is a connection string or URI. A connection gives up after
// `connect_timeout` seconds (10 unless the conninfo names one) and each statement after 30 s (unless the conninfo
// sets `statement_timeout` itself, for example `options='-c statement_timeout=5s'`).
std::unique_ptr<Connection> openPostgres(const std::string& conninfo);
inline constexpr const char* defaultConnectTimeoutSeconds = "10";
inline constexpr const char* defaultStatementTimeout = "30s";

// A fixed number of connections shared by the server's threads; `acquire` waits for a free one, at most `wait`,
// then throws `Unavailable`.
class ConnectionPool {
public:
    using Factory = std::function<std::unique_ptr<Connection>()>;
    ConnectionPool(Factory factory, std::size_t size, std::chrono::milliseconds wait = std::chrono::seconds(10));
    ~ConnectionPool();

    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
            : pool_(&pool), connection_(std::move(connection)) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

    private:
        ConnectionPool* pool_;
        std::unique_ptr<Connection> connection_;
    };

    Lease acquire();
    Engine engine() const { return engine_; }

private:
    struct State;
    void release(std::unique_ptr<Connection> connection);
    Factory factory_;
    std::chrono::milliseconds wait_;
    std::unique_ptr<State> state_;
    Engine engine_;
};

}  // namespace backend
