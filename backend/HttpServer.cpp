#include "HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "Clock.h"
#include "HttpRules.h"
#include "Protocol.h"
#include "Service.h"

namespace backend {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// What a request is answered with.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

Reply jsonError(const CallError& error) {
    const ServiceResponse response = Service::errorResponse(error);
    return {response.status, response.body};
}

// Code 8: the address asked too often. The codes of the service's own replies come from the service; this one
// only the HTTP layer gives.
Reply tooManyRequests(std::int64_t retryAfterSeconds, bool page) {
    Reply reply;
    reply.status = 429;
    if (page) {
        reply.body = tooManyRequestsPage();
        reply.contentType = "text/html; charset=utf-8";
    } else {
        reply.body = nlohmann::json{{"error",
                                     {{"status", "RESOURCE_EXHAUSTED"},
                                      {"message", "Too many requests from this address; try again later"}}}}
                         .dump();
    }
    reply.headers.emplace_back("Retry-After", std::to_string(retryAfterSeconds));
    return reply;
}

Reply bodyTooLarge() {
    Reply reply = jsonError(
        {Code::invalidArgument, "the request body is larger than " + std::to_string(limits::maxBodyBytes) + " bytes"});
    reply.headers.emplace_back("Connection", "close");
    return reply;
}

// A fixed set of threads that run requests' service calls, in the order they came.
class WorkerPool {
public:
    explicit WorkerPool(int size) {
        for (int i = 0; i < size; ++i) threads_.emplace_back([this] { work(); });
    }
    ~WorkerPool() { stop(); }
    // False once the pool is stopping: the caller then runs the job itself.
    bool submit(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        jobs_.push_back(std::move(job));
        wake_.notify_one();
        return true;
    }
    // Runs what was submitted, then ends the threads.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The whole-request deadline. The event loop's own time-out counts only silence, so a client that sends a byte
// now and then could hold a connection for ever; the watchdog closes (shuts down) a connection whose request has
// not fully arrived within the deadline, counted from the connection's start or from its previous reply.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds deadline) : deadline_(deadline) {
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog() { stop(); }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void opened(const void* connection, int fd) {
        std::lock_guard lock(mutex_);
        connections_[connection] = {fd, std::chrono::steady_clock::now()};
    }
    // The event loop closes the socket only after this, so the watchdog never touches a reused descriptor.
    void closed(const void* connection) {
        std::lock_guard lock(mutex_);
        connections_.erase(connection);
    }
    // The request has arrived whole: the service's time does not count against the client.
    void disarm(const void* connection) {
        std::lock_guard lock(mutex_);
        if (auto found = connections_.find(connection); found != connections_.end()) found->second.since.reset();
    }
    // The reply has gone: the next request's time starts.
    void arm(const void* connection) {
        std::lock_guard lock(mutex_);
        if (auto found = connections_.find(connection); found != connections_.end())
            found->second.since = std::chrono::steady_clock::now();
    }

private:
    struct Entry {
        int fd = -1;
        std::optional<SteadyTime> since;
    };
    void watch() {
        const auto period = std::clamp(deadline_ / 8, std::chrono::milliseconds(20), std::chrono::milliseconds(500));
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, period);
            const auto now = std::chrono::steady_clock::now();
            for (auto& [connection, entry] : connections_) {
                if (entry.since && now - *entry.since > deadline_) {
                    // The event loop sees the end of the stream and closes the connection.
                    ::shutdown(entry.fd, SHUT_RDWR);
                    entry.since.reset();
                }
            }
        }
    }
    std::chrono::milliseconds deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<const void*, Entry> connections_;
    bool stopping_ = false;
    std::thread thread_;
};

enum class Route { call, health, invitation };

// One request, from its headers to its end.
struct Exchange {
    SteadyTime started = std::chrono::steady_clock::now();
    std::string method;
    std::string path;
    Route route = Route::call;
    ServiceRequest call;
    std::optional<InvitationPath> invitation;
    std::size_t received = 0;
    bool tooLarge = false;
    bool dispatched = false;
    std::optional<Reply> reply;  // the worker's answer, waiting for the event loop
    int status = 0;              // what was sent, for the access log
    std::size_t bytes = 0;
};

std::string requestHeader(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

// The numeric form of an address; an IPv4 address reached over IPv6 reads as IPv4.
std::string numericAddress(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            inet_ntop(AF_INET, v6.s6_addr + 12, text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &v6, text, sizeof text);
        }
    }
    return text;
}

