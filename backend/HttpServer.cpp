#include "HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>

#include "Clock.h"
#include "HeavyLane.h"
#include "HttpRules.h"
#include "Protocol.h"
#include "ScreenedReads.h"
#include "Service.h"
#include "WorkerPool.h"

namespace backend {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// What a request is answered with.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<ReplyStream> rest;  // what follows `body`, made as the connection takes it
};

// The send buffer of a connection whose reply is streamed (the kernel keeps twice this for its own records): about
// 2 MB/s on a 100 ms round trip, while a client that reads nothing parks at most that much of the reply.
constexpr int streamedSendBufferBytes = 128 * 1024;

// What the library may use for one connection: a head the screen lets through (16 KiB of request line and
// headers, at most 100 header lines, each of which the library also keeps a record of 64 bytes for), with room for
// the reply's head and a body's pieces; what a reply has left of it is what the library writes at a time. Up to
// 32 KiB the library takes it from the allocator; past that it maps fresh pages for each connection and unmaps them
// when it ends (a mapping and an unmapping per connection, counted at 43 KiB), and a stream of short connections
// then spends the event loops' time in page faults and in making every core drop its page mappings.
constexpr std::size_t connectionMemoryBytes = 32 * 1024;
static_assert(connectionMemoryBytes >= RequestScreen::kHeadBytes + RequestScreen::kHeaderLines * 64 + 5 * 1024);

// How long the heavy lane has had no call under way before the memory its calls freed is handed back: a trim
// makes every thread of the server drop its cached page mappings, and under a stream of calls with gaps between
// them, trimming in each gap took some 7% of the server's processor time.
constexpr auto quietBeforeTrim = std::chrono::seconds(1);

// How long a client is asked to wait after a 503 (code 14): about what a database restart or a burst of calls
// takes to pass.
constexpr int retryAfterSeconds = 5;

Reply serviceReply(ServiceResponse response) {
    Reply reply{response.status, std::move(response.body)};
    reply.rest = std::move(response.rest);
    if (reply.status == 503) reply.headers.emplace_back("Retry-After", std::to_string(retryAfterSeconds));
    return reply;
}

Reply jsonError(const CallError& error) { return serviceReply(Service::errorResponse(error)); }

Reply healthReply(bool up) {
    Reply reply{up ? 200 : 503, up ? R"({"status":"ok"})" : R"({"status":"unavailable"})"};
    reply.headers.emplace_back("Cache-Control", "no-store");
    if (!up) reply.headers.emplace_back("Retry-After", std::to_string(retryAfterSeconds));
    return reply;
}

// What every page a browser is shown carries: never kept, framed by no other site, read as the HTML it is.
std::vector<std::pair<std::string, std::string>> pageHeaders() {
    return {{"Cache-Control", "no-store"},
            {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"},
            {"X-Content-Type-Options", "nosniff"}};
}

// Code 8: the address asked too often. The codes of the service's own replies come from the service; this one
// only the HTTP layer gives.
Reply tooManyRequests(std::int64_t retryAfterSeconds, bool page) {
    Reply reply;
    reply.status = 429;
    if (page) {
        reply.body = tooManyRequestsPage();
        reply.contentType = "text/html; charset=utf-8";
        reply.headers = pageHeaders();
    } else {
        reply.body = nlohmann::json{{"error",
                                     {{"status", "RESOURCE_EXHAUSTED"},
                                      {"message", "Too many requests from this address; try again later"}}}}
                         .dump();
    }
    reply.headers.emplace_back("Retry-After", std::to_string(retryAfterSeconds));
    return reply;
}

// The most of a request body's room taken at its first bytes; a longer body grows as it arrives.
constexpr std::size_t bodyRoomAtOnce = 128 * 1024;

// Code 14: the heavy lane has no room for the call (its caller's share, or its queue). Retry-After says when to
// come back.
Reply busy() {
    const ServiceResponse response = Service::errorResponse(
        {Code::unavailable, "The server is busy with other downloads and backups: try again later"});
    Reply reply{response.status, response.body};
    reply.headers.emplace_back("Retry-After", std::to_string(HeavyLane::retryAfterSeconds));
    return reply;
}

// A refusal of the HTTP layer's own, with its status: 400 for a request that could be read two ways, 405, 413,
// 501. The connection is closed after it: its body, if any, is never read.
Reply refusal(const HttpRefusal& refused) {
    Reply reply = jsonError(refused.error);
    reply.status = refused.status;
    reply.headers.emplace_back("Connection", "close");
    return reply;
}

// Calls held until a moment of the server's clock, then let go on a thread of their own, earliest first. The
// clock is read again at least every `look` while one is held: a clock that is not the system's (a test's) moves
// by jumps.
class HeldReplies {
public:
    explicit HeldReplies(const Clock& clock) : clock_(clock), thread_([this] { work(); }) {}
    ~HeldReplies() { stop(); }
    HeldReplies(const HeldReplies&) = delete;
    HeldReplies& operator=(const HeldReplies&) = delete;
    // False once stopping: the caller lets it go itself.
    bool hold(std::int64_t until, std::function<void()> release) {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        held_.emplace(until, std::move(release));
        wake_.notify_one();
        return true;
    }
    // Lets every held reply go at once, then ends the thread.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (held_.empty()) {
                if (stopping_) return;
                wake_.wait(lock);
                continue;
            }
            const auto first = held_.begin();
            if (!stopping_) {
                // A clock that cannot be read lets everything go.
                std::int64_t now = std::numeric_limits<std::int64_t>::max();
                try {
                    now = clock_.now();
                } catch (const std::exception&) {
                }
                if (now < first->first) {
                    wake_.wait_for(
                        lock, std::min<std::chrono::milliseconds>(std::chrono::milliseconds(first->first - now), look));
                    continue;
                }
            }
            auto release = std::move(first->second);
            held_.erase(first);
            lock.unlock();
            release();
            lock.lock();
        }
    }
    static constexpr std::chrono::milliseconds look{100};
    const Clock& clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::int64_t, std::function<void()>> held_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

