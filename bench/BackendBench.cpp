// plimset-backend with 100,000 ranked users, most of whose period totals have passed, on SQLite and on PostgreSQL,
// in one run:
//  - the first page of 25 of each of the five boards (and one 50,000 places down the all-time board) through the
//    server's store, against the same query run on the engine's own client library over the current rows, and
//    against the all-time page; also through HTTP, end to end;
//  - 50 clients at once, each making 200 calls (totals, a global page, the friends board, a workout backup) against
//    one server process: throughput, the 50th and 99th percentile of latency, failed calls, the server's resident
//    memory; then the same with 500 idle and 100 slow connections held open beside them;
//  - PostgreSQL restarted under a full pool: 40 calls at once after its return, against a freshly started server's
//    first 40 calls;
//  - the largest download (an account at its 100,000 workouts) through HTTP, end to end, against the sqlite3 program
//    writing the same rows as JSON (.mode json), with the server's peak memory;
//  - another user's one-workout saves while 16 clients download that account in a loop, against the same saves
//    alone (99th percentile of latency);
//  - another user's download and saves while one account floods the heavy lane from three addresses, or 160
//    accounts each within its shares fill its waiting room, against the same calls alone (medians), with the
//    lane's shares as the server starts;
//  - the rate limit under a flood of new addresses: the processor time of a request from a new address with the
//    limit's table full (each one makes the least recently seen address go) against the same requests into an
//    empty table;
//  - 100 TLS connections that stall in their handshake until its deadline: the server's processor time over that
//    wait, against the same wait with no connection.
// Every call that fails (a refusal, a refused or reset connection, a time-out) is counted, and any makes the run
// exit with status 1. Everything the run starts (servers, the PostgreSQL cluster) is stopped when it ends, also
// on errors and on SIGINT, SIGTERM and SIGHUP.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BackendHarness.h"
#include "BenchSupport.h"
#include "Database.h"
#include "HttpRules.h"
#include "Service.h"
#include "Store.h"

namespace {

using namespace backend;
using Clock = std::chrono::steady_clock;

using plimset::bench::sized;

// A smoke run (the test suite's) takes the smallest sizes that still go down every path of each benchmark, so that
// it takes seconds on two busy cores; its timings mean nothing. Its 2,000 users still leave more passed rows than
// one batch of the sweep takes (Store::sweepBatch), twenty users to a total and more than a page on every board.
const int kUsers = sized(100'000, 2'000);
// All-time totals from 1 to kUsers / 20, so that about twenty users share each total and ties go by uid.
const int kTotals = kUsers / 20;
constexpr int kPage = 25;
constexpr int kClients = 50;                // more than the server's 32 database connections, in a smoke run too
const int kCallsPerClient = sized(200, 8);  // each kind of call twice in a smoke run
constexpr int kIdleConnections = 500;
constexpr int kSlowConnections = 100;
// Users whose total for the board's period still counts; every other user's period total has passed.
const std::int64_t kCurrent[] = {kUsers, kUsers * 2 / 5, kUsers / 10, kUsers * 3 / 100, 30};  // all ... today
constexpr Scope kScopes[] = {Scope::allTime, Scope::yearly, Scope::monthly, Scope::weekly, Scope::today};

std::atomic<bool> anyCallFailed{false};

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::int64_t wallNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One populated database per engine, made on first use and kept for the run.
struct Population {
    std::unique_ptr<harness::TemporaryDirectory> folder;
    std::string sqlitePath;
    std::string conninfo;
    std::unique_ptr<ConnectionPool> pool;
    std::unique_ptr<Store> store;
    std::unique_ptr<harness::BackendProcess> server;
    double sweepSeconds = 0;
};

// A server of its own (the peak memory is the process's), on SQLite or PostgreSQL; for the downloads' benchmarks,
// with an account at the server's limit of workouts and a SQLite file of the same rows for the sqlite3 program.
struct FullAccount {
    std::unique_ptr<harness::TemporaryDirectory> folder;
    std::unique_ptr<harness::BackendProcess> server;
    std::string token;
    std::string uid;
    std::string rowsFile;  // a SQLite database holding the same rows, for the baseline
    std::string conninfo;  // PostgreSQL: the server's database, which psql reads for the second baseline
};

// What the run started, stopped in reverse order: the servers and pools before the cluster they use.
struct Started {
    std::unique_ptr<harness::PostgresCluster> cluster;
    std::unique_ptr<Population> populations[2];
    std::unique_ptr<FullAccount> accounts[2];
    std::unique_ptr<FullAccount> flooded[4];  // by engine, one flooding account or many
    std::mutex mutex;

    void stop() {
        std::lock_guard lock(mutex);
        for (auto& account : accounts) account.reset();
        for (auto& server : flooded) server.reset();
        for (auto& population : populations) population.reset();
        cluster.reset();
    }
};

Started& started() {
    static Started shared;
    return shared;
}

std::unique_ptr<Population> makePopulation(Started& all, bool postgres);

Population& population(bool postgres) {
    Started& all = started();
    std::lock_guard lock(all.mutex);
    auto& slot = all.populations[postgres ? 1 : 0];
    if (slot) return *slot;
    // A population that could not be made is not tried again: every benchmark on it reports the first error.
    static std::string failures[2];
    std::string& failure = failures[postgres ? 1 : 0];
    if (!failure.empty()) throw std::runtime_error(failure);
    try {
        slot = makePopulation(all, postgres);
    } catch (const std::exception& error) {
        failure = error.what();
        throw;
    }
    return *slot;
}

std::unique_ptr<Population> makePopulation(Started& all, bool postgres) {
    auto made = std::make_unique<Population>();
    Population& p = *made;
    p.folder = std::make_unique<harness::TemporaryDirectory>("plimset-backend-bench");
    ConnectionPool::Factory factory;
    std::vector<std::string> serverArguments{"--threads", "64"};
    if (postgres) {
        if (!all.cluster) all.cluster = std::make_unique<harness::PostgresCluster>();
        p.conninfo = all.cluster->createDatabase("bench");
        factory = [conninfo = p.conninfo] { return openPostgres(conninfo); };
        serverArguments.insert(serverArguments.end(), {"--postgres", p.conninfo});
    } else {
        p.sqlitePath = (p.folder->path() / "backend.sqlite").string();
        factory = [path = p.sqlitePath] { return openSqlite(path); };
        serverArguments.insert(serverArguments.end(), {"--data", p.folder->path().string()});
    }
    p.pool = std::make_unique<ConnectionPool>(factory, 4);
    p.store = std::make_unique<Store>(*p.pool);
    p.store->migrate();
    const auto t0 = Clock::now();
    const std::int64_t now = wallNow();
    {
        auto connection = p.pool->acquire();
        static constexpr const char* numbers =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < CAST(? AS INTEGER)) ";
        connection->query(std::string(numbers) +
                              "INSERT INTO users (uid, player_id, team_player_id, display_name, secret_hash, "
                              "created_ms, lifetime) SELECT 'u' || i, 'G:' || i, '', 'Player ' || i, 'x', 0, "
                              "(i * 7919) % CAST(? AS INTEGER) + 1 FROM n",
                          {std::int64_t{kUsers}, std::int64_t{kTotals}});
        // Every user has a row on every board as its last report left it: current for the first kCurrent
        // users, passed a day ago for the rest.
        for (std::size_t board = 0; board < std::size(kScopes); ++board) {
            connection->query(
                std::string(numbers) +
                    "INSERT INTO boards (scope, uid, total, ends_ms) SELECT CAST(? AS INTEGER), "
                    "'u' || i, (i * 7919) % CAST(? AS INTEGER) + 1, CASE WHEN i <= CAST(? AS BIGINT) THEN "
                    "CAST(? AS BIGINT) ELSE CAST(? AS BIGINT) END FROM n",
                {std::int64_t{kUsers}, Store::boardNumber(kScopes[board]), std::int64_t{kTotals}, kCurrent[board],
                 board == 0 ? INT64_MAX : now + 365LL * 86'400'000, now - 86'400'000});
        }
        connection->query("ANALYZE");
    }
    std::cerr << (postgres ? "PostgreSQL" : "SQLite") << ": " << kUsers << " users and " << 5 * kUsers
              << " board rows written in " << since(t0) << " s\n";
    // The first page after periods end sweeps them: once, as a server does after its start.
    const auto t1 = Clock::now();
    p.store->sweepPassedPeriods(wallNow(), true);
    p.sweepSeconds = since(t1);
    std::cerr << "  passed periods swept in " << p.sweepSeconds << " s\n";
    p.pool->acquire()->query("ANALYZE");  // as the engine's own statistics would after the sweep
    p.server = std::make_unique<harness::BackendProcess>(serverArguments);
    return made;
}

