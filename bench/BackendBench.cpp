// plimset-backend with 100,000 ranked users, on SQLite and on PostgreSQL, in one run:
//  - a page of 25 of the global board (the first, and one 50,000 places down) through the server's store,
//    against the same keyset query run on the engine's own client library; also through HTTP, end to end;
//  - 50 clients at once, each making 200 calls (totals, a global page, the friends board, a workout backup)
//    against one server process: throughput and the 50th and 99th percentile of latency.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "BackendHarness.h"
#include "Database.h"
#include "Store.h"

namespace {

using namespace backend;
using Clock = std::chrono::steady_clock;

constexpr int kUsers = 100'000;
constexpr int kPage = 25;
constexpr int kClients = 50;
constexpr int kCallsPerClient = 200;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One populated database per engine, made on first use and kept for the run.
struct Population {
    std::unique_ptr<harness::TemporaryDirectory> folder;
    std::string sqlitePath;
    std::string conninfo;
    std::unique_ptr<ConnectionPool> pool;
    std::unique_ptr<Store> store;
    std::unique_ptr<harness::BackendProcess> server;
};

harness::PostgresCluster& cluster() {
    static harness::PostgresCluster shared;
    return shared;
}

Population& population(bool postgres) {
    static std::unique_ptr<Population> made[2];
    auto& slot = made[postgres ? 1 : 0];
    if (slot) return *slot;
    slot = std::make_unique<Population>();
    Population& p = *slot;
    p.folder = std::make_unique<harness::TemporaryDirectory>("plimset-backend-bench");
    ConnectionPool::Factory factory;
    std::vector<std::string> serverArguments{"--threads", "64"};
    if (postgres) {
        p.conninfo = cluster().createDatabase("bench");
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
    {
        auto connection = p.pool->acquire();
        // Totals from 0 to 4,999, so that about twenty users share each total and ties are ordered by uid.
        connection->query(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
            " INSERT INTO users (uid, player_id, team_player_id, display_name, secret_hash, created_ms, lifetime)"
            " SELECT 'u' || i, 'G:' || i, '', 'Player ' || i, 'x', 0, (i * 7919) % 5000 FROM n",
            {std::int64_t{kUsers}});
        connection->query("ANALYZE");
    }
    std::cerr << (postgres ? "PostgreSQL" : "SQLite") << ": " << kUsers << " users written in " << since(t0) << " s\n";
    p.server = std::make_unique<harness::BackendProcess>(serverArguments);
    return p;
}

// The cursor 50,000 places down the all-time board.
Cursor deepCursor(Store& store) {
    std::optional<Cursor> after;
    for (int skipped = 0; skipped < kUsers / 2;) {
        const auto page = store.globalPage(Scope::allTime, after, 100, 0);
        skipped += static_cast<int>(page.size());
        after = Cursor{page.back().pushUps, page.back().uid};
    }
    return *after;
}

// The page query on the engine's own library, prepared once: what the store's path is measured against.
class RawQuery {
public:
    RawQuery(const Population& p, bool postgres) : postgres_(postgres) {
        const std::string sql = Store::globalPageSql(true);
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
    // The rows' text bytes, so that nothing is optimised away.
    std::size_t run(const Cursor& after, int limit) {
        std::size_t bytes = 0;
        if (postgres_) {
            const std::string score = std::to_string(after.score), size = std::to_string(limit);
            const char* values[] = {"0", "0", score.c_str(), after.uid.c_str(), size.c_str()};
            PGresult* result = PQexecPrepared(pg_, "page", 5, values, nullptr, nullptr, 0);
            for (int r = 0; r < PQntuples(result); ++r) {
                for (int c = 0; c < PQnfields(result); ++c)
                    bytes += static_cast<std::size_t>(PQgetlength(result, r, c));
            }
            PQclear(result);
        } else {
            sqlite3_reset(statement_);
            sqlite3_bind_int64(statement_, 1, 0);
            sqlite3_bind_int64(statement_, 2, 0);
            sqlite3_bind_int64(statement_, 3, after.score);
            sqlite3_bind_text(statement_, 4, after.uid.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(statement_, 5, limit);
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

std::string signUp(harness::BackendClient& client, const std::string& player) {
    const auto reply = client.call("signIn", {{"playerId", player}, {"teamPlayerId", ""}, {"displayName", player}});
    if (reply.status != 200 || !reply.body.contains("result"))
        throw std::runtime_error("signing " + player + " in failed: " + reply.text);
    return reply.body["result"]["token"];
}

void BM_GlobalPage(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    const bool deep = state.range(1) == 1;
    Population& p = population(postgres);
    // A cursor above every total reads the first page through the same query.
    const Cursor after = deep ? deepCursor(*p.store) : Cursor{1'000'000, "~"};
    RawQuery raw(p, postgres);
    harness::BackendClient client(p.server->port());
    const std::string token = signUp(client, "G:page-reader-" + std::to_string(state.range(0) * 2 + state.range(1)));
    const std::string argument = nlohmann::json{
        {"startAfterId", deep ? encodeCursor(Scope::allTime, after) : ""},
        {"scope", "all"},
        {"size", kPage}}.dump();
    double rawSeconds = 0, storeSeconds = 0, httpSeconds = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(raw.run(after, kPage + 1));
        const auto t1 = Clock::now();
        const auto page = p.store->globalPage(Scope::allTime, after, kPage + 1, 0);
        const auto t2 = Clock::now();
        const auto reply = client.call("leaderboardGlobal", argument, token);
        const auto t3 = Clock::now();
        rows += page.size();
        if (reply.status != 200) state.SkipWithError("the server refused the page");
        rawSeconds += std::chrono::duration<double>(t1 - t0).count();
        storeSeconds += std::chrono::duration<double>(t2 - t1).count();
        httpSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["raw_us"] = rawSeconds / n * 1e6;
    state.counters["store_us"] = storeSeconds / n * 1e6;
    state.counters["http_us"] = httpSeconds / n * 1e6;
    state.counters["ratio"] = storeSeconds / rawSeconds;
    state.counters["http_ratio"] = httpSeconds / rawSeconds;
    state.counters["rows"] = static_cast<double>(rows) / n;
    state.SetLabel(std::string(postgres ? "PostgreSQL" : "SQLite") + (deep ? ", 50,000 down" : ", first page"));
}
BENCHMARK(BM_GlobalPage)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ConcurrentClients(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    Population& p = population(postgres);
    static int round = 0;
    ++round;
    for (auto _ : state) {
        std::vector<double> latencies;
        std::mutex mutex;
        int failures = 0;
        std::vector<std::thread> clients;
        const auto start = Clock::now();
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                harness::BackendClient client(p.server->port());
                const std::string player = "G:load-" + std::to_string(round) + "-" + std::to_string(c);
                std::vector<double> mine;
                int failed = 0;
                std::string token;
                try {
                    token = signUp(client, player);
                } catch (const std::exception&) {
                    // A client that cannot sign in fails every call it was to make.
                    std::lock_guard lock(mutex);
                    failures += kCallsPerClient;
                    return;
                }
                for (int i = 0; i < kCallsPerClient; ++i) {
                    const auto t0 = Clock::now();
                    harness::Reply reply;
                    // A refused or reset connection is a failed call, counted, not the end of the run.
                    try {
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
                                reply = client.call(
                                    "leaderboardGlobal",
                                    nlohmann::json{{"startAfterId", ""}, {"scope", "all"}, {"size", kPage}}.dump(),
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
                std::lock_guard lock(mutex);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
                failures += failed;
            });
        }
        for (auto& thread : clients) thread.join();
        const double wall = since(start);
        std::sort(latencies.begin(), latencies.end());
        const auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))]; };
        state.counters["calls"] = static_cast<double>(latencies.size());
        state.counters["failed"] = failures;
        state.counters["calls_per_s"] = static_cast<double>(latencies.size()) / wall;
        state.counters["p50_ms"] = at(0.50) * 1e3;
        state.counters["p99_ms"] = at(0.99) * 1e3;
        state.SetIterationTime(wall);
    }
    state.SetLabel(postgres ? "PostgreSQL" : "SQLite");
}
BENCHMARK(BM_ConcurrentClients)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