// Connections closed right after a reply given before the request's body was read (a refusal decided from the head),
// while the client may still be sending that body. Closed at once with bytes unread, a socket is reset, and a reset
// makes the client's system drop what it had received and not yet read: the reply. So the server's side is shut for
// writing after the reply (the client reads it, then the end), and what the client still sends is read and dropped,
// for at most `kTime` and `kBytes` a connection, until the client closes its side; then the socket is closed. The
// library closes its own descriptor of the socket as ever; a copy of it here keeps the socket open meanwhile.
class Lingering {
public:
    Lingering() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (epoll_ >= 0) thread_ = std::thread([this] { drain(); });
    }
    ~Lingering() { stop(); }
    Lingering(const Lingering&) = delete;
    Lingering& operator=(const Lingering&) = delete;

    // The library is about to close `fd`, whose reply has gone.
    void add(int fd) {
        std::lock_guard lock(mutex_);
        if (stopping_ || epoll_ < 0 || sockets_.size() >= kMost) return;
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return;
        // Closed gracefully whatever the library set, once the lingering is over.
        const linger graceful{0, 0};
        ::setsockopt(copy, SOL_SOCKET, SO_LINGER, &graceful, sizeof graceful);
        ::shutdown(copy, SHUT_WR);
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = copy;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, copy, &event) != 0) {
            ::close(copy);
            return;
        }
        sockets_[copy] = {std::chrono::steady_clock::now() + kTime, 0};
    }
    // Closes every socket still lingering.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        if (thread_.joinable()) thread_.join();
        for (const auto& [fd, socket] : sockets_) ::close(fd);
        sockets_.clear();
        if (epoll_ >= 0) ::close(epoll_);
    }

    static constexpr std::chrono::seconds kTime{5};
    static constexpr std::size_t kBytes = 4 << 20;
    // Within the descriptors the server keeps beside its connections' (128): past that many at once, a connection
    // closes at once.
    static constexpr std::size_t kMost = 64;

private:
    struct Socket {
        std::chrono::steady_clock::time_point until;
        std::size_t dropped = 0;
    };
    void drain() {
        std::vector<epoll_event> events(64);
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            for (int i = 0; i < ready; ++i) {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                const auto found = sockets_.find(fd);
                if (found == sockets_.end()) continue;
                bool done = false;
                for (;;) {
                    const ssize_t count = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (count > 0) {
                        found->second.dropped += static_cast<std::size_t>(count);
                        if (found->second.dropped < kBytes) continue;
                    } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
                        break;
                    }
                    done = true;  // the client's end, a failure, or enough
                    break;
                }
                if (done) close(found);
            }
            const auto now = std::chrono::steady_clock::now();
            for (auto socket = sockets_.begin(); socket != sockets_.end();) {
                if (now >= socket->second.until) {
                    socket = close(socket);
                } else {
                    ++socket;
                }
            }
        }
    }
    std::map<int, Socket>::iterator close(std::map<int, Socket>::iterator socket) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, socket->first, nullptr);
        ::close(socket->first);
        return sockets_.erase(socket);
    }

    const int epoll_;
    std::mutex mutex_;
    std::map<int, Socket> sockets_;
    bool stopping_ = false;
    std::thread thread_;
};

class Connections;

// Which watch each TLS session under way reports its handshake's end to: GnuTLS's hook knows only the session.
struct HandshakeWatches {
    std::mutex mutex;
    std::map<const void*, Connections*> watches;
};
HandshakeWatches& handshakeWatches() {
    static HandshakeWatches shared;
    return shared;
}

int handshakeHook(gnutls_session_t session, unsigned int type, unsigned int when, unsigned int incoming,
                  const gnutls_datum_t* message);

// /healthz, answered beside the workers so that a full pool does not delay it: a check runs on the watch's own
// thread, and its result answers every /healthz that came while it waited to start. A /healthz that has had no
// answer within the deadline (a check held by a database that says nothing) is answered 503 by a second thread.
class HealthWatch {
public:
    HealthWatch(std::function<bool(std::int64_t now)> check, std::chrono::milliseconds deadline)
        : check_(std::move(check)), deadline_(deadline) {}
    ~HealthWatch() { stop(); }
    // The first check, before the server takes connections.
    void start(std::int64_t now) {
        up_ = check_(now);
        thread_ = std::thread([this] { watch(); });
        expiry_ = std::thread([this] { expire(); });
    }
    // Answers every /healthz waiting, then takes none: later ones get the latest result.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (expiry_.joinable()) expiry_.join();
        if (thread_.joinable()) thread_.join();
    }
    // `answer` gets the result of the next check, on the watch's thread, or false once the deadline has passed;
    // once the watch has stopped, the latest result at once.
    void ask(std::int64_t now, std::function<void(bool)> answer) {
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                if (waiting_.empty()) due_ = now;
                waiting_.push_back({std::chrono::steady_clock::now() + deadline_, std::move(answer)});
                wake_.notify_all();
                return;
            }
        }
        answer(up_);
    }

private:
    struct Asked {
        std::chrono::steady_clock::time_point until;
        std::function<void(bool)> answer;
    };
    void watch() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            checking_.swap(waiting_);
            const std::int64_t now = due_;
            lock.unlock();
            const bool up = check_(now);
            up_ = up;
            lock.lock();
            std::vector<Asked> answered;
            answered.swap(checking_);
            lock.unlock();
            for (auto& asked : answered) asked.answer(up);
            lock.lock();
        }
    }
    // Answers 503 to every /healthz past its deadline, whether its check is under way or has not begun.
    void expire() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            auto next = std::chrono::steady_clock::time_point::max();
            for (const auto* list : {&waiting_, &checking_}) {
                for (const auto& asked : *list) next = std::min(next, asked.until);
            }
            if (next == std::chrono::steady_clock::time_point::max()) {
                wake_.wait(lock);
                continue;
            }
            if (wake_.wait_until(lock, next) != std::cv_status::timeout) continue;
            const auto now = std::chrono::steady_clock::now();
            std::vector<Asked> late;
            for (auto* list : {&waiting_, &checking_}) {
                const auto kept = std::stable_partition(list->begin(), list->end(),
                                                        [now](const Asked& asked) { return asked.until > now; });
                std::move(kept, list->end(), std::back_inserter(late));
                list->erase(kept, list->end());
            }
            if (late.empty()) continue;
            up_ = false;
            lock.unlock();
            for (auto& asked : late) asked.answer(false);
            lock.lock();
        }
    }
    std::function<bool(std::int64_t now)> check_;
    std::chrono::milliseconds deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> up_{false};
    std::int64_t due_ = 0;
    bool stopping_ = false;
    std::vector<Asked> waiting_;   // for the next check
    std::vector<Asked> checking_;  // for the check under way
    std::thread thread_;
    std::thread expiry_;
};