// The server's resident memory, in MiB.
double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// The cursor half-way down the all-time board (50,000 places down).
Cursor deepCursor(Store& store) {
    std::optional<Cursor> after;
    for (int skipped = 0; skipped < kUsers / 2;) {
        const auto page = store.globalPage(Scope::allTime, after, 100, wallNow());
        skipped += static_cast<int>(page.size());
        after = Cursor{page.back().pushUps, page.back().uid};
    }
    return *after;
}

// The store's page query on the engine's own library, prepared once: what the store's path is measured against.
class RawQuery {
public:
    RawQuery(const Population& p, bool postgres, bool withCursor) : postgres_(postgres) {
        const std::string sql = Store::globalPageSql(withCursor);
        if (postgres) {
            pg_ = PQconnectdb(p.conninfo.c_str());
            std::string numbered;
            int index = 0;
            for (const char c : sql) numbered += c == '?' ? "$" + std::to_string(++index) : std::string(1, c);
            PQclear(PQprepare(pg_, "page", numbered.c_str(), 0, nullptr));
        } else {
            sqlite3_open_v2(p.sqlitePath.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement_, nullptr);
        }
    }
    ~RawQuery() {
        if (postgres_) {
            PQfinish(pg_);
        } else {
            sqlite3_finalize(statement_);
            sqlite3_close(db_);
        }
    }
    RawQuery(const RawQuery&) = delete;
    RawQuery& operator=(const RawQuery&) = delete;

    // The rows' text bytes, so that nothing is optimised away.
    std::size_t run(const std::vector<Value>& parameters) {
        std::size_t bytes = 0;
        if (postgres_) {
            std::vector<std::string> texts;
            for (const auto& value : parameters) {
                texts.push_back(std::holds_alternative<std::int64_t>(value)
                                    ? std::to_string(std::get<std::int64_t>(value))
                                    : text(value));
            }
            std::vector<const char*> values;
            for (const auto& t : texts) values.push_back(t.c_str());
            PGresult* result =
                PQexecPrepared(pg_, "page", static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
            for (int r = 0; r < PQntuples(result); ++r) {
                for (int c = 0; c < PQnfields(result); ++c)
                    bytes += static_cast<std::size_t>(PQgetlength(result, r, c));
            }
            PQclear(result);
        } else {
            sqlite3_reset(statement_);
            for (std::size_t i = 0; i < parameters.size(); ++i) {
                const int index = static_cast<int>(i + 1);
                if (const auto* number = std::get_if<std::int64_t>(&parameters[i])) {
                    sqlite3_bind_int64(statement_, index, *number);
                } else {
                    sqlite3_bind_text(statement_, index, text(parameters[i]).c_str(), -1, SQLITE_TRANSIENT);
                }
            }
            while (sqlite3_step(statement_) == SQLITE_ROW) {
                for (int c = 0; c < 4; ++c) bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement_, c));
            }
        }
        return bytes;
    }

private:
    bool postgres_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    PGconn* pg_ = nullptr;
};

// Signs a player in, registering it on its first sign-in and proving it with the kept secret after, so that
// repetitions of a benchmark sign the same players in again.
std::string signIn(harness::BackendClient& client, const std::string& player, std::string* uid = nullptr) {
    static std::mutex mutex;
    static std::map<std::string, std::string> secrets;
    nlohmann::json argument{{"playerId", player}, {"teamPlayerId", ""}, {"displayName", player}};
    {
        std::lock_guard lock(mutex);
        if (const auto found = secrets.find(player); found != secrets.end()) argument["secret"] = found->second;
    }
    const auto reply = client.call("signIn", argument);
    if (reply.status != 200 || !reply.body.contains("result"))
        throw std::runtime_error("signing " + player + " in failed: " + reply.text);
    const auto& result = reply.body["result"];
    if (result.contains("secret")) {
        std::lock_guard lock(mutex);
        secrets[player] = result["secret"];
    }
    if (uid) *uid = result["uid"];
    return result["token"];
}

void fail(benchmark::State& state, const std::string& why) {
    anyCallFailed = true;
    state.SkipWithError(why.c_str());
}

