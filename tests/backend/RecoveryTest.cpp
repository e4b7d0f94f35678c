// plimset-backend when its database fails under it and comes back: a PostgreSQL restart under a full pool of
// connections, and a disk with no room left, on SQLite and on PostgreSQL. Real server processes on loopback; the
// server reads its time from a file the test writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "BackendHarness.h"
#include "Database.h"
#include "Protocol.h"
#include "Store.h"

namespace backend {
namespace {

using harness::BackendClient;
using harness::BackendProcess;
using harness::PostgresCluster;
using harness::Reply;
using harness::TemporaryDirectory;
using nlohmann::json;

// Tuesday 2024-03-05 22:30 UTC.
constexpr std::int64_t t0 = 1709677800000;

// One PostgreSQL cluster for the whole program, started on first use; these tests stop and start it.
PostgresCluster& cluster() {
    static PostgresCluster shared;
    return shared;
}

std::string newDatabaseName(const std::string& prefix) {
    static std::atomic<int> count{0};
    return prefix + std::to_string(++count);
}

// A server on SQLite in `data`, or on the PostgreSQL database `conninfo`, with its clock in `folder`.
class Server {
public:
    Server(const TemporaryDirectory& folder, const std::string& conninfo, const std::filesystem::path& data,
           const std::vector<std::string>& extra = {})
        : clock_(folder.path() / "clock") {
        setTime(t0);
        std::vector<std::string> arguments{"--clock-file", clock_.string()};
        if (conninfo.empty()) {
            arguments.insert(arguments.end(), {"--data", data.string()});
        } else {
            arguments.insert(arguments.end(), {"--postgres", conninfo});
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        process_ = std::make_unique<BackendProcess>(arguments);
    }
    // The server stops once every call has ended, and its heavy lane's books balance.
    ~Server() { EXPECT_EQ(process_->stop(), ""); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    void setTime(std::int64_t ms) const { std::ofstream(clock_) << ms; }
    int port() const { return process_->port(); }
    int health() const { return BackendClient(port()).get("/healthz").status; }

private:
    std::filesystem::path clock_;
    std::unique_ptr<BackendProcess> process_;
};

std::string signUp(BackendClient& client, const std::string& playerId) {
    const Reply reply = client.call("signIn", {{"playerId", playerId}, {"teamPlayerId", ""}, {"displayName", "Anna"}});
    EXPECT_EQ(reply.status, 200) << reply.text;
    return reply.status == 200 ? reply.body["result"]["token"].get<std::string>() : std::string();
}

// `count` calls at once, each on a connection of its own; their statuses. The friends board: a light call (heavy
// ones, such as downloads, run a few at a time and could never fill the pool).
std::vector<int> concurrentCalls(int port, int count, const std::string& token) {
    std::vector<int> statuses(static_cast<std::size_t>(count), 0);
    std::vector<std::thread> callers;
    for (int i = 0; i < count; ++i) {
        callers.emplace_back([&, i] {
            try {
                BackendClient client(port);
                statuses[static_cast<std::size_t>(i)] = client.call("leaderboardFriends2", nullptr, token).status;
            } catch (const std::exception&) {
                statuses[static_cast<std::size_t>(i)] = -1;
            }
        });
    }
    for (auto& caller : callers) caller.join();
    return statuses;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A database server the test restarts: a connection made before the restart is lost at its next statement. The
// statements it answered are in `answered`, in order; `lostAfter` makes the server go away after running a
// statement but before its answer arrives (a COMMIT whose answer is lost, say).
struct FakeServer {
    int restarts = 0;
    bool down = false;
    std::vector<std::string> answered;
    std::string lostAfter;
    std::string refused;  // a statement the server refuses (a constraint, say), the connection kept
    int connectionsMade = 0;
};

class FakeConnection final : public Connection {
public:
    explicit FakeConnection(FakeServer& server) : server_(server), madeAt_(server.restarts) {
        if (server.down) throw DatabaseError("cannot connect");
        ++server.connectionsMade;
    }
    Engine engine() const override { return Engine::postgres; }
    bool healthy() const override { return !lost_; }
    std::vector<Row> query(std::string_view sql, const std::vector<Value>&) override {
        run(std::string(sql));
        return {};
    }
    void begin(bool) override { run("BEGIN"); }
    void commit() override { run("COMMIT"); }
    void rollback() override {
        if (!lost_) run("ROLLBACK");
    }

private:
    void run(const std::string& statement) {
        if (lost_ || madeAt_ != server_.restarts) {
            lost_ = true;
            throw DatabaseError("server closed the connection unexpectedly");
        }
        if (statement == server_.refused) throw DatabaseError("violates a constraint");
        server_.answered.push_back(statement);
        if (statement == server_.lostAfter) {
            lost_ = true;
            server_.lostAfter.clear();
            throw DatabaseError("server closed the connection unexpectedly");
        }
        ++answered_;
    }
    FakeServer& server_;
    int madeAt_;
    bool lost_ = false;
};

// What the pool runs again after a lost connection: only an operation nothing of which reached the database. One
// that fails for a database that did not answer is `Unavailable` (the caller is asked to try again later); one
// the database refused is a plain failure.
TEST(BackendRecovery, OnlyAnOperationWhoseFirstStatementMetTheLostConnectionRunsAgain) {
    enum class Outcome { succeeds, unavailable, refused };
    struct Case {
        const char* what;
        std::function<void(FakeServer&)> between;  // after the pool's connections were made, before the operation
        Outcome outcome;
        std::vector<std::string> answered;  // by the server during the operation
    };
    const std::vector<std::string> once{"BEGIN", "INSERT", "COMMIT"};
    const Case cases[] = {
        {"a restart before the operation", [](FakeServer& server) { ++server.restarts; }, Outcome::succeeds, once},
        {"lost after BEGIN was answered",
         [](FakeServer& server) { server.lostAfter = "INSERT"; },
         Outcome::unavailable,
         {"BEGIN", "INSERT"}},
        {"the COMMIT's answer lost", [](FakeServer& server) { server.lostAfter = "COMMIT"; }, Outcome::unavailable,
         once},
        {"down still at the second run",
         [](FakeServer& server) {
             ++server.restarts;
             server.down = true;
         },
         Outcome::unavailable,
         {}},
        {"a statement refused on a live connection",
         [](FakeServer& server) { server.refused = "INSERT"; },
         Outcome::refused,
         {"BEGIN", "ROLLBACK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server;
        ConnectionPool pool([&] { return std::make_unique<FakeConnection>(server); }, 4);
        c.between(server);
        server.answered.clear();
        int runs = 0;
        const auto operation = [&] {
            pool.run([&](Connection& connection) {
                ++runs;
                Transaction transaction(connection, true);
                connection.query("INSERT");
                transaction.commit();
            });
        };
        switch (c.outcome) {
            case Outcome::succeeds:
                EXPECT_NO_THROW(operation());
                EXPECT_EQ(runs, 2);
                break;
            case Outcome::unavailable:
                EXPECT_THROW(operation(), Unavailable);
                EXPECT_LE(runs, 2);
                break;
            case Outcome::refused:
                try {
                    operation();
                    ADD_FAILURE() << "the refused statement went through";
                } catch (const Unavailable&) {
                    ADD_FAILURE() << "a refusal was taken for a database that did not answer";
                } catch (const DatabaseError&) {
                }
                EXPECT_EQ(runs, 1);
                break;
        }
        EXPECT_EQ(server.answered, c.answered);
    }
}

// After a restart the pool's idle connections, all made before it, go at the first one found lost: one operation
// meets a lost connection, not one per pooled connection.
TEST(BackendRecovery, TheIdleConnectionsMadeBeforeALostOneAreReplacedWithIt) {
    FakeServer server;
    ConnectionPool pool([&] { return std::make_unique<FakeConnection>(server); }, 8);
    {
        std::vector<ConnectionPool::Lease> leases;
        for (int i = 0; i < 8; ++i) leases.push_back(pool.acquire());
    }
    ASSERT_EQ(server.connectionsMade, 8);
    ++server.restarts;
    int runs = 0;
    for (int i = 0; i < 8; ++i) {
        pool.run([&](Connection& connection) {
            ++runs;
            connection.query("SELECT 1");
        });
    }
    EXPECT_EQ(runs, 9);  // eight operations, one of them twice
    EXPECT_EQ(server.connectionsMade, 9);
}

// After a restart of PostgreSQL, every connection the pool made before it is gone. Once the database is back the
// first health check answers 200 and every call succeeds: a lost connection is replaced, with the idle ones made
// before it, and an operation that met it first thing runs again on a new one. The rows: nothing asked while the
// database was down (every pooled connection still stale when it returns), then the health check first or 40
// calls at once first (several meet a stale connection together); and a health check while it was down (503).
TEST(BackendRecovery, AfterAPostgresRestartUnderAFullPoolTheFirstHealthCheckAndEveryCallSucceed) {
    constexpr int poolSize = 32;  // the server's most
    constexpr int callers = 40;
    struct Row {
        const char* what;
        bool checkedWhileDown;
        bool callsFirst;
    };
    const Row rows[] = {{"nothing asked while down, /healthz first", false, false},
                        {"nothing asked while down, calls first", false, true},
                        {"/healthz while down", true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryDirectory folder("plimset-recovery-test");
        const std::string name = newDatabaseName("restart");
        const std::string conninfo = cluster().createDatabase(name);
        // A generous connect time-out and deadline: 32 connections made at once on a busy machine are not what this is
        // about.
        const Server server(folder, conninfo + " connect_timeout=300", {},
                            {"--threads", std::to_string(poolSize), "--database-deadline", "300"});
        BackendClient client(server.port());
        const std::string token = signUp(client, "G:1");

        // Every connection of the pool made: the calls wait on a lock the test holds until the pool's 32 all wait.
        {
            auto holder = openPostgres(conninfo);
            auto watcher = openPostgres(conninfo);
            Transaction hold(*holder, true);
            holder->query("LOCK TABLE users IN ACCESS EXCLUSIVE MODE");
            std::vector<int> statuses;
            std::thread calls([&] { statuses = concurrentCalls(server.port(), callers, token); });
            const auto waiting = [&] {
                return integer(
                    watcher->query("SELECT count(*) FROM pg_stat_activity WHERE datname = ?"
                                   " AND wait_event_type = 'Lock'",
                                   {name})[0][0]);
            };
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (waiting() < poolSize && std::chrono::steady_clock::now() < deadline) {
            }
            EXPECT_EQ(waiting(), poolSize);
            hold.commit();
            calls.join();
            EXPECT_EQ(statuses, std::vector<int>(callers, 200));
        }

        cluster().stop();
        if (row.checkedWhileDown) {
            EXPECT_EQ(server.health(), 503);
        }
        cluster().start();
        // The database answers again from here: pg_ctl returns once it accepts connections.
        const auto back = std::chrono::steady_clock::now();
        if (row.callsFirst) {
            EXPECT_EQ(concurrentCalls(server.port(), callers, token), std::vector<int>(callers, 200));
            const double served = millisecondsSince(back);
            EXPECT_EQ(server.health(), 200);
            std::printf("database back: %d calls answered after %.0f ms\n", callers, served);
        } else {
            EXPECT_EQ(server.health(), 200);
            const double healthy = millisecondsSince(back);
            EXPECT_EQ(concurrentCalls(server.port(), callers, token), std::vector<int>(callers, 200));
            std::printf("database back: /healthz 200 after %.0f ms, %d calls answered after %.0f ms\n", healthy,
                        callers, millisecondsSince(back));
        }
        cluster().execute("postgres", "DROP DATABASE " + name + " WITH (FORCE)");
    }
}

// A small tmpfs of the test's own for the database's files, which only root may mount.
class SmallDisk {
public:
    explicit SmallDisk(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::create_directories(path_);
        mounted_ = geteuid() == 0 && ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=512k,mode=0700") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    void grow() const { ASSERT_EQ(::mount("tmpfs", path_.c_str(), nullptr, MS_REMOUNT, "size=64m,mode=0700"), 0); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

// A PostgreSQL database whose tables live on `disk` (a tablespace there), dropped with its tablespace at the end.
class DatabaseOnDisk {
public:
    explicit DatabaseOnDisk(const SmallDisk& disk) : name_(newDatabaseName("fulldisk")), space_(name_ + "_space") {
        // The cluster runs as nobody under root: the tablespace's folder is its, and the way there open to it.
        if (geteuid() == 0) {
            if (::chown(disk.path().c_str(), 65534, 65534) != 0) throw std::runtime_error("cannot hand the disk over");
            ::chmod(disk.path().parent_path().c_str(), 0711);
        }
        cluster().execute("postgres", "CREATE TABLESPACE " + space_ + " LOCATION '" + disk.path().string() + "'");
        conninfo_ = cluster().createDatabase(name_);
        cluster().execute("postgres", "ALTER DATABASE " + name_ + " SET default_tablespace = " + space_);
    }
    ~DatabaseOnDisk() {
        try {
            cluster().execute("postgres", "DROP DATABASE " + name_ + " WITH (FORCE)");
            cluster().execute("postgres", "DROP TABLESPACE " + space_);
        } catch (const std::exception&) {
        }
    }
    DatabaseOnDisk(const DatabaseOnDisk&) = delete;
    DatabaseOnDisk& operator=(const DatabaseOnDisk&) = delete;
    const std::string& conninfo() const { return conninfo_; }

private:
    std::string name_;
    std::string space_;
    std::string conninfo_;
};

// 1,000 workouts of instants of their own, the `batch`-th such call.
std::string workouts(int batch, int count = 1000) {
    json list = json::array();
    for (int i = 0; i < count; ++i) {
        const std::int64_t at = t0 - (static_cast<std::int64_t>(batch) * 1000 + i) * 60'000;
        list.push_back({{"timestamp", formatWireDate(at)}, {"pushUps", 12}});
    }
    return json{{"workouts", list}}.dump();
}

// On a full disk a write is answered 503 and keeps nothing, and /healthz says 503 from then on: until a call's
// write as large goes through, or, for a server no balancer sends calls to, until its own write as large does, which
// it tries once each probe interval of the server's clock.
TEST(BackendRecovery, OnAFullDiskWritesAre503AndHealthSaysSoUntilAWriteGoesThroughAgain) {
    for (const std::string engine : {"sqlite", "postgres"}) {
        for (const bool byCall : {true, false}) {
            SCOPED_TRACE(engine + (byCall ? ", room seen by a call" : ", room seen by /healthz's own write"));
            TemporaryDirectory folder("plimset-recovery-test");
            const SmallDisk disk(folder.path() / "disk");
            if (!disk.mounted()) GTEST_SKIP() << "a full disk needs a small tmpfs, which only root can mount here";
            std::unique_ptr<DatabaseOnDisk> database;
            if (engine == "postgres") database = std::make_unique<DatabaseOnDisk>(disk);
            const Server server(folder, database ? database->conninfo() : "", disk.path(), {"--threads", "4"});
            BackendClient client(server.port());
            const std::string token = signUp(client, "G:1");

            int accepted = 0;
            Reply refused;
            while (accepted < 90) {
                refused = client.call("userSaveWorkouts", workouts(accepted), token);
                if (refused.status != 200) break;
                ++accepted;
            }
            ASSERT_EQ(refused.status, 503) << refused.text;
            EXPECT_EQ(refused.body["error"]["status"], "UNAVAILABLE");
            EXPECT_EQ(server.health(), 503);
            // Nothing of the refused call kept; reads still answered.
            const Reply stored = client.call("userDownloadWorkouts", nullptr, token);
            ASSERT_EQ(stored.status, 200) << stored.text;
            EXPECT_EQ(json::parse(stored.body["result"].get<std::string>())["workouts"].size(),
                      static_cast<std::size_t>(accepted) * 1000);

            disk.grow();
            EXPECT_EQ(server.health(), 503);  // nothing has been written since
            if (byCall) {
                EXPECT_EQ(client.call("userSaveWorkouts", workouts(accepted), token).status, 200);
                EXPECT_EQ(server.health(), 200);
            } else {
                server.setTime(t0 + Store::storageProbeInterval);
                EXPECT_EQ(server.health(), 200);
                EXPECT_EQ(client.call("userSaveWorkouts", workouts(accepted, 1), token).status, 200);
            }
        }
    }
}

// A disk with room for small writes but not for large ones, as with a few KiB left: once a large save has been
// refused, /healthz says 503 however many small writes go through, calls' and its own, and however long, so that a
// balancer does not send large saves to a server that refuses them; a write as large going through, once there is
// room, brings it back. Its own write is as large as the refused one: a server no balancer sends calls to comes
// back by itself.
TEST(BackendRecovery, HealthSays503WhileLargeWritesFindNoRoomThoughSmallOnesPass) {
    for (const std::string engine : {"sqlite", "postgres"}) {
        SCOPED_TRACE(engine);
        TemporaryDirectory folder("plimset-recovery-test");
        const SmallDisk disk(folder.path() / "disk");
        if (!disk.mounted()) GTEST_SKIP() << "a full disk needs a small tmpfs, which only root can mount here";
        std::unique_ptr<DatabaseOnDisk> database;
        if (engine == "postgres") database = std::make_unique<DatabaseOnDisk>(disk);
        const Server server(folder, database ? database->conninfo() : "", disk.path(), {"--threads", "4"});
        BackendClient client(server.port());
        const std::string token = signUp(client, "G:1");
        int accepted = 0;
        while (accepted < 90 && client.call("userSaveWorkouts", workouts(accepted), token).status == 200) ++accepted;
        ASSERT_LT(accepted, 90) << "the disk never filled";

        // A small save goes through (PostgreSQL's last pages have room for a few rows more).
        ASSERT_EQ(client.call("userSaveWorkouts", workouts(accepted, 1), token).status, 200);
        EXPECT_EQ(server.health(), 503);
        for (int i = 1; i <= 2; ++i) {
            SCOPED_TRACE("after " + std::to_string(i) + " probe intervals");
            server.setTime(t0 + i * Store::storageProbeInterval);
            EXPECT_EQ(server.health(), 503);
        }
        EXPECT_EQ(client.call("userSaveWorkouts", workouts(accepted), token).status, 503);

        disk.grow();
        server.setTime(t0 + 4 * Store::storageProbeInterval);
        EXPECT_EQ(server.health(), 200);
        EXPECT_EQ(client.call("userSaveWorkouts", workouts(accepted), token).status, 200);
    }
}

// A reply that asks the client to try again later: 503, code 14, a Retry-After of some seconds.
void expectTryLater(const Reply& reply) {
    EXPECT_EQ(reply.status, 503) << reply.text;
    const auto retryAfter = reply.headers.find("Retry-After");
    ASSERT_NE(retryAfter, reply.headers.end());
    EXPECT_GT(std::atoi(retryAfter->second.c_str()), 0) << retryAfter->second;
    if (reply.body.contains("error")) {
        EXPECT_EQ(reply.body["error"]["status"], "UNAVAILABLE") << reply.text;
    }
}

// While PostgreSQL is down every call and /healthz are answered 503 (code 14) with Retry-After, which a client
// and the app's own retry read as "try again later", not as a fault; once it is back, both succeed. The first call
// meets the connection the restart lost, the next ones find no connection to be made.
TEST(BackendRecovery, DuringADatabaseOutageCallsAreAskedToTryAgainLater) {
    TemporaryDirectory folder("plimset-recovery-test");
    const std::string name = newDatabaseName("outage");
    const Server server(folder, cluster().createDatabase(name), {}, {"--threads", "4"});
    BackendClient client(server.port());
    const std::string token = signUp(client, "G:1");
    struct Case {
        const char* what;
        std::function<Reply()> request;
    };
    const Case cases[] = {
        {"a read on the lost connection", [&] { return client.call("userDownloadWorkouts", nullptr, token); }},
        {"a write", [&] { return client.call("userSaveWorkouts", workouts(0, 1), token); }},
        {"a sign-in",
         [&] {
             return client.call("signIn", {{"playerId", "G:2"}, {"teamPlayerId", ""}, {"displayName", "Bo"}});
         }},
        {"/healthz", [&] { return BackendClient(server.port()).get("/healthz"); }},
    };
    cluster().stop();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectTryLater(c.request());
    }
    cluster().start();
    EXPECT_EQ(client.call("userSaveWorkouts", workouts(0, 1), token).status, 200);
    EXPECT_EQ(server.health(), 200);
    cluster().execute("postgres", "DROP DATABASE " + name + " WITH (FORCE)");
}

// Every process of the test's PostgreSQL cluster stopped (SIGSTOP: the postmaster and each of its children), as a
// server whose machine hangs or whose host is cut off is: it accepts nothing and answers nothing, not even its own
// time-outs. The destructor lets it go on (SIGCONT) whatever the test found, so that no later test meets it stopped.
class FrozenCluster {
public:
    explicit FrozenCluster(const PostgresCluster& cluster) {
        std::ifstream lockFile(cluster.folder() / "data" / "postmaster.pid");
        pid_t postmaster = 0;
        lockFile >> postmaster;
        if (postmaster <= 0) throw std::runtime_error("no postmaster.pid in the cluster's folder");
        // The postmaster first, so that it starts no process the scan below could miss.
        signal(postmaster);
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // pid (command) state ppid ...: the command may hold spaces and parentheses, so read after the last ')'.
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == postmaster) signal(std::stoi(name));
        }
    }
    ~FrozenCluster() { thaw(); }
    FrozenCluster(const FrozenCluster&) = delete;
    FrozenCluster& operator=(const FrozenCluster&) = delete;
    void thaw() {
        for (const pid_t pid : stopped_) ::kill(pid, SIGCONT);
        stopped_.clear();
    }

private:
    void signal(pid_t pid) {
        if (::kill(pid, SIGSTOP) == 0) stopped_.push_back(pid);
    }
    std::vector<pid_t> stopped_;
};

// A stopped PostgreSQL server holds no call past the deadlines: /healthz is answered 503 once its check has taken
// longer than its deadline, and a call 503 code 14 with Retry-After once the database has said nothing for its
// deadline (a statement on a pooled connection, or a connection attempt), however long the server stays stopped;
// the connection that got no answer is dropped. Once the server goes on, /healthz and the calls answer 200 again.
// The client's own read time-out (30 s) is the guard: before the deadlines the calls waited for the whole stop.
TEST(BackendRecovery, WhileThePostgresServerSaysNothingCallsAndHealthAre503WithinTheirDeadlines) {
    TemporaryDirectory folder("plimset-recovery-test");
    const std::string name = newDatabaseName("frozen");
    const Server server(folder, cluster().createDatabase(name), {},
                        {"--threads", "4", "--database-deadline", "1", "--health-deadline", "1"});
    BackendClient client(server.port());
    const std::string token = signUp(client, "G:1");
    ASSERT_EQ(server.health(), 200);
    {
        FrozenCluster frozen(cluster());
        struct Case {
            const char* what;
            std::function<Reply()> request;
        };
        const Case cases[] = {
            {"/healthz", [&] { return BackendClient(server.port()).get("/healthz"); }},
            {"a read on a pooled connection", [&] { return client.call("leaderboardFriends2", nullptr, token); }},
            {"a write", [&] { return client.call("userSaveWorkouts", workouts(0, 1), token); }},
            {"a sign-in",
             [&] {
                 return client.call("signIn", {{"playerId", "G:2"}, {"teamPlayerId", ""}, {"displayName", "Bo"}});
             }},
            {"/healthz again, its check still held", [&] { return BackendClient(server.port()).get("/healthz"); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            try {
                expectTryLater(c.request());
            } catch (const std::exception& failure) {
                ADD_FAILURE() << failure.what();
            }
        }
        frozen.thaw();
        // The check held by the stop may still answer 503 once; the next ones see the server back.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int health = 0;
        while ((health = server.health()) != 200 && std::chrono::steady_clock::now() < guard) {
        }
        EXPECT_EQ(health, 200);
    }
    EXPECT_EQ(client.call("leaderboardFriends2", nullptr, token).status, 200);
    EXPECT_EQ(client.call("userSaveWorkouts", workouts(0, 1), token).status, 200);
    cluster().execute("postgres", "DROP DATABASE " + name + " WITH (FORCE)");
}

// SQLite held by another writer past the busy time-out (10 s): a write is answered 503 with Retry-After, not as a
// fault, and goes through once the other writer lets go. Reads are not held.
TEST(BackendRecovery, AWriteThatFindsSqliteHeldPastItsBusyTimeOutIsAskedToTryAgainLater) {
    TemporaryDirectory folder("plimset-recovery-test");
    const Server server(folder, "", folder.path() / "data", {"--threads", "4"});
    BackendClient client(server.port());
    const std::string token = signUp(client, "G:1");
    {
        auto holder = openSqlite((folder.path() / "data" / "backend.sqlite").string());
        Transaction hold(*holder, true);
        expectTryLater(client.call("userSaveWorkouts", workouts(0, 1), token));
        EXPECT_EQ(client.call("userDownloadWorkouts", nullptr, token).status, 200);
        EXPECT_EQ(server.health(), 200);
    }
    EXPECT_EQ(client.call("userSaveWorkouts", workouts(0, 1), token).status, 200);
}

// Fills a disk to its last block with a file of its own, then gives `left` bytes of it back; `remove` gives the
// rest back.
class Filler {
public:
    explicit Filler(std::filesystem::path path, std::uintmax_t left = 0) : path_(std::move(path)) {
        {
            std::ofstream out(path_, std::ios::binary);
            const std::string block(64 * 1024, 'x');
            while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
            }
            out.clear();
            // What the last block left: byte by byte to the very end.
            while (out.put('x') && out.flush()) {
            }
        }
        const auto size = std::filesystem::file_size(path_);
        std::filesystem::resize_file(path_, size > left ? size - left : 0);
    }
    ~Filler() { remove(); }
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    void remove() const { std::filesystem::remove(path_); }

private:
    std::filesystem::path path_;
};

// /healthz tries a small write at start and then once each probe interval of the server's clock, so a store that
// cannot write is reported before a call's write is refused: SQLite's disk filled to its last block by another
// file while the server runs, or before it starts with little room left: too little to open the database (its
// shared memory takes 32 KiB), room to open it only, or room to open it but not for the write-ahead log's first
// growth, which a first write needs; PostgreSQL's database made read-only (as a standby is). The server starts
// all the same; a call's write is then answered 503 too; once the store takes writes again, so does /healthz at
// once (its small write is tried at every check while it fails, and clears the refusals calls met meanwhile).
TEST(BackendRecovery, HealthReportsAStoreThatCannotWriteBeforeAnyCallMeetsIt) {
    enum class Kind { filledWhileServing, startedFull, readOnly };
    struct Row {
        const char* what;
        Kind kind;
        std::uintmax_t left = 0;  // started full: the bytes left
    };
    const Row rows[] = {{"SQLite, its disk filled while it serves", Kind::filledWhileServing},
                        {"SQLite, started with 8 KiB left, too little to open", Kind::startedFull, 8 * 1024},
                        {"SQLite, started with room to open only", Kind::startedFull, 32 * 1024},
                        {"SQLite, started with room to open, not to log a write", Kind::startedFull, 40 * 1024},
                        {"PostgreSQL, made read-only", Kind::readOnly}};
    for (const auto& [what, kind, left] : rows) {
        SCOPED_TRACE(what);
        TemporaryDirectory folder("plimset-recovery-test");
        const SmallDisk disk(folder.path() / "disk");
        if (kind != Kind::readOnly && !disk.mounted())
            GTEST_SKIP() << "a full disk needs a small tmpfs, which only root can mount here";
        const std::string name = newDatabaseName("readonly");
        const std::string conninfo = kind == Kind::readOnly ? cluster().createDatabase(name) : "";
        std::unique_ptr<Filler> filler;
        std::string token;
        if (kind == Kind::startedFull) {
            // A first server makes the database and a player, and stops.
            const Server first(folder, conninfo, disk.path(), {"--threads", "4"});
            BackendClient client(first.port());
            token = signUp(client, "G:1");
        }
        if (kind == Kind::startedFull) filler = std::make_unique<Filler>(disk.path() / "filler", left);
        const Server server(folder, conninfo, disk.path(), {"--threads", "4"});
        BackendClient client(server.port());
        if (kind == Kind::startedFull) {
            EXPECT_EQ(server.health(), 503);
        } else {
            token = signUp(client, "G:1");
            EXPECT_EQ(server.health(), 200);
        }

        // A read-only database takes effect in new sessions: the server's are ended, and it makes new ones.
        const std::string endSessions = "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                        name + "' AND pid <> pg_backend_pid()";
        if (kind == Kind::filledWhileServing) {
            filler = std::make_unique<Filler>(disk.path() / "filler");
        } else if (kind == Kind::readOnly) {
            cluster().execute("postgres", "ALTER DATABASE " + name + " SET default_transaction_read_only = on");
            cluster().execute("postgres", endSessions);
        }
        server.setTime(t0 + Store::storageProbeInterval);
        EXPECT_EQ(server.health(), 503);
        const Reply refused = client.call("userSaveWorkouts", workouts(0, 1), token);
        EXPECT_EQ(refused.status, 503) << refused.text;
        EXPECT_EQ(refused.headers.count("Retry-After"), 1u);

        if (filler) {
            filler->remove();
        } else {
            cluster().execute("postgres", "ALTER DATABASE " + name + " RESET default_transaction_read_only");
            cluster().execute("postgres", endSessions);
        }
        // The small write is tried again at once while it fails: room is reported as soon as it comes, with the
        // server's clock where it was, before any call's write goes through.
        EXPECT_EQ(server.health(), 200);
        EXPECT_EQ(client.call("userSaveWorkouts", workouts(0, 1), token).status, 200);
        server.setTime(t0 + 2 * Store::storageProbeInterval);
        EXPECT_EQ(server.health(), 200);
        if (kind == Kind::readOnly) cluster().execute("postgres", "DROP DATABASE " + name + " WITH (FORCE)");
    }
}

// /healthz is answered beside the workers, on a connection of its own: while every worker waits on a lock the test
// holds and more calls wait for a worker, /healthz still answers 200, its small write due or not, and the workers
// were held all along.
TEST(BackendRecovery, HealthIsAnsweredWhileEveryWorkerIsHeld) {
    constexpr int workers = 2;
    TemporaryDirectory folder("plimset-recovery-test");
    const std::string name = newDatabaseName("heldpool");
    const std::string conninfo = cluster().createDatabase(name);
    // No statement time-out nor a short deadline: the held calls wait for the lock as long as the test holds it.
    const Server server(
        folder, conninfo + " options='-c statement_timeout=0'", {},
        {"--threads", std::to_string(workers), "--database-deadline", "300", "--health-deadline", "300"});
    BackendClient client(server.port());
    const std::string token = signUp(client, "G:1");
    auto holder = openPostgres(conninfo);
    auto watcher = openPostgres(conninfo);
    const auto waiting = [&] {
        return integer(watcher->query(
            "SELECT count(*) FROM pg_stat_activity WHERE datname = ? AND wait_event_type = 'Lock'", {name})[0][0]);
    };
    const std::pair<const char*, std::int64_t> rows[] = {{"its small write not due", 0},
                                                         {"its small write due", Store::storageProbeInterval}};
    for (const auto& [what, offset] : rows) {
        SCOPED_TRACE(what);
        Transaction hold(*holder, true);
        holder->query("LOCK TABLE users IN ACCESS EXCLUSIVE MODE");
        std::vector<int> statuses;
        std::thread calls([&] { statuses = concurrentCalls(server.port(), workers + 2, token); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (waiting() < workers && std::chrono::steady_clock::now() < deadline) {
        }
        const std::int64_t held = waiting();
        server.setTime(t0 + offset);
        int health = -1;
        try {
            health = BackendClient(server.port()).get("/healthz").status;
        } catch (const std::exception&) {
        }
        EXPECT_EQ(held, workers);
        EXPECT_EQ(health, 200);
        EXPECT_EQ(waiting(), workers) << "a worker came free before /healthz was answered";
        hold.commit();
        calls.join();
        EXPECT_EQ(statuses, std::vector<int>(workers + 2, 200));
    }
    holder.reset();
    watcher.reset();
    cluster().execute("postgres", "DROP DATABASE " + name + " WITH (FORCE)");
}

}  // namespace
}  // namespace backend