// Every open connection, for three jobs. The handshake deadline: a TLS connection whose handshake has not ended
// within a few seconds of connecting is closed, so that connections that begin one and fall silent hold nothing for
// long. The whole-request deadline: the event loop's own time-out counts only
// silence, so a client that sends a byte now and then could hold a connection for ever; a connection whose
// request has not fully arrived within the deadline, counted from the connection's start or from its previous
// reply, is closed (shut down). And fairness: an IPv6 /64 holds at most its cap of connections (the library
// caps each address), and near the process's connection budget a new connection makes the idlest go, so that
// silent connections from a few addresses cannot keep anyone else waiting in the listen queue.
class Connections {
public:
    Connections(std::chrono::milliseconds deadline, std::chrono::milliseconds handshakeDeadline, std::size_t perAddress,
                std::size_t room)
        : deadline_(deadline), handshakeDeadline_(handshakeDeadline), table_(perAddress, room) {
        thread_ = std::thread([this] { watch(); });
    }
    ~Connections() { stop(); }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // An IPv6 connection just accepted: false when its /64 holds its cap (the library then closes it).
    bool admit(const std::string& key) {
        std::lock_guard lock(mutex_);
        return table_.admit(key, std::chrono::steady_clock::now());
    }
    // The idlest connections it makes room against are shut down; the event loop sees the end of their streams
    // and closes them.
    // `session`: the TLS session whose handshake is to end in time, if any.
    void opened(const void* connection, int fd, const std::string& key, const void* session) {
        const auto now = std::chrono::steady_clock::now();
        std::vector<ConnectionTable::Id> leaving;
        std::lock_guard lock(mutex_);
        table_.open(connection, key, now, leaving);
        Entry& entry = connections_[connection];
        entry = {fd, now, std::nullopt, session};
        if (session) {
            entry.handshaking = now;
            sessions_[session] = connection;
            HandshakeWatches& shared = handshakeWatches();
            std::lock_guard watches(shared.mutex);
            shared.watches[session] = this;
            gnutls_handshake_set_hook_function(static_cast<gnutls_session_t>(const_cast<void*>(session)),
                                               GNUTLS_HANDSHAKE_FINISHED, GNUTLS_HOOK_POST, handshakeHook);
        }
        for (const auto* idlest : leaving) {
            if (auto found = connections_.find(idlest); found != connections_.end()) {
                ::shutdown(found->second.fd, SHUT_RDWR);
                found->second.since.reset();
            }
        }
    }
    // The event loop closes the socket only after this, so no shutdown here ever touches a reused descriptor.
    void closed(const void* connection) {
        std::lock_guard lock(mutex_);
        if (auto found = connections_.find(connection); found != connections_.end()) {
            if (const void* session = found->second.session) {
                sessions_.erase(session);
                HandshakeWatches& shared = handshakeWatches();
                std::lock_guard watches(shared.mutex);
                shared.watches.erase(session);
            }
            connections_.erase(found);
        }
        table_.close(connection);
    }
    // The client finished its part of the TLS handshake.
    void handshaken(const void* session) {
        std::lock_guard lock(mutex_);
        if (auto found = sessions_.find(session); found != sessions_.end()) {
            if (auto entry = connections_.find(found->second); entry != connections_.end())
                entry->second.handshaking.reset();
        }
    }
    // Headers or a piece of a body have arrived.
    void active(const void* connection) {
        std::lock_guard lock(mutex_);
        table_.active(connection, std::chrono::steady_clock::now());
    }
    // The request has arrived whole: the service's time does not count against the client, and the connection
    // is not idle.
    void disarm(const void* connection) {
        std::lock_guard lock(mutex_);
        if (auto found = connections_.find(connection); found != connections_.end()) found->second.since.reset();
        table_.serving(connection, true, std::chrono::steady_clock::now());
    }
    // The reply has gone: the next request's time starts.
    void arm(const void* connection) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        if (auto found = connections_.find(connection); found != connections_.end()) found->second.since = now;
        table_.serving(connection, false, now);
    }

private:
    struct Entry {
        int fd = -1;
        std::optional<SteadyTime> since;
        std::optional<SteadyTime> handshaking;
        const void* session = nullptr;
    };
    void watch() {
        const auto period = std::clamp(std::min(deadline_, handshakeDeadline_) / 8, std::chrono::milliseconds(20),
                                       std::chrono::milliseconds(500));
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, period);
            const auto now = std::chrono::steady_clock::now();
            for (auto& [connection, entry] : connections_) {
                const bool late = entry.since && now - *entry.since > deadline_;
                const bool stalled = entry.handshaking && now - *entry.handshaking > handshakeDeadline_;
                if (late || stalled) {
                    ::shutdown(entry.fd, SHUT_RDWR);
                    entry.since.reset();
                    entry.handshaking.reset();
                }
            }
        }
    }
    std::chrono::milliseconds deadline_;
    std::chrono::milliseconds handshakeDeadline_;
    std::map<const void*, const void*> sessions_;  // TLS session -> connection
    std::mutex mutex_;
    std::condition_variable wake_;
    ConnectionTable table_;
    std::map<const void*, Entry> connections_;
    bool stopping_ = false;
    std::thread thread_;
};

int handshakeHook(gnutls_session_t session, unsigned int, unsigned int, unsigned int incoming, const gnutls_datum_t*) {
    // The client's Finished has arrived: its part of the handshake is done, what is left is the server's to send.
    if (!incoming) return 0;
    Connections* watch = nullptr;
    {
        HandshakeWatches& shared = handshakeWatches();
        std::lock_guard lock(shared.mutex);
        if (auto found = shared.watches.find(session); found != shared.watches.end()) watch = found->second;
    }
    if (watch) watch->handshaken(session);
    return 0;
}

// The access log file, appended to and readable by its owner only; null when it cannot be opened.
FILE* openAccessLog(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    FILE* file = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!file && fd >= 0) ::close(fd);
    return file;
}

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
    std::size_t declaredBytes = 0;          // the body's length as its Content-Length gives it
    bool heavyCall = false;                 // a heavy call, as its head tells (a save not framed by length is)
    std::optional<std::int64_t> heldUntil;  // the server's time a call decided from its head waits for
    bool bodyToCome = false;                // decided from its head and let go on: its body is still to be read
    bool logged = true;                     // false for the server's own check of its reads at start
    bool dispatched = false;
    std::optional<Reply> reply;    // the worker's answer, waiting for the event loop
    std::string address;           // the client's address key (HttpRules' addressKey)
    std::string network;           // and its network (HttpRules' networkKey)
    std::optional<Caller> caller;  // a heavy call's caller, known before it takes a place on the heavy lane
    HeavyLane::Place place;        // a heavy call's place on the lane, from its turn until its reply is gone
    int status = 0;                // what was sent, for the access log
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

// A reply sent as the connection takes it. The event loop asks for bytes as the socket has room; the piece at
// hand is handed out, and when it is gone the connection is set aside while the heavy lane makes the next one
// (a page of the database), so the event loop never waits for the database and a client that reads nothing
// holds one piece and the connection's own buffer, nothing more.
struct StreamedReply {
    MHD_Connection* connection = nullptr;
    std::shared_ptr<ReplyStream> rest;
    std::mutex mutex;
    std::string piece;
    std::size_t offset = 0;
    bool ended = false;
    bool failed = false;
    // For the access log, written when the reply ends or is cut short.
    Exchange record;
    // The heavy call's place on the lane, given back when the reply ends or is cut short.
    HeavyLane::Place place;
};

