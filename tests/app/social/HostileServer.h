#pragma once

// A fake backend on 127.0.0.1 that answers what no sound server sends (a page of 100,000 players, a valid reply
// of a gibibyte, a name of ten megabytes, a reply that never ends, headers and then silence), with the helpers
// that make those replies and measure what they cost the process.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The allocator's own interface, part of the sanitizer's run-time (GCC installs no header of it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*made)(const volatile void*, std::size_t),
                                              void (*freed)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
}
#endif

namespace plimset::test {

// What the fake server sends to a poisoned call.
struct Hostile {
    const char* what;
    std::string head;                      // status line and headers, blank line included
    std::function<bool(int socket)> body;  // writes the body; false once the client has gone
};

inline bool sendAll(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The head of a 200 reply: with the length when one is given, chunked otherwise.
inline std::string okHead(const std::string& length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" +
           (length.empty() ? std::string("Transfer-Encoding: chunked\r\n") : "Content-Length: " + length + "\r\n") +
           "Connection: close\r\n\r\n";
}

// A reply whose whole body is `text`.
inline Hostile whole(const char* what, std::string text) {
    auto body = std::make_shared<std::string>(std::move(text));
    return {what, okHead(std::to_string(body->size())),
            [body](int socket) { return sendAll(socket, body->data(), body->size()); }};
}

// The text of a global page of `count` scores, as the reply's result carries it.
inline std::string pageText(std::size_t count, const std::string& name) {
    nlohmann::json scores = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i) scores.push_back({{"displayName", name}, {"pushUps", 1}});
    return nlohmann::json{{"scores", scores}}.dump();
}

// The text of a friends board of `count` players today, as the reply's result carries it: `name`, then `name`
// followed by a number (a board's names are its keys).
inline std::string friendsText(std::size_t count, const std::string& name) {
    nlohmann::json today = nlohmann::json::object();
    for (std::size_t i = 0; i < count; ++i) today[i == 0 ? name : name + std::to_string(i)] = {{"pushUps", 1}};
    return nlohmann::json{{"today", today}}.dump();
}

// How a board's text is made from a number of players and a name: `pageText` or `friendsText`.
using BoardText = std::string (*)(std::size_t count, const std::string& name);

// 1 GiB of one valid JSON reply, or a reply without end: chunks of `a` inside a text.
inline std::function<bool(int)> streamedText(std::optional<std::size_t> total, bool chunked) {
    return [total, chunked](int socket) {
        const std::string open = R"({"result":")";
        const std::string close = R"("})";
        const std::string filler(64 * 1024, 'a');
        const auto chunk = [&](const std::string& data) {
            if (!chunked) return sendAll(socket, data.data(), data.size());
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", data.size());
            const std::string framed = size + data + "\r\n";
            return sendAll(socket, framed.data(), framed.size());
        };
        if (!chunk(open)) return false;
        std::size_t sent = open.size();
        while (!total || sent + filler.size() + close.size() <= *total) {
            if (!chunk(filler)) return false;
            sent += filler.size();
        }
        if (!chunk(std::string(*total - sent - close.size(), 'a')) || !chunk(close)) return false;
        return !chunked || sendAll(socket, "0\r\n\r\n", 5);
    };
}

// Headers, then nothing until the client hangs up: only the client's time-out ends it.
inline Hostile silentReply() {
    return {"headers, then silence", okHead(""), [](int socket) {
                char byte = 0;
                ::recv(socket, &byte, 1, 0);
                return false;
            }};
}