// The key a client's requests are counted under: its IPv4 address, or its IPv6 /64 (one subscriber's network:
// one host can take any address in it).
std::string rateKey(const sockaddr* address) {
    if (address->sa_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (!IN6_IS_ADDR_V4MAPPED(&v6)) {
            in6_addr prefix = v6;
            std::memset(prefix.s6_addr + 8, 0, 8);
            char text[INET6_ADDRSTRLEN] = {};
            inet_ntop(AF_INET6, &prefix, text, sizeof text);
            return std::string(text) + "/64";
        }
    }
    return numericAddress(address);
}

}  // namespace

struct HttpServer::Impl {
    Impl(HttpSettings settings, Service& service, const Clock& clock, std::function<bool()> databaseAnswers)
        : settings(std::move(settings)),
          service(service),
          clock(clock),
          databaseAnswers(std::move(databaseAnswers)),
          signInLimiter(this->settings.signInLimit, this->settings.rateWindowMs),
          inviteLimiter(this->settings.inviteLimit, this->settings.rateWindowMs) {}

    HttpSettings settings;
    Service& service;
    const Clock& clock;
    std::function<bool()> databaseAnswers;
    RateLimiter signInLimiter;
    RateLimiter inviteLimiter;
    HostRule hostRule;
    FILE* accessLog = stderr;
    std::unique_ptr<WorkerPool> workers;
    std::unique_ptr<Watchdog> watchdog;
    MHD_Daemon* daemon = nullptr;
    int port = 0;