// A connection's bytes on their way to the library, through the request screen: the library reads only what
// passed, and the request the screen refused is answered with its refusal (the connection then closes). Read and
// answered on the connection's own event loop thread only.
struct ScreenedConnection final : ScreenedReader {
    RequestScreen screen;
    std::string ready;         // passed, not yet read by the library
    std::size_t requests = 0;  // requests the library has handed to the layer
    int fd = -1;
    const void* session = nullptr;
    // A reply was given before the request's body was read, and the connection closes after it (Lingering).
    std::atomic<bool> lingers{false};

    ssize_t read(char* buffer, std::size_t length, ReadClient readClient, void* context, Outcome& outcome) override {
        // The client is read until the library's room is filled or the client has nothing more for now: the
        // library takes a read that fills less than its room to mean that the socket has nothing more, and waits
        // for the next bytes to come (a line held back whole would otherwise wait for ever).
        ssize_t last = 1;  // the client's last read: bytes, 0 at its end, or its failure
        while (ready.size() < length && !screen.cut() && !screen.done()) {
            last = readClient(context, buffer, length);
            if (last <= 0) break;
            screen.take(std::string_view(buffer, static_cast<std::size_t>(last)), ready);
        }
        if (!ready.empty()) {
            const std::size_t count = std::min(length, ready.size());
            std::memcpy(buffer, ready.data(), count);
            ready.erase(0, count);
            if (ready.empty() && ready.capacity() > 4096) ready.shrink_to_fit();
            return static_cast<ssize_t>(count);
        }
        if (screen.cut()) {
            outcome = Outcome::broken;
            return -1;
        }
        // Past a refusal (or a chunk size the library refuses itself) nothing more is read: the library answers
        // what it has and closes.
        if (screen.done()) {
            outcome = Outcome::nothingNow;
            return -1;
        }
        return last;
    }
    std::size_t pending() const override { return ready.size(); }
};

}  // namespace

struct HttpServer::Impl {
    Impl(HttpSettings settings, Service& service, const Clock& clock, std::function<bool(std::int64_t)> health)
        : settings(std::move(settings)),
          service(service),
          clock(clock),
          health(std::move(health), std::chrono::milliseconds(this->settings.healthDeadlineMs)),
          signInLimiter(this->settings.signInLimit, this->settings.rateWindowMs, this->settings.rateAddresses),
          inviteLimiter(this->settings.inviteLimit, this->settings.rateWindowMs, this->settings.rateAddresses) {}

    HttpSettings settings;
    Service& service;
    const Clock& clock;
    HealthWatch health;
    RateLimiter signInLimiter;
    RateLimiter inviteLimiter;
    HostRule hostRule;
    std::mutex accessLogMutex;
    FILE* accessLog = stderr;
    std::unique_ptr<WorkerPool> workers;
    std::unique_ptr<HeavyLane> heavyLane;
    std::unique_ptr<HeldReplies> held;
    std::unique_ptr<Connections> connections;
    Lingering lingering;
    MHD_Daemon* daemon = nullptr;
    int port = 0;
    std::atomic<int> probeSocket{-1};  // the server's end of its check at start, whose request is not logged

    // Whether a request through the server's own HTTP stack passes the request screen: one with a header line folded
    // onto the one before, handed to the running daemon on one end of a socket pair (over TLS when the server serves
    // TLS), must get the screen's refusal. A library that reads its connections some other way than through the
    // program's reads (ScreenedReads.h) folds the line and answers otherwise. False with the reason.
    bool readsScreened(std::string& why);
    // One try of that: none when the check's connection could not be made or got no answer.
    std::optional<bool> checkScreen(std::string& why);