void BM_GlobalPage(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    const bool deep = state.range(1) == 5;
    const Scope scope = kScopes[deep ? 0 : state.range(1)];
    try {
        Population& p = population(postgres);
        const std::optional<Cursor> after = deep ? std::optional(deepCursor(*p.store)) : std::nullopt;
        RawQuery raw(p, postgres, deep);
        harness::BackendClient client(p.server->port());
        const std::string token = signIn(client, "G:page-reader-" + std::to_string(state.range(0)));
        const std::string argument = nlohmann::json{
            {"startAfterId", after ? encodeCursor(scope, *after) : ""},
            {"scope", rawValue(scope)},
            {"size", kPage}}.dump();
        double rawSeconds = 0, storeSeconds = 0, httpSeconds = 0, allTimeSeconds = 0;
        std::size_t rows = 0;
        for (auto _ : state) {
            const std::int64_t now = wallNow();
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(raw.run(Store::globalPageParameters(scope, after, kPage + 1, now)));
            const auto t1 = Clock::now();
            const auto page = p.store->globalPage(scope, after, kPage + 1, now);
            const auto t2 = Clock::now();
            const auto reply = client.call("leaderboardGlobal", argument, token);
            const auto t3 = Clock::now();
            benchmark::DoNotOptimize(p.store->globalPage(Scope::allTime, std::nullopt, kPage + 1, now));
            const auto t4 = Clock::now();
            rows += page.size();
            if (reply.status != 200) return fail(state, "the server refused the page: " + reply.text);
            rawSeconds += std::chrono::duration<double>(t1 - t0).count();
            storeSeconds += std::chrono::duration<double>(t2 - t1).count();
            httpSeconds += std::chrono::duration<double>(t3 - t2).count();
            allTimeSeconds += std::chrono::duration<double>(t4 - t3).count();
        }
        const auto n = static_cast<double>(state.iterations());
        state.counters["raw_us"] = rawSeconds / n * 1e6;
        state.counters["store_us"] = storeSeconds / n * 1e6;
        state.counters["http_us"] = httpSeconds / n * 1e6;
        state.counters["ratio"] = storeSeconds / rawSeconds;
        state.counters["http_ratio"] = httpSeconds / rawSeconds;
        state.counters["vs_all_time"] = storeSeconds / allTimeSeconds;
        state.counters["rows"] = static_cast<double>(rows) / n;
        state.counters["sweep_ms"] = p.sweepSeconds * 1e3;
        state.SetLabel(std::string(postgres ? "PostgreSQL, " : "SQLite, ") + rawValue(scope) +
                       (deep ? ", " + std::to_string(kUsers / 2) + " down" : ", first page"));
    } catch (const std::exception& error) {
        fail(state, error.what());
    }
}
BENCHMARK(BM_GlobalPage)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5}})
    ->Iterations(sized(300, 3))
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Connections held open beside the clients: idle ones that connect and send nothing or half a request's head, and
// slow ones that send a byte of a never-ending head now and then. Loopback only; closed when this ends.
class HeldConnections {
public:
    HeldConnections(int port, int idle, int slow) {
        const auto open = [port]() {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
        static constexpr char head[] = "POST /leaderboardGlobal HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (int i = 0; i < idle; ++i) {
            const int fd = open();
            if (fd < 0) {
                ++refused_;
                continue;
            }
            if (i % 2 == 1) (void)::send(fd, head, sizeof head - 1, MSG_NOSIGNAL);
            idle_.push_back(fd);
        }
        for (int i = 0; i < slow; ++i) {
            const int fd = open();
            if (fd < 0) {
                ++refused_;
                continue;
            }
            (void)::send(fd, head, sizeof head - 1, MSG_NOSIGNAL);
            slow_.push_back(fd);
        }
        trickle_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!stop_) {
                // One byte of another header line on each slow connection a second.
                for (int& fd : slow_) {
                    if (fd >= 0 && ::send(fd, "X", 1, MSG_NOSIGNAL) != 1) {
                        ::close(fd);
                        fd = -1;
                        ++dropped_;
                    }
                }
                wake_.wait_for(lock, std::chrono::seconds(1));
            }
        });
    }
    ~HeldConnections() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        trickle_.join();
        for (const int fd : idle_) ::close(fd);
        for (const int fd : slow_) {
            if (fd >= 0) ::close(fd);
        }
    }
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;
    int refused() const { return refused_; }
    int dropped() {
        std::lock_guard lock(mutex_);
        return dropped_;
    }

private:
    std::vector<int> idle_, slow_;
    int refused_ = 0;
    int dropped_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread trickle_;
};

// The unloaded 99th percentile per engine, which the loaded run is compared with.
double unloadedP99[2] = {0, 0};

