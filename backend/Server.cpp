/*
 * Turns a command line into ServerOptions and runs the server from them. parseCommandLine starts
 * from defaults (a data folder found in the environment, a PostgreSQL connection string from
 * PLIMSET_BACKEND_POSTGRES), applies each flag with its value, range-checks numbers, and then
 * refuses a half-given TLS pair or plain HTTP off loopback. runServer sets the allocator and the
 * signal mask before any thread starts, then opens the clock, the database pool and the Store, and
 * builds the Service and the HttpServer on top of them. It then waits for signals on its own
 * thread until SIGINT or SIGTERM. The exit status is 0 after a clean stop, 1 when the start fails,
 * and 3 when the heavy lane still holds counts after every call has ended.
 */
#include "Server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "Clock.h"
#include "Database.h"
#include "HttpServer.h"
#include "Service.h"
#include "Store.h"

namespace backend {

// Handed back as the message for --help or -h, so the caller decides where it is printed.
const char* const usage =
    "usage: plimset-backend [--listen ADDRESS] [--port N] [--data FOLDER] [--postgres CONNINFO]\n"
    "                       [--postgres-password-file FILE] [--tls-cert FILE --tls-key FILE] [--threads N]\n"
    "                       [--session-lifetime SECONDS] [--server-name NAME]... [--request-deadline SECONDS]\n"
    "                       [--handshake-deadline SECONDS]\n"
    "                       [--connections-per-address N] [--sign-in-limit N] [--invite-limit N]\n"
    "                       [--rate-window SECONDS] [--rate-addresses N] [--access-log FILE] [--heavy-calls N]\n"
    "                       [--heavy-queue N] [--heavy-per-account N] [--heavy-per-address N]\n"
    "                       [--database-deadline SECONDS] [--health-deadline SECONDS]\n"
    "                       [--clock-file FILE]\n"
    "Serves the Plimset callables over HTTP (HTTPS with --tls-cert and --tls-key). Without TLS it listens on\n"
    "loopback only. The database is SQLite in FOLDER/backend.sqlite unless --postgres (or\n"
    "PLIMSET_BACKEND_POSTGRES) names a PostgreSQL database.\n";

bool isLoopback(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

namespace {

// The whole text must be a number inside [low, high]: "12x" stops after 2 of 3 characters and is
// refused. stoll throws on text with no digits and on values beyond long long, and both are caught
// as a refusal. Leading blanks pass, because stoll skips them and counts them as used.
std::optional<long long> number(const std::string& text, long long low, long long high) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used != text.size() || value < low || value > high) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The first non-empty variable wins, in this order; with none set, the folder is relative to the
// working directory.
std::string defaultDataFolder() {
    if (const char* home = std::getenv("PLIMSET_BACKEND_HOME"); home && *home) return home;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/plimset-backend";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/plimset-backend";
    return "plimset-backend-data";
}

}  // namespace

// Every flag except --help and -h consumes the next argument as its value, so in "--port --data"
// the port's value is "--data", which fails the number check. A repeated flag keeps its last
// value, except --server-name, which appends. --postgres overrides the environment variable read
// just above.
std::optional<ServerOptions> parseCommandLine(const std::vector<std::string>& arguments, std::string& message) {
    ServerOptions options;
    options.dataFolder = defaultDataFolder();
    if (const char* postgres = std::getenv("PLIMSET_BACKEND_POSTGRES"); postgres) options.postgres = postgres;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (flag == "--help" || flag == "-h") {
            message = usage;
            return std::nullopt;
        }
        // A flag given last, with no value after it.
        if (i + 1 >= arguments.size()) {
            message = "missing value after " + flag;
            return std::nullopt;
        }
        const std::string& value = arguments[++i];
        if (flag == "--listen") {
            options.listen = value;
        } else if (flag == "--port") {
            const auto port = number(value, 0, 65535);
            // The comma operator sets the message and then returns nullopt; the same form is used
            // for each range check below.
            if (!port) return message = "--port takes 0 to 65535", std::nullopt;
            options.port = static_cast<int>(*port);
        } else if (flag == "--data") {
            options.dataFolder = value;
        } else if (flag == "--postgres") {
            options.postgres = value;
        } else if (flag == "--tls-cert") {
            options.tlsCertificate = value;
        } else if (flag == "--tls-key") {
            options.tlsKey = value;
        } else if (flag == "--threads") {
            const auto threads = number(value, 1, 1024);
            if (!threads) return message = "--threads takes 1 to 1024", std::nullopt;
            options.threads = static_cast<int>(*threads);
        } else if (flag == "--heavy-calls") {
            const auto count = number(value, 1, 64);
            if (!count) return message = "--heavy-calls takes 1 to 64", std::nullopt;
            options.heavyCalls = static_cast<int>(*count);
        } else if (flag == "--heavy-queue") {
            const auto count = number(value, 0, 100000);
            if (!count) return message = "--heavy-queue takes 0 to 100000", std::nullopt;
            options.heavyQueue = static_cast<std::size_t>(*count);
        } else if (flag == "--heavy-per-account") {
            const auto count = number(value, 0, 100000);
            if (!count) return message = "--heavy-per-account takes 0 to 100000", std::nullopt;
            options.heavyPerAccount = static_cast<std::size_t>(*count);
        } else if (flag == "--heavy-per-address") {
            const auto count = number(value, 0, 100000);
            if (!count) return message = "--heavy-per-address takes 0 to 100000", std::nullopt;
            options.heavyPerAddress = static_cast<std::size_t>(*count);
        } else if (flag == "--session-lifetime") {
            // The upper bound is 365 days in seconds, so 31536000.
            const auto seconds = number(value, 1, 365LL * 24 * 3600);
            if (!seconds) return message = "--session-lifetime takes 1 to 31536000 seconds", std::nullopt;
            options.sessionLifetimeSeconds = *seconds;
        } else if (flag == "--clock-file") {
            options.clockFile = value;
        } else if (flag == "--server-name") {
            options.serverNames.push_back(value);
        } else if (flag == "--request-deadline") {
            const auto seconds = number(value, 1, 3600);
            if (!seconds) return message = "--request-deadline takes 1 to 3600 seconds", std::nullopt;
            options.requestDeadlineSeconds = static_cast<int>(*seconds);
        } else if (flag == "--handshake-deadline") {
            const auto seconds = number(value, 1, 60);
            if (!seconds) return message = "--handshake-deadline takes 1 to 60 seconds", std::nullopt;
            options.handshakeDeadlineSeconds = static_cast<int>(*seconds);
        } else if (flag == "--connections-per-address") {
            const auto count = number(value, 0, 100000);
            if (!count) return message = "--connections-per-address takes 0 to 100000", std::nullopt;
            options.connectionsPerAddress = static_cast<int>(*count);
        } else if (flag == "--sign-in-limit" || flag == "--invite-limit") {
            const auto count = number(value, 0, 1000000);
            if (!count) return message = flag + " takes 0 to 1000000", std::nullopt;
            (flag == "--sign-in-limit" ? options.signInLimit : options.inviteLimit) = static_cast<int>(*count);
        } else if (flag == "--rate-window") {
            const auto seconds = number(value, 1, 7 * 24 * 3600);
            if (!seconds) return message = "--rate-window takes 1 to 604800 seconds", std::nullopt;
            options.rateWindowSeconds = *seconds;
        } else if (flag == "--rate-addresses") {
            const auto count = number(value, 1, 10000000);
            if (!count) return message = "--rate-addresses takes 1 to 10000000", std::nullopt;
            options.rateAddresses = static_cast<int>(*count);
        } else if (flag == "--database-deadline" || flag == "--health-deadline") {
            const auto seconds = number(value, 1, 3600);
            if (!seconds) return message = flag + " takes 1 to 3600 seconds", std::nullopt;
            (flag == "--database-deadline" ? options.databaseDeadlineSeconds : options.healthDeadlineSeconds) =
                static_cast<int>(*seconds);
        } else if (flag == "--access-log") {
            options.accessLog = value;
        } else if (flag == "--postgres-password-file") {
            options.postgresPasswordFile = value;
        } else {
            message = "unknown option " + flag;
            return std::nullopt;
        }
    }
    // Exactly one of the pair given is refused; the value of each file is checked only later, when
    // httpSettings reads it.
    if (options.tlsCertificate.empty() != options.tlsKey.empty()) {
        message = "--tls-cert and --tls-key go together";
        return std::nullopt;
    }
    if (options.tlsCertificate.empty() && !isLoopback(options.listen)) {
        message = "refusing to serve plain HTTP on " + options.listen +
                  ": give --tls-cert and --tls-key, or listen on loopback";
        return std::nullopt;
    }
    return options;
}