    // What can be said from the headers alone: a request that could be read two ways, a foreign Host, an unknown
    // route or a method it does not take, a body that is not JSON or is announced too large, an address over its
    // limit. None when the request may go on.
    std::optional<Reply> screen(MHD_Connection* connection, Exchange& exchange) {
        // The library takes the first Content-Length and lets chunked win over it, and reads an unknown coding as
        // a body that lasts until the connection ends; the connection's screen checked the framing line by line as
        // it arrived, and it is checked again here on the lines the library hands over, before any byte of a body is
        // read.
        std::vector<std::pair<std::string, std::string>> headers;
        MHD_get_connection_values(
            connection, MHD_HEADER_KIND,
            [](void* list, MHD_ValueKind, const char* name, const char* value) {
                static_cast<std::vector<std::pair<std::string, std::string>>*>(list)->emplace_back(name ? name : "",
                                                                                                   value ? value : "");
                return MHD_YES;
            },
            &headers);
        if (const auto refused = framingRefusal(headers)) return refusal(*refused);

        const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        std::string local;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (info && getsockname(info->connect_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            local = numericAddress(reinterpret_cast<const sockaddr*>(&address));
        if (!hostAllowed(hostRule, requestHeader(connection, "Host"), local))
            return jsonError({Code::permissionDenied, "the Host header names another server"});

        const std::string& path = exchange.path;
        const std::string allowed = allowedMethods(path);
        if (allowed.empty()) return jsonError({Code::notFound, "No such function"});
        const bool get = exchange.method == "GET" || exchange.method == "HEAD";
        if (allowed == "POST" && exchange.method == "POST") {
            exchange.route = Route::call;
        } else if (allowed != "POST" && get) {
            exchange.route = path == "/healthz" ? Route::health : Route::invitation;
        } else {
            Reply reply = refusal({405, {Code::invalidArgument, "this address takes " + allowed}});
            reply.headers.emplace_back("Allow", allowed);
            return reply;
        }

        const std::string contentLength = requestHeader(connection, "Content-Length");
        if (!contentLength.empty() &&
            (contentLength.size() > 12 || std::strtoull(contentLength.c_str(), nullptr, 10) > limits::maxBodyBytes))
            return refusal({413,
                            {Code::invalidArgument,
                             "the request body is larger than " + std::to_string(limits::maxBodyBytes) + " bytes"}});

        const auto* client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        const std::string key = client ? addressKey(client->client_addr) : std::string();
        const std::string network = client ? networkKey(client->client_addr) : std::string();
        exchange.address = key;
        exchange.network = network;
        if (exchange.route == Route::invitation) {
            if (const auto wait = inviteLimiter.admit(key, clock.now(), network)) return tooManyRequests(*wait, true);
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
        // Viewing an invitation counts like its page: either way a caller could guess at tokens.
        if (exchange.call.name == "friendsCreateInviteToken" || exchange.call.name == "friendsGetInviterInfo" ||
            exchange.call.name == "friendsAcceptInvite")
            limiter = &inviteLimiter;
        if (limiter) {
            if (const auto wait = limiter->admit(key, clock.now(), network)) return tooManyRequests(*wait, false);
        }
        exchange.call.authorization = requestHeader(connection, "Authorization");
        exchange.call.timeZone = requestHeader(connection, "X-Plimset-Time-Zone");
        exchange.call.firstWeekday = requestHeader(connection, "X-Plimset-First-Weekday");
        std::size_t announced = std::numeric_limits<std::size_t>::max();
        if (!contentLength.empty()) {
            announced = static_cast<std::size_t>(std::strtoull(contentLength.c_str(), nullptr, 10));
            exchange.declaredBytes = announced;
        }
        // A save whose head does not give its length (chunked) is heavy: how much it holds is known only once it
        // is read.
        exchange.heavyCall = Service::heavy(exchange.call.name, announced);
        if (exchange.heavyCall) {
            // A heavy call is decided from its head whatever its framing (decideFromHead): its session is looked up
            // before its body is read. One that comes before the Retry-After of its address's last heavy call
            // without a live session is held until it passes; so is one that the lane would refuse now for its
            // address's or network's share under way (or, for a session the lane has refused, its account's share,
            // or a full waiting room where its account has as many waiting as any) and that comes before the
            // Retry-After of the last refusal of its session, its account or its address. So a caller looping
            // made-up tokens, or past its share over any number of sessions, costs the others little.
            const auto account = refusals.accountOf(exchange.call.authorization);
            std::int64_t due = refusals.sessionlessDue(key);
            if (heavyLane->wouldRefuse({account.value_or(std::string()), key, network}))
                due = std::max(due, refusals.due(exchange.call.authorization, account, key));
            if (due > clock.now()) exchange.heldUntil = due;
        }
        return std::nullopt;
    }

    // When heavy calls were refused, by session, account and address (HttpRules' RefusalRecord).
    RefusalRecord refusals{HeavyLane::retryAfterSeconds * 1000};

    // A heavy call decided from its head, on a worker once any hold has passed: its session is looked up (no body
    // read). A call without a live one (a made-up token, a session ended or expired) is answered 401, and its
    // address's next heavy calls are held for a Retry-After; one the lane would refuse while its caller's share is
    // still taken is refused; else it goes on as any heavy call, its caller known (a database that did not answer
    // is asked again once the body has come). A reply given here leaves the body unread, so the connection closes
    // after it.
    void decideFromHead(Exchange& exchange, MHD_Connection* connection) {
        std::optional<Reply> reply;
        std::variant<Caller, ServiceResponse> identified = service.identify(exchange.call);
        if (auto* refused = std::get_if<ServiceResponse>(&identified)) {
            if (refused->status == 401) {
                try {
                    refusals.sessionless(exchange.address, clock.now());
                } catch (const std::exception&) {
                    // A clock that cannot be read holds no later call.
                }
                reply = serviceReply(std::move(*refused));
            }
        } else if (const Caller& caller = std::get<Caller>(identified);
                   heavyLane->wouldRefuse({caller.uid, exchange.address, exchange.network})) {
            refusedNow(exchange.call.authorization, caller.uid, exchange.address);
            reply = busy();
        } else {
            exchange.caller = caller;
        }
        if (reply) {
            reply->headers.emplace_back("Connection", "close");
            send(connection, exchange, *reply);
        } else {
            exchange.bodyToCome = true;
        }
        MHD_resume_connection(connection);
    }

    void refusedNow(const std::string& session, const std::string& account, const std::string& address) {
        try {
            refusals.refused(session, account, address, clock.now());
        } catch (const std::exception&) {
            // A clock that cannot be read holds no later call.
        }
    }

    static Reply invitationReply(const std::optional<std::string>& inviter, const InvitationPath& invitation) {
        Reply reply;
        reply.status = inviter ? 200 : 404;
        reply.body = invitationPage(inviter, invitation);
        reply.contentType = "text/html; charset=utf-8";
        reply.headers = pageHeaders();
        return reply;
    }

    // The answer to a request that has arrived whole; runs on a worker, so it may wait for the database.
    Reply answer(Exchange& exchange) {
        try {
            switch (exchange.route) {
                case Route::call:
                    return serviceReply(service.handle(exchange.call, exchange.caller));
                case Route::health:  // answered beside the workers (onRequest), never here
                    return healthReply(false);
                case Route::invitation:
                    return invitationReply(
                        service.invitationInviter(exchange.invitation->inviterUid, exchange.invitation->inviteToken),
                        *exchange.invitation);
            }
        } catch (const Unavailable& busy) {
            std::fprintf(stderr, "plimset-backend: %s refused: %s\n", loggedPath(exchange.path).c_str(), busy.what());
            return jsonError(
                {Code::unavailable, "The server is busy or its database is not answering: try again later"});
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "plimset-backend: %s failed: %s\n", loggedPath(exchange.path).c_str(), failure.what());
        }
        return jsonError({Code::internal, "Internal error"});
    }

    // A heavy call whose body has come, on a worker: its caller was taken from the session at its head (else it is
    // now), so that a call without a valid one is answered as any such call is and takes no place on the lane; then
    // the lane admits it within its caller's share, or it is refused with Retry-After: at once, or later while it
    // waits, when a call of an account with fewer waiting takes its place.
    void admitHeavy(Exchange& exchange, MHD_Connection* connection) {
        if (!exchange.caller) {
            std::variant<Caller, ServiceResponse> identified = service.identify(exchange.call);
            if (auto* refused = std::get_if<ServiceResponse>(&identified)) {
                exchange.reply = serviceReply(std::move(*refused));
                MHD_resume_connection(connection);
                return;
            }
            exchange.caller = std::get<Caller>(identified);
        }
        // The place comes with the call's turn and stays with the exchange until its reply is gone (or with the
        // stream that sends it); whichever way the call ends, giving it back is the place's own work. Once none has
        // been under way for a while, the lane hands the memory the burst freed back to the system.
        auto job = [this, &exchange, connection](HeavyLane::Place place) {
            exchange.place = std::move(place);
            exchange.reply = answer(exchange);
            MHD_resume_connection(connection);
        };
        auto refuse = [this, &exchange, connection] {
            refusedNow(exchange.call.authorization, exchange.caller->uid, exchange.address);
            exchange.reply = busy();
            MHD_resume_connection(connection);
        };
        if (!heavyLane->admit({exchange.caller->uid, exchange.address, exchange.network}, job, refuse)) refuse();
    }

    // The next bytes of a streamed reply, on the event loop; 0 with the connection set aside while the heavy lane
    // makes the next piece.
    ssize_t readStream(const std::shared_ptr<StreamedReply>& stream, char* buffer, std::size_t room) {
        {
            std::lock_guard lock(stream->mutex);
            if (stream->offset < stream->piece.size()) {
                const std::size_t count = std::min(room, stream->piece.size() - stream->offset);
                std::memcpy(buffer, stream->piece.data() + stream->offset, count);
                stream->offset += count;
                stream->record.bytes += count;
                if (stream->offset == stream->piece.size()) {
                    stream->piece.clear();
                    stream->piece.shrink_to_fit();
                    stream->offset = 0;
                }
                return static_cast<ssize_t>(count);
            }
            if (stream->failed) return MHD_CONTENT_READER_END_WITH_ERROR;
            if (stream->ended) return MHD_CONTENT_READER_END_OF_STREAM;
        }
        MHD_suspend_connection(stream->connection);
        auto job = [this, stream] {
            makePiece(*stream);
            MHD_resume_connection(stream->connection);
        };
        if (!heavyLane->follow(stream->place.caller(), job)) job();
        return 0;
    }

    // The next piece of a streamed reply, on the heavy lane.
    void makePiece(StreamedReply& stream) {
        std::string piece;
        bool more = false;
        bool failed = false;
        try {
            more = stream.rest->next(piece);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "plimset-backend: %s cut short: %s\n", loggedPath(stream.record.path).c_str(),
                         failure.what());
            failed = true;
        }
        std::lock_guard lock(stream.mutex);
        stream.piece = std::move(piece);
        stream.offset = 0;
        stream.ended = !more;
        stream.failed = failed;
    }

    // The reply is gone, whole or not: its line in the access log, its place among the heavy calls.
    void streamDone(StreamedReply& stream) {
        log(stream.record);
        stream.rest.reset();
        stream.place.release();
    }

    MHD_Response* streamedResponse(MHD_Connection* connection, Exchange& exchange, const Reply& reply) {
        // The kernel grows a socket's send buffer with the connection's pace (to megabytes on a fast network), and
        // a client that stops reading leaves that much of the reply parked in it: a fixed buffer bounds what a
        // streamed reply holds in the kernel too.
        if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
            const int size = streamedSendBufferBytes;
            setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        auto stream = std::make_shared<StreamedReply>();
        stream->connection = connection;
        stream->rest = reply.rest;
        stream->piece = reply.body;
        stream->record.started = exchange.started;
        stream->record.method = exchange.method;
        stream->record.path = exchange.path;
        stream->record.status = reply.status;
        stream->record.address = exchange.address;
        stream->record.caller = exchange.caller;
        stream->place = std::move(exchange.place);
        struct Holder {
            Impl* self;
            std::shared_ptr<StreamedReply> stream;
        };
        auto* holder = new Holder{this, std::move(stream)};
        const MHD_ContentReaderCallback read = [](void* cls, std::uint64_t, char* buffer, std::size_t room) -> ssize_t {
            auto* held = static_cast<Holder*>(cls);
            try {
                return held->self->readStream(held->stream, buffer, room);
            } catch (const std::exception&) {
                return MHD_CONTENT_READER_END_WITH_ERROR;
            }
        };
        const MHD_ContentReaderFreeCallback release = [](void* cls) {
            auto* held = static_cast<Holder*>(cls);
            try {
                held->self->streamDone(*held->stream);
            } catch (const std::exception&) {
            }
            delete held;
        };
        MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, read, holder, release);
        if (!response) {
            // Freed as the library would have: the heavy call ends here.
            release(holder);
        }
        return response;
    }