void BM_ConcurrentClients(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    const bool loaded = state.range(1) == 1;
    static std::atomic<int> round{0};
    const int thisRound = ++round;
    try {
        Population& p = population(postgres);
        std::unique_ptr<HeldConnections> held;
        if (loaded) held = std::make_unique<HeldConnections>(p.server->port(), kIdleConnections, kSlowConnections);
        // Loaded, a server that cannot answer must not hold the run for hours: calls give up after 5 s and the
        // clients stop making calls after two minutes; what they did not make counts as failed.
        const auto timeout = std::chrono::seconds(loaded ? 5 : 30);
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        for (auto _ : state) {
            std::vector<double> latencies;
            std::mutex mutex;
            int failures = 0;
            std::vector<std::thread> clients;
            const auto start = Clock::now();
            for (int c = 0; c < kClients; ++c) {
                clients.emplace_back([&, c] {
                    std::vector<double> mine;
                    int failed = 0;
                    // A refused or reset connection is a failed call, counted, never the end of the run.
                    try {
                        harness::BackendClient client(p.server->port());
                        client.setTimeout(timeout);
                        const std::string player = "G:load-" + std::to_string(thisRound) + "-" + std::to_string(c);
                        std::string token;
                        for (int i = 0; i < kCallsPerClient; ++i) {
                            if (Clock::now() > deadline) {
                                failed += kCallsPerClient - i;
                                break;
                            }
                            const auto t0 = Clock::now();
                            harness::Reply reply;
                            try {
                                // Until a sign-in succeeds, each call is another attempt at it.
                                if (token.empty()) token = signIn(client, player);
                                switch (i % 4) {
                                    case 0:
                                        reply = client.call("authSignIn",
                                                            {{"displayName", player},
                                                             {"lifetimePushUpCount", 100 + i},
                                                             {"gkId", player},
                                                             {"dailyPushUpCount", i},
                                                             {"weeklyPushUpCount", i},
                                                             {"monthlyPushUpCount", i},
                                                             {"yearlyPushUpCount", i},
                                                             {"teamPlayerId", ""}},
                                                            token, {{"X-Plimset-Time-Zone", "Europe/Berlin"}});
                                        break;
                                    case 1:
                                        reply = client.call("leaderboardGlobal",
                                                            nlohmann::json{{"startAfterId", ""},
                                                                           {"scope", rawValue(kScopes[i / 4 % 5])},
                                                                           {"size", kPage}}
                                                                .dump(),
                                                            token);
                                        break;
                                    case 2:
                                        reply = client.call("leaderboardFriends2", nullptr, token);
                                        break;
                                    default:
                                        reply = client.call(
                                            "userSaveWorkouts",
                                            nlohmann::json{{"workouts",
                                                            {{{"timestamp", formatWireDate(1709647629000 + i * 60'000)},
                                                              {"pushUps", i % 50}}}}}
                                                .dump(),
                                            token);
                                }
                            } catch (const std::exception&) {
                                reply.status = 0;
                            }
                            mine.push_back(since(t0));
                            if (reply.status != 200) ++failed;
                        }
                    } catch (const std::exception&) {
                        failed = kCallsPerClient - static_cast<int>(mine.size());
                    }
                    std::lock_guard lock(mutex);
                    latencies.insert(latencies.end(), mine.begin(), mine.end());
                    failures += failed;
                });
            }
            for (auto& thread : clients) thread.join();
            const double wall = since(start);
            std::sort(latencies.begin(), latencies.end());
            const auto at = [&](double q) {
                return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
            };
            state.counters["calls"] = static_cast<double>(latencies.size());
            state.counters["failed"] = failures;
            state.counters["calls_per_s"] = static_cast<double>(latencies.size()) / wall;
            state.counters["p50_ms"] = at(0.50) * 1e3;
            state.counters["p99_ms"] = at(0.99) * 1e3;
            state.counters["server_rss_mb"] = residentMiB(p.server->pid());
            if (loaded) {
                state.counters["p99_vs_unloaded"] =
                    unloadedP99[postgres ? 1 : 0] > 0 ? at(0.99) / unloadedP99[postgres ? 1 : 0] : 0;
                state.counters["held_refused"] = held->refused();
                state.counters["slow_dropped"] = held->dropped();
            } else {
                unloadedP99[postgres ? 1 : 0] = at(0.99);
            }
            state.SetIterationTime(wall);
            // Failed calls keep the figures on the report (an error would hide them) and fail the run.
            if (failures > 0) {
                anyCallFailed = true;
                std::cerr << "bench_backend: " << failures << " of " << kClients * kCallsPerClient
                          << " calls failed on " << (postgres ? "PostgreSQL" : "SQLite")
                          << (loaded ? " with connections held open" : "") << "\n";
            }
        }
        state.SetLabel(std::string(postgres ? "PostgreSQL" : "SQLite") +
                       (loaded ? ", 500 idle and 100 slow connections open" : ""));
    } catch (const std::exception& error) {
        fail(state, error.what());
    }
}
// Held-open connections starve a server whose workers wait on them; a smoke run leaves that case out.
BENCHMARK(BM_ConcurrentClients)
    ->ArgsProduct({{0, 1}, plimset::bench::smokeRun() ? std::vector<std::int64_t>{0} : std::vector<std::int64_t>{0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// 40 calls at once from fresh clients; the time until the last is answered, and how many were not 200.
std::pair<double, int> fortyCallsAtOnce(int port, const std::string& token) {
    constexpr int callers = 40;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&] {
            try {
                harness::BackendClient client(port);
                if (client.call("leaderboardFriends2", nullptr, token).status != 200) ++failed;
            } catch (const std::exception&) {
                ++failed;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    return {since(start), failed.load()};
}

// PostgreSQL restarted under a server whose pool of 32 is full: from the moment the database accepts connections
// again, the time until 40 calls made at once are all answered. The baseline, in the same round: a server started
// on the running database answering its first 40 calls at once, which makes its 32 connections the same way. The
// ratio is what recovering costs beyond making the connections again.
void BM_RecoveryAfterRestart(benchmark::State& state) {
    constexpr int poolSize = 32;
    try {
        Started& all = started();
        {
            std::lock_guard lock(all.mutex);
            if (!all.cluster) all.cluster = std::make_unique<harness::PostgresCluster>();
        }
        harness::PostgresCluster& cluster = *all.cluster;
        const std::string conninfo = cluster.createDatabase("restart");
        const std::vector<std::string> arguments{"--postgres", conninfo + " connect_timeout=300", "--threads",
                                                 std::to_string(poolSize)};
        std::string token;
        double fresh = 0;
        double recovered = 0;
        int failed = 0;
        for (auto _ : state) {
            {
                const harness::BackendProcess baseline(arguments);
                harness::BackendClient client(baseline.port());
                token = signIn(client, "G:restart");
                const auto [seconds, failures] = fortyCallsAtOnce(baseline.port(), token);
                fresh += seconds;
                failed += failures;
            }
            const harness::BackendProcess server(arguments);
            // Every connection of the pool made: the calls wait on a lock held until the pool's 32 all wait.
            {
                auto holder = openPostgres(conninfo);
                auto watcher = openPostgres(conninfo);
                Transaction hold(*holder, true);
                holder->query("LOCK TABLE users IN ACCESS EXCLUSIVE MODE");
                std::pair<double, int> filling;
                std::thread calls([&] { filling = fortyCallsAtOnce(server.port(), token); });
                while (integer(watcher->query("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
                                              " AND datname = current_database()")[0][0]) < poolSize) {
                }
                hold.commit();
                calls.join();
                failed += filling.second;
            }
            cluster.stop();
            cluster.start();
            const auto [seconds, failures] = fortyCallsAtOnce(server.port(), token);
            recovered += seconds;
            failed += failures;
            state.SetIterationTime(seconds);
        }
        const double rounds = static_cast<double>(state.iterations());
        state.counters["fresh_server_ms"] = fresh / rounds * 1e3;
        state.counters["after_restart_ms"] = recovered / rounds * 1e3;
        state.counters["restart_vs_fresh"] = fresh > 0 ? recovered / fresh : 0;
        state.counters["failed"] = failed;
        state.SetLabel("PostgreSQL, 40 calls at once, pool of 32");
        if (failed > 0) fail(state, std::to_string(failed) + " calls failed around the restart");
    } catch (const std::exception& error) {
        fail(state, error.what());
    }
}
// The processor time of this thread, in seconds.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A flood of new IPv6 /64s, each in a /48 of its own, against the sign-in limit: per request, the processor time
// with the tables full (100,000 address keys and networks; each request makes the least recently seen go) against
// the same requests into empty tables, in the same round. The keys are made beforehand, so only the limit is
// measured.
void BM_RateLimitFlood(benchmark::State& state) {
    const int flood = plimset::bench::sized(20'000, 2'000);
    constexpr std::int64_t window = 600'000;
    auto keysOf = [](int index) {
        char address[64];
        char network[64];
        std::snprintf(address, sizeof address, "2001:%x:%x:1::/64", 0x1000 + (index >> 16), index & 0xffff);
        std::snprintf(network, sizeof network, "2001:%x:%x::/48", 0x1000 + (index >> 16), index & 0xffff);
        return std::pair<std::string, std::string>(address, network);
    };
    std::vector<std::pair<std::string, std::string>> filling;
    for (std::size_t i = 0; i < RateLimiter::kDefaultRoom; ++i) filling.push_back(keysOf(static_cast<int>(i)));
    RateLimiter full(30, window);
    for (const auto& [address, network] : filling) full.admit(address, 0, network);
    int next = static_cast<int>(RateLimiter::kDefaultRoom);
    double emptySeconds = 0;
    double fullSeconds = 0;
    int refused = 0;
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> keys;
        for (int i = 0; i < flood; ++i) keys.push_back(keysOf(next++));
        RateLimiter empty(30, window);
        double start = threadCpuSeconds();
        for (const auto& [address, network] : keys) refused += empty.admit(address, 1000, network) ? 1 : 0;
        emptySeconds += threadCpuSeconds() - start;
        start = threadCpuSeconds();
        for (const auto& [address, network] : keys) refused += full.admit(address, 1000, network) ? 1 : 0;
        const double seconds = threadCpuSeconds() - start;
        fullSeconds += seconds;
        state.SetIterationTime(seconds / flood);
    }
    const double requests = static_cast<double>(state.iterations()) * flood;
    state.counters["empty_ns"] = emptySeconds / requests * 1e9;
    state.counters["full_ns"] = fullSeconds / requests * 1e9;
    state.counters["full_vs_empty"] = emptySeconds > 0 ? fullSeconds / emptySeconds : 0;
    state.counters["held"] = static_cast<double>(full.addressesHeld());
    state.SetLabel("per request from a new address, tables of 100,000");
    if (refused > 0) fail(state, std::to_string(refused) + " new addresses were refused");
    if (full.addressesHeld() > RateLimiter::kDefaultRoom || full.networksHeld() > RateLimiter::kDefaultRoom)
        fail(state, "the tables grew past their room");
}
BENCHMARK(BM_RateLimitFlood)->Iterations(plimset::bench::sized(20, 2))->Unit(benchmark::kNanosecond)->UseManualTime();

// A smoke run's account has three pages of a download (Service::downloadPageRows), the last one short.
const int kAccountWorkouts = sized(100'000, 2'500);

// A server of its own over a new database, with `extra` on its command line; `name` names its folder.
std::unique_ptr<FullAccount> startServer(bool postgres, const std::string& name,
                                         const std::vector<std::string>& extra) {
    auto account = std::make_unique<FullAccount>();
    account->folder = std::make_unique<harness::TemporaryDirectory>("plimset-backend-" + name);
    std::vector<std::string> arguments{"--threads", "64", "--access-log",
                                       (account->folder->path() / "access.log").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    if (postgres) {
        Started& all = started();
        {
            std::lock_guard lock(all.mutex);
            if (!all.cluster) all.cluster = std::make_unique<harness::PostgresCluster>();
        }
        static std::atomic<int> made{0};
        account->conninfo = all.cluster->createDatabase(name + std::to_string(++made));
        arguments.insert(arguments.end(), {"--postgres", account->conninfo});
    } else {
        arguments.insert(arguments.end(), {"--data", account->folder->path().string()});
    }
    account->server = std::make_unique<harness::BackendProcess>(arguments);
    return account;
}

std::unique_ptr<Connection> openDatabase(const FullAccount& server) {
    return server.conninfo.empty() ? openSqlite((server.folder->path() / "backend.sqlite").string())
                                   : openPostgres(server.conninfo);
}

// The statement that writes `count` workouts of `uid`, a second apart, straight into a database, as years of use
// would have.
std::string workoutRows(const std::string& uid, int count) {
    return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(count) +
           ") INSERT INTO workouts (uid, at_ms, push_ups) SELECT '" + uid + "', 1709677800000 + i * 1000, 10000 FROM n";
}

// Those rows in the server's database, with the count the player keeps of them.
void seedWorkouts(const FullAccount& server, const std::string& uid, int count) {
    auto connection = openDatabase(server);
    connection->query(workoutRows(uid, count));
    connection->query("UPDATE users SET workout_count = ? WHERE uid = ?", {static_cast<std::int64_t>(count), uid});
    connection->query("ANALYZE");
}

std::unique_ptr<FullAccount> makeFullAccount(bool postgres) {
    // The account's downloads are the load here, from 16 clients of one address at once: no share holds them back.
    auto account = startServer(postgres, "download", {"--heavy-per-account", "0", "--heavy-per-address", "0"});
    harness::BackendClient client(account->server->port());
    account->token = signIn(client, "G:full", &account->uid);
    seedWorkouts(*account, account->uid, kAccountWorkouts);
    // The same rows in a file of their own, for the sqlite3 program.
    account->rowsFile = (account->folder->path() / "rows.sqlite").string();
    auto copy = openSqlite(account->rowsFile);
    copy->query(
        "CREATE TABLE workouts (uid TEXT NOT NULL, at_ms BIGINT NOT NULL, push_ups BIGINT NOT NULL,"
        " PRIMARY KEY (uid, at_ms))");
    copy->query(workoutRows(account->uid, kAccountWorkouts));
    return account;
}

FullAccount& fullAccount(bool postgres) {
    auto& slot = started().accounts[postgres ? 1 : 0];
    if (!slot) slot = makeFullAccount(postgres);
    return *slot;
}

// A process's figure from /proc/PID/status (VmRSS, VmHWM), in MiB.
double statusMiB(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1) / 1024.0;
    }
    return 0;
}

// A call as a client that closes the connection after it sends it.
std::string rawRequest(const std::string& function, const std::string& token, const std::string& body) {
    return "POST /" + function +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A download read whole off a connection of its own and not parsed, as a client that only keeps the bytes: what
// a download costs the server, not the client's JSON reader. The reply's size with its headers, 0 unless 200 (then
// `refusal`, if given, holds the reply's beginning).
std::size_t rawDownload(int port, const std::string& token, const std::string& from = {},
                        std::string* refusal = nullptr) {
    harness::RawConnection connection(port, from);
    if (!connection.send(rawRequest("userDownloadWorkouts", token, R"({"data":null})"))) {
        if (refusal) *refusal = "the request could not be sent";
        return 0;
    }
    const std::string reply = connection.receive(300'000);
    if (reply.rfind("HTTP/1.1 200", 0) == 0) return reply.size();
    if (refusal) *refusal = reply.empty() ? "no reply" : reply.substr(0, 300);
    return 0;
}

// The same rows written as JSON by psql from the server's own database, one object a line, as the sqlite3
// baseline writes them (at_ms, push_ups: no date formatting): of the ways psql writes JSON, the cheapest by far
// (json_agg with wire dates took about three times as long on 100,000 rows).
std::string psqlJsonCommand(const FullAccount& account) {
    const auto file = account.folder->path() / "download.sql";
    std::ofstream(file) << "COPY (SELECT row_to_json(w) FROM (SELECT at_ms, push_ups FROM workouts WHERE uid = '"
                        << account.uid << "' ORDER BY at_ms) w) TO STDOUT\n";
    return "psql -X -At -v ON_ERROR_STOP=1 '" + account.conninfo + "' -f '" + file.string() + "' > /dev/null";
}

// The largest download through HTTP, read whole, against the sqlite3 program writing the same rows as JSON and,
// on PostgreSQL, against psql writing them as JSON from the server's own database: the ratios of their times, and
// the server's memory at its peak against before the first download.
void BM_LargestDownload(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    try {
        FullAccount& account = fullAccount(postgres);
        const double before = statusMiB(account.server->pid(), "VmRSS");
        const std::string baseline = "sqlite3 -readonly '" + account.rowsFile +
                                     "' '.mode json' \"SELECT at_ms, push_ups FROM workouts WHERE uid = '" +
                                     account.uid + "' ORDER BY at_ms\" > /dev/null";
        const std::string psql = postgres ? psqlJsonCommand(account) : std::string();
        double server = 0;
        double reference = 0;
        double psqlReference = 0;
        std::size_t bytes = 0;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            bytes = rawDownload(account.server->port(), account.token);
            const double took = since(t0);
            if (bytes < static_cast<std::size_t>(kAccountWorkouts) * 58) {
                fail(state, "the download failed");
                return;
            }
            const auto t1 = Clock::now();
            if (std::system(baseline.c_str()) != 0) {
                fail(state, "the sqlite3 program failed");
                return;
            }
            reference += since(t1);
            if (postgres) {
                const auto t2 = Clock::now();
                if (std::system(psql.c_str()) != 0) {
                    fail(state, "psql failed");
                    return;
                }
                psqlReference += since(t2);
            }
            server += took;
            state.SetIterationTime(took);
        }
        const double n = static_cast<double>(state.iterations());
        state.counters["download_ms"] = server / n * 1e3;
        state.counters["sqlite3_json_ms"] = reference / n * 1e3;
        state.counters["vs_sqlite3_json"] = reference > 0 ? server / reference : 0;
        if (postgres) {
            state.counters["psql_json_ms"] = psqlReference / n * 1e3;
            state.counters["vs_psql_json"] = psqlReference > 0 ? server / psqlReference : 0;
        }
        state.counters["reply_mb"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
        state.counters["rss_before_mb"] = before;
        state.counters["peak_rss_mb"] = statusMiB(account.server->pid(), "VmHWM");
        state.SetLabel(std::string(postgres ? "PostgreSQL" : "SQLite") + ", " + std::to_string(kAccountWorkouts) +
                       " workouts");
    } catch (const std::exception& error) {
        fail(state, error.what());
    }
}
BENCHMARK(BM_LargestDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(sized(5, 1));

// The median of some figures.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Another user's one-workout saves, one after another: alone, then while 16 clients download the full account
// in a loop. The 99th percentile of their latency against alone, and the server's resident memory; a round is
// both measurements, and the figures are the median of the rounds (one round swings with whatever else the
// machine runs).
void BM_SavesBesideDownloads(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    const int saves = sized(400, 40);
    const int rounds = sized(7, 1);
    constexpr int downloaders = 16;
    try {
        FullAccount& account = fullAccount(postgres);
        const int port = account.server->port();
        harness::BackendClient client(port);
        const std::string token = signIn(client, "G:saver-" + std::to_string(state.range(0)));
        int round = 0;
        const auto p99 = [&] {
            ++round;
            std::vector<double> latencies;
            for (int i = 0; i < saves; ++i) {
                const auto t0 = Clock::now();
                const auto reply = client.call(
                    "userSaveWorkouts",
                    nlohmann::json{{"workouts",
                                    {{{"timestamp", formatWireDate(1709647629000 + (round * saves + i) * 1000LL)},
                                      {"pushUps", 10}}}}}
                        .dump(),
                    token);
                latencies.push_back(since(t0));
                if (reply.status != 200) throw std::runtime_error("a save failed: " + reply.text);
            }
            std::sort(latencies.begin(), latencies.end());
            return latencies[static_cast<std::size_t>(0.99 * static_cast<double>(latencies.size() - 1))];
        };
        for (auto _ : state) {
            std::vector<double> alone, beside, ratio, rss;
            int downloadCount = 0;
            for (int r = 0; r < rounds; ++r) {
                alone.push_back(p99());
                std::atomic<bool> done{false};
                std::atomic<int> downloads{0};
                std::atomic<int> failed{0};
                std::vector<std::thread> loops;
                for (int d = 0; d < downloaders; ++d) {
                    loops.emplace_back([&] {
                        // The load runs in this process, beside the saving thread: at the least priority, so that
                        // the saves measure the server's share of the processor, not this process's own readers
                        // (another user's app does not share a machine with the flood).
                        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
                        try {
                            while (!done) {
                                if (rawDownload(port, account.token) > 0) {
                                    ++downloads;
                                } else {
                                    ++failed;
                                }
                            }
                        } catch (const std::exception&) {
                            ++failed;
                        }
                    });
                }
                // The saves begin once every loop has had a download under way.
                while (downloads < downloaders && failed == 0) std::this_thread::yield();
                try {
                    beside.push_back(p99());
                    rss.push_back(statusMiB(account.server->pid(), "VmRSS"));
                } catch (...) {
                    done = true;
                    for (auto& loop : loops) loop.join();
                    throw;
                }
                done = true;
                for (auto& loop : loops) loop.join();
                if (failed > 0) {
                    fail(state, std::to_string(failed.load()) + " downloads failed");
                    return;
                }
                ratio.push_back(alone.back() > 0 ? beside.back() / alone.back() : 0);
                downloadCount += downloads.load();
            }
            state.counters["save_p99_alone_ms"] = median(alone) * 1e3;
            state.counters["save_p99_beside_ms"] = median(beside) * 1e3;
            state.counters["p99_vs_alone"] = median(ratio);
            state.counters["p99_vs_alone_worst"] = *std::max_element(ratio.begin(), ratio.end());
            state.counters["rounds"] = rounds;
            state.counters["downloads"] = downloadCount;
            state.counters["server_rss_mb"] = median(rss);
            state.SetIterationTime(median(beside));
        }
        state.SetLabel(std::string(postgres ? "PostgreSQL" : "SQLite") + ", 16 downloads in a loop, median of " +
                       std::to_string(rounds) + " rounds");
    } catch (const std::exception& error) {
        fail(state, error.what());
    }
}
BENCHMARK(BM_SavesBesideDownloads)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Another user's calls (a download of 8,400 workouts, a one-workout save, a 1,000-workout save) beside a flood of
// the heavy lane, against the same calls alone, on a server with the lane's shares and waiting room as it starts.
// The flood is one account (second argument 1) over many connections from three addresses, each looping
// 1,000-workout saves and downloads of its 20,000 workouts; or many accounts (160), two to each of 80 addresses,
// each looping 1,000-workout saves on two connections: each within its shares, together more calls than the waiting
// room holds. A round is both measurements; the figures are the medians over the rounds of (median beside / median
// alone), and for the large save also of its 99th percentile (the slowest of a round's). A refusal of any of the
// other user's calls fails the run.
// A smoke run goes down the same paths with less: downloads of three pages, saves just large enough to be heavy
// calls, and a crowd of 10 accounts against a waiting room of 12 (20 calls for the lane's 2 threads and 12 places).
// As at full size (256 places, 160 accounts), the room has more places than the crowd has accounts, so that a full
// room holds an account with two calls waiting, whose newest call is the one that a newcomer takes the place of;
// with no more places than accounts, each could have one call waiting, and a crowd account with none waiting took
// the place of the newest waiting call: the other user's, refused 503.
const int kCrowd = sized(160, 10);
const char* const kCrowdRoom = "12";
const int kFloodSaveWorkouts = sized(1000, 400);
const int kOtherWorkouts = sized(8'400, 2'500);
const int kFloodWorkouts = sized(20'000, 2'500);

void BM_OtherUserBesideAFlood(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    const int accounts = static_cast<int>(state.range(1));
    const bool crowd = accounts > 1;
    // Beside the many accounts each of the other user's calls waits about a round of theirs: seconds on SQLite,
    // tens of seconds on PostgreSQL.
    const int rounds = crowd ? sized(2, 1) : sized(5, 1);
    const int calls = crowd ? sized(4, 1) : sized(30, 2);
    const int flooders = crowd ? 2 * accounts : sized(48, 6);
    try {
        auto& slot = started().flooded[(postgres ? 1 : 0) + (crowd ? 2 : 0)];
        const bool fresh = !slot;
        // Many accounts are signed up from one address here: its sign-in limit is turned off.
        std::vector<std::string> options{"--sign-in-limit", "0"};
        if (crowd && plimset::bench::smokeRun()) options.insert(options.end(), {"--heavy-queue", kCrowdRoom});
        if (fresh) slot = startServer(postgres, crowd ? "crowd" : "flood", options);
        const FullAccount& server = *slot;
        const int port = server.server->port();
        harness::BackendClient client(port);
        client.setTimeout(std::chrono::seconds(300));
        std::string floodUid, otherUid;
        const std::string other = signIn(client, "G:other", &otherUid);
        if (fresh) seedWorkouts(server, otherUid, kOtherWorkouts);
        const auto thousandFrom = [](std::int64_t start) {
            nlohmann::json workouts = nlohmann::json::array();
            for (int i = 0; i < kFloodSaveWorkouts; ++i)
                workouts.push_back({{"timestamp", formatWireDate(start + i * 1000LL)}, {"pushUps", 7}});
            return nlohmann::json{{"workouts", workouts}}.dump();
        };
        const std::string thousand = nlohmann::json{{"data", thousandFrom(1'600'000'000'000)}}.dump();
        if (!Service::heavy("userSaveWorkouts", thousand.size()))
            return fail(state, "the large saves are not heavy calls: they would not go to the heavy lane");
        // Each flood connection's call, and the address it comes from.
        std::vector<std::pair<std::string, std::string>> floodCalls;
        std::vector<std::string> floodDownloads;  // the one account's other call, for the one-account flood
        if (crowd) {
            for (int a = 0; a < accounts; ++a) {
                const std::string token = signIn(client, "G:crowd" + std::to_string(a));
                const std::string from = "127.0.2." + std::to_string(1 + a / 2);
                for (int c = 0; c < 2; ++c)
                    floodCalls.emplace_back(from, rawRequest("userSaveWorkouts", token, thousand));
            }
        } else {
            const std::string flood = signIn(client, "G:flood", &floodUid);
            if (fresh) seedWorkouts(server, floodUid, kFloodWorkouts);
            const std::vector<std::string> addresses{"127.0.0.2", "127.0.0.3", "127.0.0.4"};
            for (int f = 0; f < flooders; ++f) {
                floodCalls.emplace_back(addresses[static_cast<std::size_t>(f) % addresses.size()],
                                        rawRequest("userSaveWorkouts", flood, thousand));
                floodDownloads.push_back(rawRequest("userDownloadWorkouts", flood, R"({"data":null})"));
            }
        }
        const std::string largeSave = thousandFrom(1'500'000'000'000);

        int refused = 0;
        std::string firstRefusal;  // what the first refused call was answered
        int instant = 0;
        struct Figures {
            double download, save, large, largeP99;
        };
        // The other user's calls, one after another: the medians of the downloads', the saves' and the large
        // saves' latencies, and the large saves' 99th percentile.
        const auto measure = [&] {
            std::vector<double> downloads, saves, larges;
            for (int i = 0; i < calls; ++i) {
                auto t0 = Clock::now();
                std::string downloadRefusal;
                const bool downloaded = rawDownload(port, other, {}, &downloadRefusal) > 0;
                downloads.push_back(since(t0));
                t0 = Clock::now();
                const auto reply = client.call(
                    "userSaveWorkouts",
                    nlohmann::json{
                        {"workouts",
                         {{{"timestamp", formatWireDate(1709647629000 - ++instant * 1000LL)}, {"pushUps", 10}}}}}
                        .dump(),
                    other);
                saves.push_back(since(t0));
                t0 = Clock::now();
                const auto large = client.call("userSaveWorkouts", largeSave, other);
                larges.push_back(since(t0));
                refused += (downloaded ? 0 : 1) + (reply.status == 200 ? 0 : 1) + (large.status == 200 ? 0 : 1);
                if (firstRefusal.empty()) {
                    if (!downloaded) {
                        firstRefusal = "the download: " + downloadRefusal;
                    } else if (reply.status != 200) {
                        firstRefusal = "the save: " + std::to_string(reply.status) + " " + reply.text;
                    } else if (large.status != 200) {
                        firstRefusal = "the large save: " + std::to_string(large.status) + " " + large.text;
                    }
                }
            }
            std::sort(larges.begin(), larges.end());
            const auto p99 = larges[std::min(larges.size() - 1, static_cast<std::size_t>(0.99 * larges.size()))];
            return Figures{median(downloads), median(saves), median(larges), p99};
        };
        for (auto _ : state) {
            std::vector<double> downloadAlone, downloadBeside, downloadRatio, saveAlone, saveBeside, saveRatio;
            std::vector<double> largeAlone, largeBeside, largeRatio, largeP99Alone, largeP99Beside, largeP99Ratio;
            int served = 0, turnedAway = 0;
            for (int r = 0; r < rounds; ++r) {
                const Figures alone = measure();
                downloadAlone.push_back(alone.download);
                saveAlone.push_back(alone.save);
                largeAlone.push_back(alone.large);
                largeP99Alone.push_back(alone.largeP99);
                std::atomic<bool> done{false};
                std::atomic<int> floodServed{0}, floodRefused{0};
                std::vector<std::thread> loops;
                for (int f = 0; f < flooders; ++f) {
                    loops.emplace_back([&, f] {
                        // The flood's clients share this machine with the server; at the least priority, so that
                        // the figures are the server's share of the processor rather than theirs.
                        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
                        const auto& [from, save] = floodCalls[static_cast<std::size_t>(f)];
                        for (int n = 0; !done; ++n) {
                            harness::RawConnection connection(port, from);
                            const bool saving = crowd || (n + f) % 2 == 0;
                            const std::string reply =
                                connection.send(saving ? save : floodDownloads[static_cast<std::size_t>(f)])
                                    ? connection.receive(60'000)
                                    : "";
                            ++(reply.rfind("HTTP/1.1 200", 0) == 0 ? floodServed : floodRefused);
                        }
                    });
                }
                // The other user begins once every loop has made a call.
                const auto guard = Clock::now() + std::chrono::seconds(60);
                while (floodServed + floodRefused < flooders && Clock::now() < guard) std::this_thread::yield();
                Figures beside{};
                try {
                    beside = measure();
                } catch (...) {
                    done = true;
                    for (auto& loop : loops) loop.join();
                    throw;
                }
                done = true;
                for (auto& loop : loops) loop.join();
                downloadBeside.push_back(beside.download);
                saveBeside.push_back(beside.save);
                largeBeside.push_back(beside.large);
                largeP99Beside.push_back(beside.largeP99);
                const auto ratio = [](double b, double a) { return a > 0 ? b / a : 0; };
                downloadRatio.push_back(ratio(beside.download, alone.download));
                saveRatio.push_back(ratio(beside.save, alone.save));
                largeRatio.push_back(ratio(beside.large, alone.large));
                largeP99Ratio.push_back(ratio(beside.largeP99, alone.largeP99));
                served += floodServed;
                turnedAway += floodRefused;
            }
            state.counters["download_alone_ms"] = median(downloadAlone) * 1e3;
            state.counters["download_beside_ms"] = median(downloadBeside) * 1e3;
            state.counters["download_vs_alone"] = median(downloadRatio);
            state.counters["save_alone_ms"] = median(saveAlone) * 1e3;
            state.counters["save_beside_ms"] = median(saveBeside) * 1e3;
            state.counters["save_vs_alone"] = median(saveRatio);
            state.counters["large_save_alone_ms"] = median(largeAlone) * 1e3;
            state.counters["large_save_beside_ms"] = median(largeBeside) * 1e3;
            state.counters["large_save_vs_alone"] = median(largeRatio);
            state.counters["large_save_p99_alone_ms"] = median(largeP99Alone) * 1e3;
            state.counters["large_save_p99_beside_ms"] = median(largeP99Beside) * 1e3;
            state.counters["large_save_p99_vs_alone"] = median(largeP99Ratio);
            state.counters["flood_served"] = served;
            state.counters["flood_refused"] = turnedAway;
            state.SetIterationTime(median(downloadBeside));
        }
        state.SetLabel(
            std::string(postgres ? "PostgreSQL" : "SQLite") + ", " +
            (crowd ? std::to_string(accounts) + " accounts on " + std::to_string(accounts / 2) + " addresses, "
                   : std::string("one account, ")) +
            std::to_string(flooders) + " flood connections, median of " + std::to_string(rounds) + " rounds");
        if (refused > 0)
            fail(state, std::to_string(refused) + " of the other user's calls were refused, first " + firstRefusal);
    } catch (const std::exception& error) {
        fail(state, error.what());
    }
}
BENCHMARK(BM_OtherUserBesideAFlood)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, kCrowd})
    ->Args({1, kCrowd})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Connections over TLS that send the first 5 bytes of a ClientHello (a whole record header) and then nothing, held
// until the server closes them at its handshake deadline (1 s here): the server's processor time over that wait,
// against the same wait with no connection. Reported: both, per second of the wait, and their ratio. A server that
// ran a stalled handshake again at once rather than wait for its bytes would take a core per connection. A
// connection the server did not close is an error.
void BM_StalledHandshakes(benchmark::State& state) {
    const int connections = sized(100, 10);
    // A guard against a close that never comes, far past the deadline and far short of the request deadline.
    constexpr int closeGuardMs = 120'000;
    try {
        const auto folder = plimset::bench::makeTemporaryFolder("plimset-bench-tls");
        const std::string cert = (folder / "cert.pem").string();
        const std::string key = (folder / "key.pem").string();
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
            "subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl cannot make a certificate");
        const harness::BackendProcess server({"--data", (folder / "data").string(), "--tls-cert", cert, "--tls-key",
                                              key, "--threads", "4", "--handshake-deadline", "1", "--request-deadline",
                                              "3600"});
        const std::string recordHeader("\x16\x03\x01\x02\x00", 5);
        double stalledCpu = 0;
        double stalledSeconds = 0;
        double quietCpu = 0;
        double quietSeconds = 0;
        int open = 0;
        for (auto _ : state) {
            double cpuBefore = harness::cpuSeconds(server.pid());
            auto start = std::chrono::steady_clock::now();
            std::vector<std::unique_ptr<harness::RawConnection>> stalled;
            for (int i = 0; i < connections; ++i) {
                stalled.push_back(std::make_unique<harness::RawConnection>(server.port()));
                if (!stalled.back()->send(recordHeader)) throw std::runtime_error("a connection refused the bytes");
            }
            for (auto& connection : stalled) open += connection->closedWithin(closeGuardMs) ? 0 : 1;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            stalledSeconds += seconds;
            stalledCpu += harness::cpuSeconds(server.pid()) - cpuBefore;
            state.SetIterationTime(seconds);

            // The same wait, with nothing to wait for.
            cpuBefore = harness::cpuSeconds(server.pid());
            start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            quietSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            quietCpu += harness::cpuSeconds(server.pid()) - cpuBefore;
        }
        state.counters["stalled_cpu_ms_per_s"] = stalledSeconds > 0 ? stalledCpu / stalledSeconds * 1e3 : 0;
        state.counters["quiet_cpu_ms_per_s"] = quietSeconds > 0 ? quietCpu / quietSeconds * 1e3 : 0;
        // The processor's tick is 10 ms: a quiet server often shows none, and the ratio is then against one tick.
        state.counters["stalled_vs_quiet"] =
            std::max(stalledCpu, 0.0) / std::max(quietCpu, 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK)));
        state.SetLabel(std::to_string(connections) + " stalled handshakes until the 1 s deadline");
        if (open > 0) fail(state, std::to_string(open) + " stalled connections were not closed");
    } catch (const std::exception& error) {
        fail(state, error.what());
    }
}
BENCHMARK(BM_StalledHandshakes)->Iterations(sized(3, 1))->Unit(benchmark::kMillisecond)->UseManualTime();

// Last: the restart ends every other benchmark's connections too.
BENCHMARK(BM_RecoveryAfterRestart)
    ->Iterations(plimset::bench::sized(5, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // Stop signals are taken by one thread, which stops what the run started before leaving.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread([stops] {
        int signal = 0;
        if (sigwait(&stops, &signal) == 0) {
            started().stop();
            std::_Exit(128 + signal);
        }
    }).detach();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::cerr << "bench_backend: " << error.what() << "\n";
        status = 1;
    }
    benchmark::Shutdown();
    started().stop();
    if (anyCallFailed) {
        std::cerr << "bench_backend: calls failed (see the errors above)\n";
        status = 1;
    }
    return status;
}