namespace {

// The whole file as bytes; nullopt only when it cannot be opened.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The database the options name, its schema brought up to date.
std::unique_ptr<ConnectionPool> openDatabase(const ServerOptions& options) {
    ConnectionPool::Factory factory;
    if (!options.postgres.empty()) {
        if (!options.postgresPasswordFile.empty()) {
            // libpq takes the password from the environment, where no other user can read it (unlike the
            // command line).
            auto password = readFile(options.postgresPasswordFile);
            if (!password) throw std::runtime_error("cannot read " + options.postgresPasswordFile);
            while (!password->empty() && (password->back() == '\n' || password->back() == '\r')) password->pop_back();
            // Overwrites any PGPASSWORD already in the environment.
            setenv("PGPASSWORD", password->c_str(), 1);
        }
        // The lambda copies the connection string and the deadline, so the factory does not depend
        // on options staying alive.
        factory = [conninfo = options.postgres, deadline = std::chrono::seconds(options.databaseDeadlineSeconds)] {
            return openPostgres(conninfo, deadline);
        };
    } else {
        std::filesystem::create_directories(options.dataFolder);
        // Replaces the folder's mode with owner read, write and execute only, even when the folder
        // already existed.
        std::filesystem::permissions(options.dataFolder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        factory = [path = options.dataFolder + "/backend.sqlite"] { return openSqlite(path); };
    }
    // Workers hold a database connection only while a call needs one.
    const auto size = static_cast<std::size_t>(std::min(options.threads, 32));
    // SQLite's first connection is made by the migration below, which a full disk may put off (the server then
    // starts and answers 503); PostgreSQL's is made now, so that a database that cannot be reached stops the start.
    if (options.postgres.empty()) return std::make_unique<ConnectionPool>(Engine::sqlite, std::move(factory), size);
    return std::make_unique<ConnectionPool>(std::move(factory), size);
}

// The HTTP layer's settings; false with the reason when a TLS file cannot be read.
std::optional<HttpSettings> httpSettings(const ServerOptions& options, std::string& message) {
    // Carries the PEM files' contents rather than their paths, so both files are read once, here.
    HttpSettings settings;
    settings.listen = options.listen;
    settings.port = options.port;
    if (!options.tlsCertificate.empty()) {
        const auto certificate = readFile(options.tlsCertificate);
        const auto key = readFile(options.tlsKey);
        if (!certificate || !key) {
            message = "cannot read the TLS certificate " + options.tlsCertificate + " and key " + options.tlsKey;
            return std::nullopt;
        }
        settings.tlsCertificate = *certificate;
        settings.tlsKey = *key;
    }
    settings.workers = options.threads;
    settings.heavyCalls = options.heavyCalls;
    settings.heavyWaiting = options.heavyQueue;
    settings.heavyPerAccount = options.heavyPerAccount;
    settings.heavyPerAddress = options.heavyPerAddress;
    settings.requestDeadlineSeconds = options.requestDeadlineSeconds;
    settings.handshakeDeadlineSeconds = options.handshakeDeadlineSeconds;
    settings.connectionsPerAddress = options.connectionsPerAddress;
    settings.serverNames = options.serverNames;
    settings.signInLimit = options.signInLimit;
    settings.inviteLimit = options.inviteLimit;
    // Seconds to milliseconds: the default window of 600 gives 600000.
    settings.rateWindowMs = options.rateWindowSeconds * 1000;
    settings.rateAddresses = static_cast<std::size_t>(options.rateAddresses);
    settings.accessLogFile = options.accessLog;
    // The default of 2 seconds gives 2000.
    settings.healthDeadlineMs = options.healthDeadlineSeconds * 1000LL;
    return settings;
}

}  // namespace

// The order matters: the arena cap and the signal mask are set before the HttpServer starts any
// thread, and the store is opened before the service and server that refer to it.
int runServer(const ServerOptions& options) {
    // Few malloc arenas, set before any thread starts. glibc gives each thread that meets contention an arena
    // of its own (up to eight per processor) and keeps what is freed there for that arena: with 64 workers a
    // burst of large calls left each worker's arena at its peak for good. With a few shared arenas freed memory
    // is reused by whichever thread asks next, and malloc_trim after the heavy calls returns it.
    mallopt(M_ARENA_MAX, 4);
    // SIGINT and SIGTERM are taken by this thread, which then stops the server, and SIGHUP, which reopens the
    // access log; every other thread has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // New threads inherit their creator's mask, so doing this before any thread exists leaves this
    // thread's sigwait as the only taker of the three signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a connection the client has closed then fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<Clock> clock;
    std::unique_ptr<ConnectionPool> pool;
    std::unique_ptr<Store> store;
    try {
        // A clock file replaces the system's time; either choice may throw and ends the start with
        // status 1.
        clock = options.clockFile.empty() ? systemClock() : fileClock(options.clockFile);
        pool = openDatabase(options);
        store = std::make_unique<Store>(*pool);
        // The pool is made first because the Store holds a reference to it.
        store->migrateOrWaitForRoom();
    } catch (const StorageFull& full) {
        // Served all the same: /healthz and every call answer 503 until there is room, and the first of them
        // then opens and migrates the database.
        std::fprintf(stderr, "plimset-backend: the database's disk is full (%s); answering 503 until there is room\n",
                     full.what());
    } catch (const std::exception& failure) {
        // Any other start failure ends the program before anything listens.
        std::fprintf(stderr, "plimset-backend: %s\n", failure.what());
        return 1;
    }
    ServiceOptions serviceOptions;
    // Seconds to milliseconds: the default 86400 gives 86400000.
    serviceOptions.sessionLifetime = options.sessionLifetimeSeconds * 1000;
    Service service(*store, *clock, serviceOptions);

    std::string message;
    auto settings = httpSettings(options, message);
    std::unique_ptr<HttpServer> server;
    if (settings) {
        // The health check captures store by reference; server is declared after store, so it is
        // destroyed first and the reference outlives every use.
        server = std::make_unique<HttpServer>(std::move(*settings), service, *clock,
                                              [&store](std::int64_t now) { return store->checkHealth(now); });
    }
    // Both a TLS file that cannot be read and a failed start leave their reason in message.
    if (!server || !server->start(message)) {
        std::fprintf(stderr, "plimset-backend: %s\n", message.c_str());
        return 1;
    }
    const bool tls = !options.tlsCertificate.empty();
    const bool v6 = options.listen.find(':') != std::string::npos;
    std::printf("plimset-backend listening on %s://%s%s%s:%d (%s)\n", tls ? "https" : "http", v6 ? "[" : "",
                options.listen.c_str(), v6 ? "]" : "", server->port(),
                options.postgres.empty() ? "SQLite" : "PostgreSQL");
    // Flushed so that a process reading standard output through a pipe sees the line at once.
    std::fflush(stdout);

    // Starts as SIGHUP only to enter the loop; SIGHUP keeps it going, while SIGINT, SIGTERM or a
    // failed sigwait end it and lead to the stop.
    for (int received = SIGHUP; received == SIGHUP;) {
        if (sigwait(&signals, &received) != 0) break;
        if (received == SIGHUP && !server->reopenAccessLog(message))
            std::fprintf(stderr, "plimset-backend: %s\n", message.c_str());
    }
    // Stopping comes before the heavy-lane check, so every call has ended before the counts are
    // read.
    server->stop();
    // Every call has ended: a count the heavy lane still keeps is a place some path of a call never gave back, which
    // would refuse its caller's heavy calls for good. Said, and the exit status says so too.
    if (const auto left = server->heavyCountsLeft(); !left.empty()) {
        std::string counts;
        // Joins the counts with ", ".
        for (const auto& count : left) counts += (counts.empty() ? "" : ", ") + count;
        std::fprintf(stderr, "plimset-backend: the heavy lane's books do not balance once every call has ended: %s\n",
                     counts.c_str());
        // A distinct status, so that a clean stop with unbalanced counts can be told apart from a
        // failed start.
        return 3;
    }
    return 0;
}

}  // namespace backend