    MHD_Result send(MHD_Connection* connection, Exchange& exchange, const Reply& reply) {
        MHD_Response* response =
            reply.rest ? streamedResponse(connection, exchange, reply)
                       : MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                         MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
        for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
        MHD_destroy_response(response);
        if (queued == MHD_YES) {
            // A reply that closes its connection is given before the request's body is read: the connection
            // lingers so that the client reads it.
            const bool closes = std::any_of(reply.headers.begin(), reply.headers.end(), [](const auto& header) {
                return header.first == "Connection" && header.second == "close";
            });
            if (closes) {
                const auto* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
                if (auto* screened = socket ? static_cast<ScreenedConnection*>(socket->socket_context) : nullptr)
                    screened->lingers = true;
            }
            exchange.status = reply.status;
            exchange.bytes = reply.body.size();
            // A streamed reply is logged when it ends, with the bytes it sent.
            if (!reply.rest && exchange.logged) log(exchange);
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
            connections->active(connection);
            if (const auto* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
                exchange->logged = fd->connect_fd != probeSocket.load();
            // The request the connection's screen refused: the library was given its head up to the refusal (or a
            // request of the screen's own), and nothing after it.
            const auto* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
            if (auto* screened = socket ? static_cast<ScreenedConnection*>(socket->socket_context) : nullptr) {
                const std::size_t request = screened->requests++;
                if (const auto& refused = screened->screen.refused(); refused && refused->request == request)
                    return send(connection, *exchange, refusal(refused->refusal));
            }
            if (auto refused = screen(connection, *exchange)) return send(connection, *exchange, *refused);
            if (exchange->heavyCall) {
                // Set aside, held until its time if it came early, then decided on a worker before its body is
                // read.
                MHD_suspend_connection(connection);
                auto decide = [this, exchange, connection] { decideFromHead(*exchange, connection); };
                auto release = [this, decide] {
                    if (!workers->submit(decide)) decide();
                };
                if (!exchange->heldUntil || !held->hold(*exchange->heldUntil, release)) release();
            }
            return MHD_YES;
        }
        if (*uploadSize > 0) {
            exchange->bodyToCome = false;
            // Counted as it arrives, chunked or not. The library takes a reply only before a body or after its
            // end, so a body that passes the limit ends the connection at once, unanswered: no more of it is read.
            connections->active(connection);
            exchange->received += *uploadSize;
            if (exchange->received > limits::maxBodyBytes) return MHD_NO;
            if (exchange->route == Route::call) {
                // Room for the body its head announced (that of any save), taken once its first bytes arrive.
                if (exchange->call.body.empty())
                    exchange->call.body.reserve(std::min(exchange->declaredBytes, bodyRoomAtOnce));
                exchange->call.body.append(upload, *uploadSize);
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        if (exchange->reply) {
            const MHD_Result sent = send(connection, *exchange, *exchange->reply);
            // A heavy call ends with its reply; streamed, its place went with the stream, to go when its last piece
            // has gone.
            exchange->place.release();
            exchange->reply.reset();
            return sent;
        }
        if (exchange->dispatched) return MHD_YES;
        if (exchange->bodyToCome) {
            // A call set aside at its head is asked about again once resumed, before any of its body is read:
            // that is not the end of its body.
            exchange->bodyToCome = false;
            return MHD_YES;
        }
        exchange->dispatched = true;
        connections->disarm(connection);
        if (exchange->route == Route::health) {
            const std::int64_t now = clock.now();
            // Suspended before the watch may answer, since its thread resumes the connection.
            MHD_suspend_connection(connection);
            health.ask(now, [exchange, connection](bool up) {
                exchange->reply = healthReply(up);
                MHD_resume_connection(connection);
            });
            return MHD_YES;
        }
        MHD_suspend_connection(connection);
        auto job = [this, exchange, connection] {
            exchange->reply = answer(*exchange);
            MHD_resume_connection(connection);
        };
        if (exchange->route == Route::call && (exchange->heavyCall || Service::heavy(exchange->call))) {
            // Heavy calls wait their turn on a lane of their own, once their session is known (on a worker, since
            // that asks the database); past their caller's share, or the lane's queue, they are refused at once.
            auto admission = [this, exchange, connection] { admitHeavy(*exchange, connection); };
            if (!workers->submit(admission)) admission();
            return MHD_YES;
        }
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
        std::lock_guard lock(accessLogMutex);
        std::fputs(line.c_str(), accessLog);
        std::fflush(accessLog);
    }

    void onCompleted(MHD_Connection* connection, void** context) {
        auto* exchange = static_cast<Exchange*>(*context);
        *context = nullptr;
        if (!exchange) return;
        connections->arm(connection);
        // What was served beside the workers (/healthz, the layer's own refusals) ends a burst too.
        workers->served();
        if (exchange->status == 0 && exchange->logged) log(*exchange);
        // A heavy call answered but not sent (the client went meanwhile) gives its place back with the exchange.
        delete exchange;
    }

    void onConnection(MHD_Connection* connection, MHD_ConnectionNotificationCode code, void** context) {
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            const auto* client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            const void* session = nullptr;
            if (!settings.tlsCertificate.empty()) {
                const auto* tls = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
                if (tls) session = tls->tls_session;
            }
            if (!info) return;
            const bool probe = info->connect_fd == probeSocket.load();
            // Every byte the library reads of the connection passes the request screen first: the plain text of
            // a TLS session, the socket's bytes otherwise.
            auto* screened = new ScreenedConnection;
            screened->fd = info->connect_fd;
            screened->session = session;
            *context = screened;
            if (session) {
                screenSessionReads(session, screened);
            } else {
                screenSocketReads(screened->fd, screened);
            }
            // The server's own check at start is no client's: it holds no place among the connections, and never
            // goes to make room for one.
            if (!probe)
                connections->opened(connection, info->connect_fd, client ? addressKey(client->client_addr) : "",
                                    session);
        } else {
            connections->closed(connection);
            // A connection's buffers go with it: a burst of connections, whatever they asked, is one to trim after.
            workers->served();
            if (auto* screened = static_cast<ScreenedConnection*>(*context)) {
                if (screened->lingers && code == MHD_CONNECTION_NOTIFY_CLOSED) lingering.add(screened->fd);
                if (screened->session) {
                    screenSessionReads(screened->session, nullptr);
                } else {
                    screenSocketReads(screened->fd, nullptr);
                }
                delete screened;
                *context = nullptr;
            }
        }
    }
};

namespace {

// One end of the check's socket pair, as a client: plain, or a TLS client that takes any certificate (the other
// end is the server itself).
class ProbeClient {
public:
    explicit ProbeClient(int fd, bool tls) : fd_(fd) {
        if (!tls) return;
        gnutls_certificate_allocate_credentials(&credentials_);
        gnutls_init(&session_, GNUTLS_CLIENT);
        gnutls_set_default_priority(session_);
        gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_);
        gnutls_transport_set_int(session_, fd);
        gnutls_handshake_set_timeout(session_, 10'000);
    }
    ~ProbeClient() {
        if (session_) gnutls_deinit(session_);
        if (credentials_) gnutls_certificate_free_credentials(credentials_);
    }
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;
    // The reply to `request`, read until the server closes the connection or 10 s pass.
    std::string exchange(const std::string& request) {
        if (session_) {
            int result = 0;
            do {
                result = gnutls_handshake(session_);
            } while (result < 0 && !gnutls_error_is_fatal(result));
            if (result < 0) return "";
            if (gnutls_record_send(session_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
                return "";
        } else if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            return "";
        }
        std::string reply;
        char buffer[4096];
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < guard) {
            ssize_t count = 0;
            if (session_) {
                count = gnutls_record_recv(session_, buffer, sizeof buffer);
                if (count == GNUTLS_E_AGAIN || count == GNUTLS_E_INTERRUPTED) continue;
            } else {
                pollfd poller{fd_, POLLIN, 0};
                if (::poll(&poller, 1, 1000) <= 0) continue;
                count = ::recv(fd_, buffer, sizeof buffer, 0);
            }
            if (count <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(count));
        }
        return reply;
    }

private:
    int fd_;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    gnutls_session_t session_ = nullptr;
};

}  // namespace

bool HttpServer::Impl::readsScreened(std::string& why) {
    // A connection refused by the library (its connections all taken at that moment by a crowd of clients), or one
    // that got no answer, is tried once more.
    for (int attempt = 0;; ++attempt) {
        const std::optional<bool> screened = checkScreen(why);
        if (screened) return *screened;
        if (attempt > 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::optional<bool> HttpServer::Impl::checkScreen(std::string& why) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        why = "cannot make a socket pair to check the request screen";
        return std::nullopt;
    }
    // The client's end gives up after the guard rather than wait for ever on a server that does not answer.
    const timeval guard{10, 0};
    ::setsockopt(ends[1], SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    // Its peer is a local socket, no client's address: the check counts under no address's cap of connections, and
    // no crowd of connections from one address (127.0.0.1 at start on a busy host) keeps it out.
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    probeSocket = ends[0];
    if (MHD_add_connection(daemon, ends[0], reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != MHD_YES) {
        probeSocket = -1;
        ::close(ends[1]);
        why = "cannot hand the daemon a connection to check the request screen";
        return std::nullopt;
    }
    std::string reply;
    {
        ProbeClient client(ends[1], !settings.tlsCertificate.empty());
        reply = client.exchange(
            "GET /healthz HTTP/1.1\r\nHost: localhost\r\nX-Screen-Check: a\r\n folded\r\n"
            "Connection: close\r\n\r\n");
    }
    ::close(ends[1]);
    probeSocket = -1;
    if (reply.rfind("HTTP/1.1 400 ", 0) == 0 && reply.find("folded onto the one before") != std::string::npos)
        return true;
    why = "the HTTP library's reads of its connections do not pass the request screen (a folded header line was " +
          std::string(reply.empty() ? "not answered" : "answered \"" + reply.substr(0, reply.find('\r')) + "\"") +
          "): the server would read requests another way than a proxy in front of it";
    if (reply.empty()) return std::nullopt;
    return false;
}

HttpServer::HttpServer(HttpSettings settings, Service& service, const Clock& clock,
                       std::function<bool(std::int64_t now)> health)
    : impl_(std::make_unique<Impl>(std::move(settings), service, clock, std::move(health))) {}

HttpServer::~HttpServer() {
    stop();
    if (impl_->accessLog != stderr) std::fclose(impl_->accessLog);
}

bool HttpServer::reopenAccessLog(std::string& message) {
    Impl& self = *impl_;
    if (self.settings.accessLogFile.empty()) return true;
    FILE* file = openAccessLog(self.settings.accessLogFile);
    if (!file) {
        message = "cannot reopen the access log " + self.settings.accessLogFile + "; writing on to the one open";
        return false;
    }
    std::lock_guard lock(self.accessLogMutex);
    std::swap(self.accessLog, file);
    if (file != stderr) std::fclose(file);
    return true;
}

int HttpServer::port() const { return impl_->port; }

std::vector<std::string> HttpServer::heavyCountsLeft() const {
    return impl_->heavyLane ? impl_->heavyLane->books().left() : std::vector<std::string>{};
}

bool HttpServer::start(std::string& message) {
    Impl& self = *impl_;
    const HttpSettings& settings = self.settings;
    const bool tls = !settings.tlsCertificate.empty();
    if (tls && !MHD_is_feature_supported(MHD_FEATURE_TLS)) {
        message = "this build of libmicrohttpd has no TLS";
        return false;
    }
    if (!settings.accessLogFile.empty()) {
        FILE* file = openAccessLog(settings.accessLogFile);
        if (!file) {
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
    // Past seven eighths of that, a new connection makes the idlest go: the library stops taking connections at
    // its limit, and a new caller would wait in the listen queue until a silent one timed out.
    const std::size_t room = connectionLimit - connectionLimit / 8;

    try {
        self.health.start(self.clock.now());
    } catch (const std::exception& failure) {
        message = std::string("cannot check the database's health: ") + failure.what();
        return false;
    }
    // Light calls' bursts free memory too (their connections' buffers, their replies): it goes back the same way.
    self.workers = std::make_unique<WorkerPool>(
        settings.workers, [] { malloc_trim(0); }, quietBeforeTrim);
    self.held = std::make_unique<HeldReplies>(self.clock);
    self.heavyLane = std::make_unique<HeavyLane>(
        settings.heavyCalls, settings.heavyWaiting,
        // An IPv6 /48 may have as many calls under way as the rate limits let it make: eight addresses' worth.
        HeavyLane::Shares{settings.heavyPerAccount, settings.heavyPerAddress,
                          settings.heavyPerAddress * static_cast<std::size_t>(RateLimiter::kNetworkFactor)},
        [] { malloc_trim(0); }, quietBeforeTrim);
    self.connections = std::make_unique<Connections>(
        std::chrono::seconds(settings.requestDeadlineSeconds), std::chrono::seconds(settings.handshakeDeadlineSeconds),
        static_cast<std::size_t>(std::max(settings.connectionsPerAddress, 0)), room);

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
    const MHD_NotifyConnectionCallback notify = [](void* cls, MHD_Connection* connection, void** context,
                                                   MHD_ConnectionNotificationCode code) {
        try {
            static_cast<Impl*>(cls)->onConnection(connection, code, context);
        } catch (const std::exception&) {
        }
    };

    std::vector<MHD_OptionItem> options{
        {MHD_OPTION_SOCK_ADDR, 0, &address},
        {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(pollers), nullptr},
        // Each connection's buffers: room for a head the screen lets through, whatever its number of lines.
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(connectionMemoryBytes), nullptr},
        // Silence on a connection (also while a reply is written) ends it after the deadline.
        {MHD_OPTION_CONNECTION_TIMEOUT, settings.requestDeadlineSeconds, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(connectionLimit), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, settings.connectionsPerAddress, nullptr},
        {MHD_OPTION_LISTEN_BACKLOG_SIZE, SOMAXCONN, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(completed), impl_.get()},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(notify), impl_.get()},
    };
    if (tls) {
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(settings.tlsKey.c_str())});
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(settings.tlsCertificate.c_str())});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});

