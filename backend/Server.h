#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace backend {

struct ServerOptions {
    std::string listen = "127.0.0.1";
    int port = 8787;             // 0: any free port, printed on start
    std::string dataFolder;      // SQLite's folder when no PostgreSQL is given
    std::string postgres;        // a libpq connection string; empty: SQLite
    std::string tlsCertificate;  // PEM files; both or neither
    std::string tlsKey;
    int threads = 64;                 // connections served at once; at most 32 database connections
    int heavyCalls = 2;               // downloads and large saves served at once
    std::size_t heavyQueue = 256;     // heavy calls that may wait for a turn; more are answered 503
    std::size_t heavyPerAccount = 2;  // heavy calls one account may have under way (0: any); more are answered 503
    std::size_t heavyPerAddress = 4;  // the same per IPv4 address or IPv6 /64
    std::int64_t sessionLifetimeSeconds = 24 * 3600;
    std::string clockFile;                 // tests only: the server's time is read from this file
    std::vector<std::string> serverNames;  // further names the Host header may give (behind a balancer)
    int requestDeadlineSeconds = 20;       // to deliver a whole request, from connecting or the previous reply
    int handshakeDeadlineSeconds = 5;      // TLS: to finish the handshake, from connecting
    int connectionsPerAddress = 128;       // 0: no cap
    int signInLimit = 30;                  // signIn calls per address and window; 0: none
    int inviteLimit = 60;                  // invitation calls and pages per address and window; 0: none
    std::int64_t rateWindowSeconds = 600;
    int rateAddresses = 100000;        // address keys (and IPv6 /48s) each limit remembers
    std::string accessLog;             // empty: standard error
    std::string postgresPasswordFile;  // the password of --postgres, kept off the command line
    int databaseDeadlineSeconds = 10;  // PostgreSQL: for a connection or a statement's answer, else code 14
    int healthDeadlineSeconds = 2;     // for /healthz's check, else 503
};

// The options of a command line, or the message that explains what is wrong with it.
std::optional<ServerOptions> parseCommandLine(const std::vector<std::string>& arguments, std::string& message);
extern const char* const usage;

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopback(const std::string& host);

// Opens the database, migrates it, serves until SIGINT or SIGTERM. The exit status.
int runServer(const ServerOptions& options);

}  // namespace backend
