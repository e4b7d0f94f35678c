#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "Database.h"
#include "ThreadPriority.h"
#include "WriteLine.h"

namespace backend {
namespace {

// Makes the database file if it is missing, and it and its side files (which SQLite creates with the file's
// mode) readable and writable by the owner only. An existing file is never opened here: closing a descriptor of a
// file drops every POSIX lock the process holds on it, the locks of SQLite's connections already open included,
// and another process could then take the database for unused (and delete its write-ahead log) while they read.
void ownerOnly(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);  // made just now: no connection holds it yet
    } else if (errno != EEXIST) {
        throw DatabaseError("cannot open " + path + ": " + std::strerror(errno));
    }
    if (::chmod(path.c_str(), 0600) != 0)
        throw DatabaseError("cannot make " + path + " private: " + std::strerror(errno));
    for (const char* side : {"-wal", "-shm"}) ::chmod((path + side).c_str(), 0600);
}

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::string& path) : path_(path), line_(WriteLine::ofFile(path)) {
        ownerOnly(path);
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw DatabaseError("cannot open " + path + ": " + message);
        }
        try {
            sqlite3_busy_timeout(db_, static_cast<int>(writeGuard.count()));
            // Opening in write-ahead-log mode makes the shared-memory file (32 KiB): a full disk fails here.
            query("PRAGMA journal_mode = WAL", {});
            query("PRAGMA synchronous = NORMAL", {});
            query("PRAGMA foreign_keys = ON", {});
        } catch (...) {
            close();
            throw;
        }
    }

    ~SqliteConnection() override { close(); }

    Engine engine() const override { return Engine::sqlite; }

    std::vector<Row> query(std::string_view sql, const std::vector<Value>& parameters) override {
        sending(parameters);
        sqlite3_stmt* statement = prepare(sql);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            const Value& value = parameters[i];
            int rc;
            if (const auto* number = std::get_if<std::int64_t>(&value)) {
                rc = sqlite3_bind_int64(statement, index, *number);
            } else if (const auto* string = std::get_if<std::string>(&value)) {
                rc = sqlite3_bind_text(statement, index, string->data(), static_cast<int>(string->size()),
                                       SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_null(statement, index);
            }
            if (rc != SQLITE_OK) fail("bind");
        }
        std::vector<Row> rows;
        for (;;) {
            const int rc = sqlite3_step(statement);
            if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
                sqlite3_reset(statement);
                fail("step");
            }
            // The database answers this connection's write transaction: the writers behind it are not refused.
            if (inLine_) line_->answered();
            if (rc == SQLITE_DONE) break;
            const int columns = sqlite3_column_count(statement);
            Row row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                    case SQLITE_INTEGER:
                        row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, c)));
                        break;
                    case SQLITE_NULL:
                        row.emplace_back(std::monostate{});
                        break;
                    default:
                        row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                                     static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(statement);
        return rows;
    }

    // A file made beside the database and removed again: only a file system with room left (and writable at all)
    // takes it. It is as large as the write it stands for needs: a page, what the write-ahead log must still grow by
    // before it holds a small transaction's pages (after a start the log is empty, and a first write grows it by
    // several pages; once grown, its frames are reused), and for a write of `bytes` of values three times that, the
    // pages its rows and their index take, not full. The file is gone between checks, so the room it proves is room
    // not yet taken.
    void probeRoom(std::uint64_t bytes) override {
        struct stat log {};
        const off_t logged = ::stat((path_ + "-wal").c_str(), &log) == 0 ? log.st_size : 0;
        const off_t room = pageSize + std::max<off_t>(0, logFirstGrowth - logged) + static_cast<off_t>(3 * bytes);
        const std::string probe = path_ + "-room";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) throw DatabaseError("cannot write beside " + path_ + ": " + std::strerror(errno));
        const int failed = ::posix_fallocate(fd, 0, room);
        ::unlink(probe.c_str());
        ::close(fd);
        if (failed == ENOSPC || failed == EDQUOT) throw StorageFull("no room left on the disk holding " + path_);
        if (failed != 0) throw DatabaseError("cannot write beside " + path_ + ": " + std::strerror(failed));
    }

    void begin(bool write) override {
        if (write) {
            // The heavy lane's writers give way to the others'.
            if (!line_->enter(writesGiveWay()))
                throw Unavailable("sqlite: the database did not answer the writer ahead for the busy time-out");
            inLine_ = true;
        }
        try {
            query(write ? "BEGIN IMMEDIATE" : "BEGIN", {});
        } catch (...) {
            leaveLine();
            throw;
        }
    }
    void commit() override {
        try {
            query("COMMIT", {});
        } catch (...) {
            // A commit that failed may leave the transaction open, for the rollback that follows.
            if (sqlite3_get_autocommit(db_)) leaveLine();
            throw;
        }
        leaveLine();
    }
    void rollback() override {
        struct Leave {
            SqliteConnection& connection;
            ~Leave() { connection.leaveLine(); }
        } leave{*this};
        if (!sqlite3_get_autocommit(db_)) query("ROLLBACK", {});
    }

private:
    static constexpr off_t pageSize = 4096;
    // The log's header and 16 frames (a page and its 24-byte header each): more than a call's write transaction
    // touches (a first sign-in after a start, the largest of them, wrote 6).
    static constexpr off_t logFirstGrowth = 32 + 16 * (pageSize + 24);

    void leaveLine() {
        if (!inLine_) return;
        inLine_ = false;
        line_->leave();
    }

    void close() {
        leaveLine();
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        statements_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    sqlite3_stmt* prepare(std::string_view sql) {
        const std::string key(sql);
        const auto found = statements_.find(key);
        if (found != statements_.end()) return found->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                               nullptr) != SQLITE_OK) {
            fail("prepare");
        }
        statements_.emplace(key, statement);
        return statement;
    }

    [[noreturn]] void fail(const char* step) {
        std::string message = std::string("sqlite ") + step + ": " + sqlite3_errmsg(db_);
        // A write that finds no room is SQLITE_FULL; an I/O error whose cause is ENOSPC is the same.
        const int code = sqlite3_extended_errcode(db_) & 0xff;
        if (code == SQLITE_FULL || (code == SQLITE_IOERR && sqlite3_system_errno(db_) == ENOSPC)) {
            throw StorageFull(message + " (no room left on the disk holding " + path_ + ")");
        }
        // Another writer held the database past the busy time-out.
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) throw Unavailable(std::move(message));
        throw DatabaseError(std::move(message));
    }

    std::string path_;
    std::shared_ptr<WriteLine> line_;
    bool inLine_ = false;  // this connection's write transaction holds the line
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace

std::unique_ptr<Connection> openSqlite(const std::string& path) { return std::make_unique<SqliteConnection>(path); }

}  // namespace backend