    // TLS connections are served by poll(2) loops: the library's epoll loop, given a handshake that wanted more
    // bytes, ran it again at once rather than wait for them, so a client that sent the first bytes of its
    // ClientHello and fell silent took a whole core until its connection was closed.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    flags |= tls ? MHD_USE_TLS | MHD_USE_POLL : MHD_USE_EPOLL;
    if (v6) flags |= MHD_USE_IPv6;
    // The library caps each address's connections as it accepts them; an IPv6 client can take any address of its
    // /64, so IPv6 connections are also capped per /64 here, at the same moment.
    const MHD_AcceptPolicyCallback admit = [](void* cls, const sockaddr* address, socklen_t) {
        if (address->sa_family != AF_INET6 ||
            IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr))
            return MHD_YES;
        try {
            return static_cast<Impl*>(cls)->connections->admit(addressKey(address)) ? MHD_YES : MHD_NO;
        } catch (const std::exception&) {
            return MHD_NO;
        }
    };
    self.daemon = MHD_start_daemon(flags, static_cast<std::uint16_t>(settings.port), admit, impl_.get(), access,
                                   impl_.get(), MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (!self.daemon) {
        message = "cannot listen on " + settings.listen + " port " + std::to_string(settings.port);
        if (tls) message += " with that TLS certificate and key";
        self.health.stop();
        self.connections.reset();
        self.heavyLane.reset();
        self.workers.reset();
        return false;
    }
    const auto* bound = MHD_get_daemon_info(self.daemon, MHD_DAEMON_INFO_BIND_PORT);
    self.port = bound ? bound->port : settings.port;
    self.hostRule = {settings.listen, self.port, settings.serverNames};
    if (settings.beforeScreenCheck) settings.beforeScreenCheck(self.port);
    // The screen fails closed: a server whose requests it would not see does not serve.
    std::string why;
    if (!self.readsScreened(why)) {
        message = "refusing to start: " + why;
        stop();
        return false;
    }
    return true;
}

void HttpServer::stop() {
    Impl& self = *impl_;
    if (!self.daemon) return;
    // No new connections; the calls under way finish (a request arriving meanwhile is served on its own event
    // loop thread), then every connection closes.
    const MHD_socket listener = MHD_quiesce_daemon(self.daemon);
    self.workers->stop();
    self.health.stop();
    // Downloads under way make their pieces on the event loop from here on; none is set aside any more.
    self.heavyLane->stop();
    self.held->stop();
    MHD_stop_daemon(self.daemon);
    self.daemon = nullptr;
    if (listener != MHD_INVALID_SOCKET) ::close(listener);
    self.connections->stop();
    self.lingering.stop();
}

}  // namespace backend