// Hostile replies whose head says how long they are (the players and the name are whole, valid replies, in the
// shape of `board`).
inline std::vector<Hostile> hostileRepliesWithLength(BoardText board = pageText) {
    const std::size_t gib = std::size_t{1} << 30;
    const std::string tenMegabyteName(10'000'000, 'n');
    using nlohmann::json;
    return {
        whole("100,000 players in one reply", json{{"result", board(100'000, "p")}}.dump()),
        {"one valid reply of 1 GiB, its length said", okHead(std::to_string(gib)), streamedText(gib, false)},
        whole("a name of 10 MB", json{{"result", board(1, tenMegabyteName)}}.dump()),
    };
}

// Hostile replies streamed in chunks at loopback speed, with no length to go by.
inline std::vector<Hostile> hostileRepliesWithoutLength() {
    return {
        {"one valid reply of 1 GiB, streamed in chunks", okHead(""), streamedText(std::size_t{1} << 30, true)},
        {"a reply streamed without end", okHead(""), streamedText(std::nullopt, true)},
    };
}

// Every hostile reply but the silent one (which only the time-out ends), in the shape of `board`.
inline std::vector<Hostile> hostileReplies(BoardText board = pageText) {
    auto replies = hostileRepliesWithLength(board);
    for (auto& reply : hostileRepliesWithoutLength()) replies.push_back(std::move(reply));
    return replies;
}

// A fake backend on 127.0.0.1. The sign-in ("/signIn") always answers a session. A poisoned call gets the
// current hostile reply; every call is poisoned unless `poisonOnly` names some, and the others then answer a
// plain success ({"result": null}).
class HostileServer {
public:
    HostileServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~HostileServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        {
            // A reply still being sent, or waiting in silence, ends now.
            std::lock_guard lock(mutex_);
            for (const int client : open_) ::shutdown(client, SHUT_RDWR);
        }
        for (auto& connection : connections_) connection.join();
    }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    int port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void answerWith(Hostile reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::make_shared<Hostile>(std::move(reply));
    }
    // Only the calls of these names get the hostile reply (empty: every call but the sign-in).
    void poisonOnly(std::set<std::string> names) {
        std::lock_guard lock(mutex_);
        poisoned_ = std::move(names);
    }
    // How many poisoned calls reached the server.
    int callsSeen() const { return callsSeen_; }
    // Runs on the server's thread between a poisoned reply's head and its body (nothing: the body follows at once).
    void beforeBody(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        beforeBody_ = std::move(hook);
    }
    // How many calls of `name` reached the server, poisoned or not ("signIn" for the sign-in).
    int callsNamed(const std::string& name) {
        std::lock_guard lock(mutex_);
        const auto found = callsNamed_.find(name);
        return found == callsNamed_.end() ? 0 : found->second;
    }

private:
    // Each connection on a thread of its own, as a real server would: one that hangs holds up no other.
    void serve() {
        while (!stopping_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::lock_guard lock(mutex_);
            open_.insert(client);
            connections_.emplace_back([this, client] {
                handle(client);
                std::lock_guard closing(mutex_);
                open_.erase(client);
                ::close(client);
            });
        }
    }
    static void answerPlainly(int client, const std::string& body) {
        const std::string reply = okHead(std::to_string(body.size())) + body;
        sendAll(client, reply.data(), reply.size());
    }
    void handle(int client) {
        std::string request;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos;
        while (headerEnd == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
            headerEnd = request.find("\r\n\r\n");
        }
        // "POST /<name> HTTP/1.1"
        const std::size_t start = request.find(" /");
        const std::size_t end = request.find(' ', start + 2);
        const std::string name =
            start == std::string::npos || end == std::string::npos ? "" : request.substr(start + 2, end - start - 2);
        {
            std::lock_guard lock(mutex_);
            ++callsNamed_[name];
        }
        if (name == "signIn") {
            answerPlainly(client, R"({"result":{"uid":"u-hostile","token":"t-hostile"}})");
            return;
        }
        std::shared_ptr<Hostile> reply;
        std::function<void()> beforeBody;
        {
            std::lock_guard lock(mutex_);
            if (!poisoned_.empty() && !poisoned_.contains(name)) {
                answerPlainly(client, R"({"result":null})");
                return;
            }
            reply = reply_;
            beforeBody = beforeBody_;
        }
        ++callsSeen_;
        if (!reply || !sendAll(client, reply->head.data(), reply->head.size())) return;
        if (beforeBody) beforeBody();
        reply->body(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> callsSeen_{0};
    std::mutex mutex_;
    std::shared_ptr<Hostile> reply_;
    std::set<std::string> poisoned_;
    std::map<std::string, int> callsNamed_;
    std::function<void()> beforeBody_;
    std::set<int> open_;
    std::vector<std::thread> connections_;  // joined at the end only: a test makes a few dozen
    std::thread thread_;
};

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the resident memory counts what the allocator keeps in quarantine after it was freed,
// which grows with the time a case takes rather than with what the program holds. There the peak is that of the
// heap the program holds, from the allocator's own hooks: the size of each block made, less each block freed.
namespace heap_peak {
inline std::atomic<long long> live{0};
inline std::atomic<long long> peak{0};
inline void made(const volatile void*, std::size_t size) {
    const long long now =
        live.fetch_add(static_cast<long long>(size), std::memory_order_relaxed) + static_cast<long long>(size);
    long long seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}
inline void freed(const volatile void* block) {
    live.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(block)), std::memory_order_relaxed);
}
// Installed as the test starts, so that nearly every block freed was counted when it was made.
inline const bool installed = __sanitizer_install_malloc_and_free_hooks(made, freed) != 0;
}  // namespace heap_peak

// The peak of the heap the program held since the last `resetPeakMemory`, in KiB.
inline long peakMemoryKiB() { return static_cast<long>(heap_peak::peak.load() / 1024); }

// Starts the peak over from the heap held now.
inline void resetPeakMemory() { heap_peak::peak.store(heap_peak::live.load()); }
#else
// The process's peak resident memory in KiB, since the last `resetPeakMemory` that the system allowed.
inline long peakMemoryKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Starts the peak over from what is resident now, so that what came before (the replies' own making included)
// hides no growth; where the system refuses, the peak stays that of the whole run.
inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
#endif

// The main thread's event loop, seen from the fake server: each wait for a reply counts its turns, and the
// server holds each poisoned reply between its head and its body until the loop has turned a few times more. A
// client that waited for the reply on the main thread would keep the loop still: the hold then ends at its guard
// and the reply is counted as one the main thread stood still for.
class MainThreadTurns {
public:
    // Holds `server`'s poisoned replies for this loop's turns.
    explicit MainThreadTurns(HostileServer& server) : server_(server) {
        server_.beforeBody([state = state_] {
            std::unique_lock lock(state->mutex);
            const long long from = state->turns;
            // A guard against a loop that never turns again, not a figure: a turning loop passes at once.
            if (!state->turnedOn.wait_for(lock, std::chrono::seconds(120),
                                          [&] { return state->turns >= from + kTurnsHeld || state->closing; }))
                ++state->stoodStill;
        });
    }
    // A reply still held is let go.
    ~MainThreadTurns() {
        server_.beforeBody(nullptr);
        {
            std::lock_guard lock(state_->mutex);
            state_->closing = true;
        }
        state_->turnedOn.notify_all();
    }
    MainThreadTurns(const MainThreadTurns&) = delete;
    MainThreadTurns& operator=(const MainThreadTurns&) = delete;

    // One turn of the main thread's event loop has ended.
    void turned() {
        {
            std::lock_guard lock(state_->mutex);
            ++state_->turns;
        }
        state_->turnedOn.notify_all();
    }
    // How many replies were held in vain: the main thread did not turn while they were under way.
    int stoodStill() const {
        std::lock_guard lock(state_->mutex);
        return state_->stoodStill;
    }

private:
    static constexpr long long kTurnsHeld = 3;
    // Shared with the holds under way on the server's threads.
    struct State {
        std::mutex mutex;
        std::condition_variable turnedOn;
        long long turns = 0;
        int stoodStill = 0;
        bool closing = false;
    };
    HostileServer& server_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The time the calling thread has spent running, in milliseconds: what the main thread spends on a step of its
// event loop, printed for the record.
inline long long threadRunningMilliseconds() {
    timespec spent{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<long long>(spent.tv_sec) * 1000 + spent.tv_nsec / 1'000'000;
}

// How far the program's peak memory may grow on a hostile reply, in both lanes.
inline constexpr long kHostileGrowthBoundKiB = 64 * 1024;

}  // namespace plimset::test
