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
#include <type_traits>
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

// The database cannot serve the operation now, though nothing is wrong with it: no connection came free within the
// pool's wait, no connection can be made (the database is down or restarting), the connection was lost, a
// statement ran past its time-out, or SQLite's write lock stayed held past its busy time-out. The service answers
// code 14 (unavailable) with Retry-After, so that a client or load balancer tries again later rather than taking
// it for a fault.
class Unavailable : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The database said nothing for the whole deadline (a server stopped, or its host gone): its own statement
// time-out cannot end the wait, so the client's does. The connection is given up (the pool makes a new one later)
// and the operation is not run again, since a second try would wait as long.
class NoAnswer : public Unavailable {
public:
    using Unavailable::Unavailable;
};

// The database's storage has no room for a write (SQLite: SQLITE_FULL; PostgreSQL: SQLSTATE 53100, disk_full).
// Nothing of the failed write is kept; the service answers code 14, and /healthz reports it until a write goes
// through again.
class StorageFull : public DatabaseError {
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
    // False once the connection is unusable (its server went away); the pool then makes a new one.
    virtual bool healthy() const { return true; }
    // How many statements the engine has answered on this connection: unchanged across a failure, it tells the
    // pool that nothing of the failed operation reached the database.
    std::uint64_t answered() const { return answered_; }
    // How many write transactions this connection has committed.
    std::uint64_t writesCommitted() const { return writesCommitted_; }
    // The bytes of the values its statements have sent the database (a text's length, 8 for a number): what a write
    // that commits or is refused weighs, for the health check's rule on room (ConnectionPool::storageFull).
    std::uint64_t bytesSent() const { return bytesSent_; }
    // Gives the space of deleted rows back to `table` (a name of the caller's own, never outside input) and
    // renews its statistics, so that index scans stop stepping over them. PostgreSQL keeps deleted rows in its
    // indexes until a vacuum; SQLite removes them as it deletes, so there it does nothing.
    virtual void reclaim(const char* table) { (void)table; }
    // Throws `StorageFull` when the storage the database writes to has no room left for a small write, or for one
    // that sends `bytes` of values (as `bytesSent` counts them), or `DatabaseError` when it cannot be written at all;
    // for /healthz. SQLite reserves room beside the database file and gives it back; PostgreSQL's storage is out of
    // the server's reach, so there it does nothing (the health check writes rows instead).
    virtual void probeRoom(std::uint64_t bytes) { (void)bytes; }
    // While on, a statement's answer is waited for however long it takes (a migration step that rewrites every row,
    // behind another process's migration): the deadline of `openPostgres` does not apply.
    virtual void patient(bool on) { (void)on; }

protected:
    // Each statement's values, as the engine sends them.
    void sending(const std::vector<Value>& parameters) {
        for (const Value& value : parameters) {
            if (const auto* string = std::get_if<std::string>(&value)) {
                bytesSent_ += string->size();
            } else {
                bytesSent_ += 8;
            }
        }
    }
    std::uint64_t answered_ = 0;

private:
    friend class Transaction;
    std::uint64_t writesCommitted_ = 0;
    std::uint64_t bytesSent_ = 0;
};

// Rolls back unless committed.
class Transaction {
public:
    Transaction(Connection& connection, bool write) : connection_(connection), write_(write) {
        connection_.begin(write);
    }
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
        if (write_) ++connection_.writesCommitted_;
    }

private:
    Connection& connection_;
    bool write_;
    bool done_ = false;
};

// SQLite: the file `path`, write-ahead log, a busy time-out. The file and its -wal and -shm side files are
// readable and writable by their owner only.
std::unique_ptr<Connection> openSqlite(const std::string& path);
// PostgreSQL through libpq: `conninfo` is a connection string or URI. A connection attempt gives up after
// `deadline` (whole seconds, unless the conninfo names its own `connect_timeout`); the server ends a statement
// after `deadline` (its `statement_timeout`, unless the conninfo sets one, for example
// `options='-c statement_timeout=5s'`), and a statement whose answer has not come a second after that is given up
// by the client (`NoAnswer`), which a stopped server cannot do itself.
inline constexpr std::chrono::milliseconds defaultDatabaseDeadline{10'000};
std::unique_ptr<Connection> openPostgres(const std::string& conninfo,
                                         std::chrono::milliseconds deadline = defaultDatabaseDeadline);

// A fixed number of connections shared by the server's threads; `acquire` waits for a free one, at most `wait`,
// then throws `Unavailable`.
//
// `run` is how operations use it: a connection found lost (its database restarted, say) is replaced, and with it
// every idle connection made before, which went with the same server; the operation runs once more on a new
// connection when nothing of it reached the database, that is when its first statement failed for the lost
// connection. Every operation's first statement is BEGIN, a read, or a delete that may run twice (the sweep of
// passed periods), so a second run never repeats a write the first may have committed. A failure after a
// statement was answered (a COMMIT lost on its way back included) is not run again: the caller gets the error.
// `run` also notes a write refused for want of space (`StorageFull`) until a write transaction at least as large
// commits.
class ConnectionPool {
public:
    using Factory = std::function<std::unique_ptr<Connection>()>;
    ConnectionPool(Factory factory, std::size_t size, std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Makes no connection until one is asked for, so that a database that cannot be opened yet (its disk full)
    // fails the calls rather than the start.
    ConnectionPool(Engine engine, Factory factory, std::size_t size,
                   std::chrono::milliseconds wait = std::chrono::seconds(10));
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

    // `fresh`: a connection made now, not an idle one.
    Lease acquire(bool fresh = false);
    // A connection outside the pool's count, for a caller that must not wait behind the pool's users (the health
    // check); throws `StorageFull` when the database's disk has no room to open it, else `Unavailable` when none
    // can be made.
    std::unique_ptr<Connection> connect();
    Engine engine() const { return engine_; }

    template <class Work>
    decltype(auto) run(Work&& work) {
        for (bool again = false;; again = true) {
            Lease lease = acquire(again);
            const Mark mark{lease->answered(), lease->writesCommitted(), lease->bytesSent()};
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<Work&, Connection&>>) {
                    work(*lease);
                    succeeded(*lease, mark);
                    return;
                } else {
                    auto result = work(*lease);
                    succeeded(*lease, mark);
                    return result;
                }
            } catch (const DatabaseError& error) {
                if (!runAgain(*lease, mark, error, again)) throw;
            }
        }
    }

    // True from a write refused for want of space until a write transaction at least as large commits (one that
    // sent at least as many bytes of values before it was refused): a small write that finds room says nothing of
    // a large one, which a full disk may refuse while the small ones pass.
    bool storageFull() const;
    // The bytes of values the latest write refused for want of space had sent; 0 when `storageFull` is false.
    std::uint64_t refusedBytes() const;
    // Counts the refusals for want of space, so that a watcher tells a new one from one it has seen.
    std::uint64_t storageFailures() const;
    // A write of the caller's own of `bytes` went through: the storage has room again, unless another refusal came
    // after the `failures`-th or the refused write was larger.
    void storageRoomSeen(std::uint64_t failures, std::uint64_t bytes);

private:
    struct State;
    struct Mark {
        std::uint64_t answered;
        std::uint64_t writesCommitted;
        std::uint64_t bytesSent;
    };
    void release(std::unique_ptr<Connection> connection);
    void succeeded(Connection& connection, const Mark& mark);
    bool runAgain(Connection& connection, const Mark& mark, const DatabaseError& error, bool again);
    void dropIdle();
    Factory factory_;
    std::chrono::milliseconds wait_;
    std::unique_ptr<State> state_;
    Engine engine_;
};

}  // namespace backend
