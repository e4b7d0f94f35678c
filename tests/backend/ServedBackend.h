#pragma once

// What the tests of a server process over a database of its own share: the server on SQLite or on the program's
// PostgreSQL cluster, workouts written straight into its database, accounts, and requests written byte for byte.

#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BackendHarness.h"

namespace backend::test {

// Whether a server's resident memory can be judged: the sanitizers' allocator keeps freed memory in quarantine, so
// under them the resident set says nothing of what is held.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryJudged = false;
#else
constexpr bool kMemoryJudged = true;
#endif

// One PostgreSQL cluster for the whole program, started on first use.
inline harness::PostgresCluster& cluster() {
    static harness::PostgresCluster shared;
    return shared;
}

// Workouts as a test writes them straight into the database: the i-th at `start + i * step` with `pushUps(i)`
// push-ups.
struct Rows {
    std::int64_t count = 0;
    std::int64_t start = 0;
    std::int64_t step = 1000;
    bool most = false;  // 10,000 push-ups each, else (i * 37) % 10,001
    std::int64_t at(std::int64_t i) const { return start + i * step; }
    std::int64_t pushUps(std::int64_t i) const { return most ? 10'000 : i * 37 % 10'001; }
    std::string pushUpsSql() const { return most ? "10000" : "(i * 37) % 10001"; }
};

// A server with a database of its own: `engine` is "sqlite" or "postgres", `name` names its folder and database,
// `arguments` come before those of the database. `guardMs` bounds a wait for the SQLite file's lock.
class ServedBackend {
public:
    ServedBackend(const std::string& engine, const std::string& name, std::vector<std::string> arguments, int guardMs)
        : folder_("plimset-" + name + "-test"), guardMs_(guardMs) {
        if (engine == "postgres") {
            static std::atomic<int> databases{0};
            database_ = name + std::to_string(++databases);
            conninfo_ = cluster().createDatabase(database_);
            arguments.insert(arguments.end(), {"--postgres", conninfo_});
        } else {
            arguments.insert(arguments.end(), {"--data", (folder_.path() / "data").string()});
        }
        process_ = std::make_unique<harness::BackendProcess>(arguments);
    }
    // The server stops once every call has ended, and its heavy lane's books balance.
    ~ServedBackend() { EXPECT_EQ(process_->stop(), ""); }
    ServedBackend(const ServedBackend&) = delete;
    ServedBackend& operator=(const ServedBackend&) = delete;
    int port() const { return process_->port(); }
    pid_t pid() const { return process_->pid(); }
    const std::string& conninfo() const { return conninfo_; }

    // Writes the rows for `uid` straight into the database, as a long use of the app would have.
    void seed(const std::string& uid, const Rows& rows) const {
        const std::string series = "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i + 1 < " +
                                   std::to_string(rows.count) + ") ";
        const std::string values = "SELECT '" + uid + "', " + std::to_string(rows.start) + " + i * " +
                                   std::to_string(rows.step) + ", " + rows.pushUpsSql() + " FROM s";
        // The player's kept count of workouts follows, as the server's own saves keep it.
        const std::string counted =
            "; UPDATE users SET workout_count = (SELECT count(*) FROM workouts w WHERE"
            " w.uid = users.uid) WHERE uid = '" +
            uid + "'";
        if (rows.count == 0) return;
        if (!database_.empty()) {
            cluster().execute(database_, series + "INSERT INTO workouts (uid, at_ms, push_ups) " + values + counted);
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder_.path() / "data" / "backend.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, guardMs_);
        const std::string sql = "INSERT INTO workouts (uid, at_ms, push_ups) " + series + values + counted;
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

private:
    harness::TemporaryDirectory folder_;
    int guardMs_;
    std::string database_;
    std::string conninfo_;
    std::unique_ptr<harness::BackendProcess> process_;
};

struct User {
    std::string uid;
    std::string token;
};

inline User signUp(harness::BackendClient& client, const std::string& playerId) {
    const harness::Reply reply =
        client.call("signIn", {{"playerId", playerId}, {"teamPlayerId", ""}, {"displayName", playerId}});
    EXPECT_EQ(reply.status, 200) << reply.text;
    return {reply.body["result"]["uid"], reply.body["result"]["token"]};
}

// A call of `name` with the session `token`, as the bytes of a request on a connection of its own.
inline std::string request(const std::string& name, const std::string& token, const std::string& body,
                           const std::string& host = "127.0.0.1") {
    return "POST /" + name + " HTTP/1.1\r\nHost: " + host +
           "\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline const std::string downloadBody = R"({"data":null})";

// Reads from the connection until `marker` has arrived (or it closes, or `guardMs` passes); what arrived.
inline std::string receiveUntil(harness::RawConnection& connection, const std::string& marker, int guardMs) {
    std::string received;
    char buffer[4096];
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (received.find(marker) == std::string::npos && std::chrono::steady_clock::now() < guard) {
        pollfd poller{connection.descriptor(), POLLIN, 0};
        if (::poll(&poller, 1, 1000) <= 0) continue;
        const ssize_t count = ::recv(connection.descriptor(), buffer, sizeof buffer, 0);
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
}

}  // namespace backend::test
