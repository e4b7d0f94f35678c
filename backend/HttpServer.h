#pragma once

// plimset-backend's HTTP layer: every request bounded by bytes and by time before it reaches the service.
// An event loop (a few polling threads) reads and writes every connection; a request whose headers and body have
// arrived is handed to a pool of workers, which run the service (and its database calls) while the connection
// waits aside, so idle and slow connections hold no worker and a slow database call stalls no other connection.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace backend {

class Clock;
class Service;

struct HttpSettings {
    std::string listen = "127.0.0.1";  // a numeric address or a name
    int port = 0;                      // 0: any free port
    std::string tlsCertificate;        // PEM text (not a path), both or neither
    std::string tlsKey;
    int workers = 64;                  // requests served at once
    int heavyCalls = 2;                // downloads and large saves run at once (see HeavyLane)
    std::size_t heavyWaiting = 256;    // heavy calls that may wait for their turn; more get 503
    std::size_t heavyPerAccount = 2;   // heavy calls one account may have under way; 0: no share
    std::size_t heavyPerAddress = 4;   // the same per IPv4 address or IPv6 /64; 0: no share
    int requestDeadlineSeconds = 20;   // from connecting, or from the previous reply, to a whole request
    int handshakeDeadlineSeconds = 5;  // TLS: from connecting to the handshake's end
    int connectionsPerAddress = 128;   // per IPv4 address or IPv6 /64; 0: no cap
    std::vector<std::string> serverNames;
    int signInLimit = 30;  // per address and window; 0: no limit
    int inviteLimit = 60;
    std::int64_t rateWindowMs = 600 * 1000;
    std::size_t rateAddresses = 100000;    // address keys (and IPv6 /48s) each limit remembers
    std::string accessLogFile;             // empty: standard error
    std::int64_t healthDeadlineMs = 2000;  // a /healthz whose check has not answered by then is answered 503
    // Tests: runs once the port listens, before the server checks at start that its reads pass the request screen.
    std::function<void(int port)> beforeScreenCheck;
};

class HttpServer {
public:
    // `healthCheck` (given the server's time) tells whether /healthz answers 200. It runs once at start, then for
    // /healthz requests on a thread of its own, beside the workers, so that a full pool does not delay it; the
    // requests that come while it waits to run get its result; one it has not answered within the settings'
    // health deadline (a database that says nothing holds it) is answered 503.
    HttpServer(HttpSettings settings, Service& service, const Clock& clock,
               std::function<bool(std::int64_t now)> healthCheck);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens and serves on threads of its own; false with the reason when it cannot.
    bool start(std::string& message);
    int port() const;
    // Stops taking connections, finishes the calls under way, closes every connection.
    void stop();
    // Each count the heavy lane still keeps (HeavyLane::Books::left), named: none once `stop` has ended every call;
    // one left is a place a call never gave back.
    std::vector<std::string> heavyCountsLeft() const;
    // Opens the access log file again (after it was moved away, on SIGHUP); false with the reason when it cannot,
    // and the lines go on to the file open before.
    bool reopenAccessLog(std::string& message);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace backend