    // What can be said from the headers alone: a foreign Host, an unknown route, a body that is not JSON or is
    // announced too large, an address over its limit. None when the request may go on.
    std::optional<Reply> screen(MHD_Connection* connection, Exchange& exchange) {
        const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        std::string local;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (info && getsockname(info->connect_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            local = numericAddress(reinterpret_cast<const sockaddr*>(&address));
        if (!hostAllowed(hostRule, requestHeader(connection, "Host"), local))
            return jsonError({Code::permissionDenied, "the Host header names another server"});

        const bool get = exchange.method == "GET" || exchange.method == "HEAD";
        const std::string& path = exchange.path;
        if (exchange.method == "POST" && path.starts_with('/') && isRouteName(std::string_view(path).substr(1))) {
            exchange.route = Route::call;
        } else if (get && path == "/healthz") {
            exchange.route = Route::health;
        } else if (get && path.starts_with("/invite/")) {
            exchange.route = Route::invitation;
        } else {
            return jsonError({Code::notFound, "No such function"});
        }

        const std::string contentLength = requestHeader(connection, "Content-Length");
        if (!contentLength.empty() &&
            (contentLength.size() > 12 || std::strtoull(contentLength.c_str(), nullptr, 10) > limits::maxBodyBytes))
            return bodyTooLarge();

        const auto* client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        const std::string key = client ? rateKey(client->client_addr) : std::string();
        if (exchange.route == Route::invitation) {
            if (const auto wait = inviteLimiter.admit(key, clock.now())) return tooManyRequests(*wait, true);
            exchange.invitation = parseInvitationPath(path);
            if (!exchange.invitation) return invitationReply(std::nullopt, {});
            return std::nullopt;
        }
        if (exchange.route != Route::call) return std::nullopt;

        if (!isJsonContentType(requestHeader(connection, "Content-Type")))
            return jsonError({Code::invalidArgument, "the request body must be Content-Type: application/json"});
        exchange.call.name = path.substr(1);
        RateLimiter* limiter = nullptr;
        if (exchange.call.name == "signIn") limiter = &signInLimiter;
        if (exchange.call.name == "friendsCreateInviteToken" || exchange.call.name == "friendsAcceptInvite")
            limiter = &inviteLimiter;
        if (limiter) {
            if (const auto wait = limiter->admit(key, clock.now())) return tooManyRequests(*wait, false);
        }
        exchange.call.authorization = requestHeader(connection, "Authorization");
        exchange.call.timeZone = requestHeader(connection, "X-Plimset-Time-Zone");
        exchange.call.firstWeekday = requestHeader(connection, "X-Plimset-First-Weekday");
        return std::nullopt;
    }

    static Reply invitationReply(const std::optional<std::string>& inviter, const InvitationPath& invitation) {
        Reply reply;
        reply.status = inviter ? 200 : 404;
        reply.body = invitationPage(inviter, invitation);
        reply.contentType = "text/html; charset=utf-8";
        reply.headers = {{"Cache-Control", "no-store"},
                         {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"},
                         {"X-Content-Type-Options", "nosniff"}};
        return reply;
    }

    // The answer to a request that has arrived whole; runs on a worker, so it may wait for the database.
    Reply answer(Exchange& exchange) {
        try {
            switch (exchange.route) {
                case Route::call: {
                    const ServiceResponse response = service.handle(exchange.call);
                    return {response.status, response.body};
                }
                case Route::health: {
                    const bool up = databaseAnswers();
                    Reply reply{up ? 200 : 503, up ? R"({"status":"ok"})" : R"({"status":"unavailable"})"};
                    reply.headers.emplace_back("Cache-Control", "no-store");
                    return reply;
                }
                case Route::invitation:
                    return invitationReply(
                        service.invitationInviter(exchange.invitation->inviterUid, exchange.invitation->inviteToken),
                        *exchange.invitation);
            }
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "plimset-backend: %s failed: %s\n", loggedPath(exchange.path).c_str(), failure.what());
        }
        return jsonError({Code::internal, "Internal error"});
    }

    MHD_Result send(MHD_Connection* connection, Exchange& exchange, const Reply& reply) {
        MHD_Response* response = MHD_create_response_from_buffer(
            reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
        for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
        MHD_destroy_response(response);
        if (queued == MHD_YES) {
            exchange.status = reply.status;
            exchange.bytes = reply.body.size();
            log(exchange);
        }
        return queued;
    }

    MHD_Result onRequest(MHD_Connection* connection, const char* url, const char* method, const char* upload,
                         std::size_t* uploadSize, void** context) {
        auto* exchange = static_cast<Exchange*>(*context);
        if (!exchange) {
            exchange = new Exchange;
            *context = exchange;
            exchange->method = method;
            exchange->path = url;
            if (const auto refusal = screen(connection, *exchange)) return send(connection, *exchange, *refusal);
            return MHD_YES;
        }
        if (*uploadSize > 0) {
            // Counted as it arrives, chunked or not. Past the limit nothing more is kept: the rest is read and
            // dropped (the whole-request deadline bounds how long), then refused and the connection closed. The
            // event loop takes a reply only once the body has ended.
            exchange->received += *uploadSize;
            if (!exchange->tooLarge && exchange->received > limits::maxBodyBytes) {
                exchange->tooLarge = true;
                std::string().swap(exchange->call.body);
            }
            if (!exchange->tooLarge && exchange->route == Route::call) exchange->call.body.append(upload, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        if (exchange->tooLarge) return send(connection, *exchange, bodyTooLarge());
        if (exchange->reply) return send(connection, *exchange, *exchange->reply);
        if (exchange->dispatched) return MHD_YES;
        exchange->dispatched = true;
        watchdog->disarm(connection);
        MHD_suspend_connection(connection);
        auto job = [this, exchange, connection] {
            exchange->reply = answer(*exchange);
            MHD_resume_connection(connection);
        };
        if (!workers->submit(job)) job();
        return MHD_YES;
    }

    // One line per request, written before its reply leaves (or when a request ends without one).
    void log(const Exchange& exchange) {
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - exchange.started)
                .count();
        std::string time = "-";
        try {
            time = formatWireDate(clock.now());
        } catch (const std::exception&) {
        }
        const std::string line =
            accessLogLine(time, exchange.method, exchange.path, exchange.status, milliseconds, exchange.bytes) + "\n";
        std::fputs(line.c_str(), accessLog);
        std::fflush(accessLog);
    }

    void onCompleted(MHD_Connection* connection, void** context) {
        auto* exchange = static_cast<Exchange*>(*context);
        *context = nullptr;
        if (!exchange) return;
        watchdog->arm(connection);
        if (exchange->status == 0) log(*exchange);
        delete exchange;
    }

    void onConnection(MHD_Connection* connection, MHD_ConnectionNotificationCode code) {
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            if (info) watchdog->opened(connection, info->connect_fd);
        } else {
            watchdog->closed(connection);
        }
    }
};

HttpServer::HttpServer(HttpSettings settings, Service& service, const Clock& clock,
                       std::function<bool()> databaseAnswers)
    : impl_(std::make_unique<Impl>(std::move(settings), service, clock, std::move(databaseAnswers))) {}

HttpServer::~HttpServer() {
    stop();
    if (impl_->accessLog != stderr) std::fclose(impl_->accessLog);
}

int HttpServer::port() const { return impl_->port; }

bool HttpServer::start(std::string& message) {
    Impl& self = *impl_;
    const HttpSettings& settings = self.settings;
    const bool tls = !settings.tlsCertificate.empty();
    if (tls && !MHD_is_feature_supported(MHD_FEATURE_TLS)) {
        message = "this build of libmicrohttpd has no TLS";
        return false;
    }
    if (!settings.accessLogFile.empty()) {
        const int fd = ::open(settings.accessLogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        FILE* file = fd >= 0 ? fdopen(fd, "a") : nullptr;
        if (!file) {
            if (fd >= 0) ::close(fd);
            message = "cannot open the access log " + settings.accessLogFile;
            return false;
        }
        self.accessLog = file;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(settings.listen.c_str(), std::to_string(settings.port).c_str(), &hints, &found) != 0 || !found) {
        message = "cannot resolve " + settings.listen;
        return false;
    }
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const bool v6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);

    // As many connections as the descriptors allow, up to a bound that keeps their buffers (32 KiB each at
    // most) to a known total.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const auto connectionLimit =
        static_cast<unsigned>(std::clamp<rlim_t>(files.rlim_cur > 128 ? files.rlim_cur - 128 : 64, 64, 8192));
    const auto pollers = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);

    self.workers = std::make_unique<WorkerPool>(settings.workers);
    self.watchdog = std::make_unique<Watchdog>(std::chrono::seconds(settings.requestDeadlineSeconds));

    using Access = MHD_Result (*)(void*, MHD_Connection*, const char*, const char*, const char*, const char*,
                                  std::size_t*, void**);
    // No exception may cross the library's C frames: a failure there (an unreadable clock file, memory) closes the
    // connection.
    const Access access = [](void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                             const char* upload, std::size_t* uploadSize, void** context) {
        try {
            return static_cast<Impl*>(cls)->onRequest(connection, url, method, upload, uploadSize, context);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "plimset-backend: a request failed: %s\n", failure.what());
            return MHD_NO;
        }
    };
    const MHD_RequestCompletedCallback completed = [](void* cls, MHD_Connection* connection, void** context,
                                                      MHD_RequestTerminationCode) {
        try {
            static_cast<Impl*>(cls)->onCompleted(connection, context);
        } catch (const std::exception&) {
        }
    };
    const MHD_NotifyConnectionCallback notify = [](void* cls, MHD_Connection* connection, void**,
                                                   MHD_ConnectionNotificationCode code) {
        static_cast<Impl*>(cls)->onConnection(connection, code);
    };

    std::vector<MHD_OptionItem> options{
        {MHD_OPTION_SOCK_ADDR, 0, &address},
        {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(pollers), nullptr},
        // Bounds the request line and headers (MHD answers 431 past it) and each connection's buffers.
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, 32 * 1024, nullptr},
        // Silence on a connection (also while a reply is written) ends it after the deadline.
        {MHD_OPTION_CONNECTION_TIMEOUT, settings.requestDeadlineSeconds, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, settings.connectionsPerAddress, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(connectionLimit), nullptr},
        {MHD_OPTION_LISTEN_BACKLOG_SIZE, SOMAXCONN, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(completed), impl_.get()},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(notify), impl_.get()},
    };
    if (tls) {
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(settings.tlsKey.c_str())});
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(settings.tlsCertificate.c_str())});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (tls) flags |= MHD_USE_TLS;
    if (v6) flags |= MHD_USE_IPv6;
    self.daemon = MHD_start_daemon(flags, static_cast<std::uint16_t>(settings.port), nullptr, nullptr, access,
                                   impl_.get(), MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (!self.daemon) {
        message = "cannot listen on " + settings.listen + " port " + std::to_string(settings.port);
        if (tls) message += " with that TLS certificate and key";
        self.watchdog.reset();
        self.workers.reset();
        return false;
    }
    const auto* bound = MHD_get_daemon_info(self.daemon, MHD_DAEMON_INFO_BIND_PORT);
    self.port = bound ? bound->port : settings.port;
    self.hostRule = {settings.listen, self.port, settings.serverNames};
    return true;
}

void HttpServer::stop() {
    Impl& self = *impl_;
    if (!self.daemon) return;
    // No new connections; the calls under way finish (a request arriving meanwhile is served on its own event
    // loop thread), then every connection closes.
    const MHD_socket listener = MHD_quiesce_daemon(self.daemon);
    self.workers->stop();
    MHD_stop_daemon(self.daemon);
    self.daemon = nullptr;
    if (listener != MHD_INVALID_SOCKET) ::close(listener);
    self.watchdog->stop();
}

}  // namespace backend
