#pragma once

// The rules the HTTP layer applies before a request reaches the service, kept apart from the network so that
// they can be read and tested on their own: whose Host a request may name, which bodies count as JSON, how
// many costly calls an address may make, what an access log line shows, and the invitation's web page.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Protocol.h"

namespace backend {

// The names a request's Host header may give: the server's own address as the client reached it, the
// --listen name, `localhost` on loopback, and the names an operator gives for a server behind a balancer.
struct HostRule {
    std::string listen;                    // the --listen value
    int port = 0;                          // the port served
    std::vector<std::string> serverNames;  // --server-name values, any port
};

// True when `host` (a Host header: "name", "name:port", "1.2.3.4:port", "[::1]:port") names this server, reached
// at `localAddress` (the numeric address the connection arrived on).
bool hostAllowed(const HostRule& rule, std::string_view host, const std::string& localAddress);

// True for a callable's name: 1-64 of A-Z a-z 0-9.
bool isRouteName(std::string_view name);

// The methods a path takes, as an Allow header lists them: "POST" for a callable's address, "GET, HEAD" for
// /healthz and invitation pages; empty for any other path.
std::string allowedMethods(std::string_view path);

// A request the HTTP layer refuses before it reaches the service: its HTTP status and the error it carries.
struct HttpRefusal {
    int status;
    CallError error;
};

// How a request's body is delimited and whom it is for, read from all its header lines (names and values as sent,
// every occurrence). A request that could be read two ways is refused: a header name that is not a token (a space
// before the colon), more than one Host, more than one Content-Length, a Content-Length that is not digits,
// Content-Length beside Transfer-Encoding, more than one Transfer-Encoding, or codings where chunked is not the single,
// last one (400); chunked last behind another coding is 501, a coding the server does not implement. None when the
// request has one reading: no body, a Content-Length, or chunked.
std::optional<HttpRefusal> framingRefusal(const std::vector<std::pair<std::string, std::string>>& headers);

// A connection's bytes as they arrive from the client, read before the HTTP library parses them, so that the library
// reads only requests with one reading. The library folds a header line that begins with a space or a tab onto the
// one before (obs-fold) and hands over only the result, reads a line with a carriage return in it as one line where
// a proxy may read two, and writes its own refusal of a Content-Length it cannot read twice over; none of that can
// be told from the headers it hands over. So each head is screened here line by line, and what the library is given
// is only whole lines that passed: a line folded onto the one before, a bare carriage return, a header line without
// a colon or one `framingRefusal` refuses (the head so far), a Content-Length over the body limit, and a head past
// `kHeadBytes` or `kHeaderLines` end the head there. The library is then given the end of a head (or, when not even
// its request line had passed, a stand-in request), so that it hands the layer one more request, which the layer
// answers with `refused()` and closes the connection; nothing after it is given to the library. Bodies are followed
// as they pass, by their Content-Length or chunk by chunk, to find where the next head begins: a chunked body framed
// in any but the plain way (a chunk size of hexadecimal digits with an optional extension, each line ended by CRLF
// or LF) ends the connection (`cut()`), since the library may take no reply in the middle of a body. A chunk size of
// more than 16 digits is given on, for the library to refuse itself, and nothing after it. Not thread-safe.
class RequestScreen {
public:
    static constexpr std::size_t kHeadBytes = 16 * 1024;  // request line, header lines, blank line
    static constexpr std::size_t kHeaderLines = 100;
    // Screens `bytes`, the next ones read from the client, and appends to `out` what the library may read.
    void take(std::string_view bytes, std::string& out);
    // The request refused, counted from 0 among the connection's requests, and why; none while all passed.
    struct Refused {
        std::size_t request;
        HttpRefusal refusal;
    };
    const std::optional<Refused>& refused() const { return refused_; }
    // The framing of a body could be read two ways: the connection is to end, unanswered.
    bool cut() const { return state_ == State::cut; }
    // A request was refused, or a chunk size given on for the library to refuse: nothing more is read.
    bool done() const { return state_ == State::refused || state_ == State::given; }

private:
    enum class State { head, body, chunkSize, chunkData, chunkEnd, trailers, refused, cut, given };
    void takeHeadLine(std::string_view line, std::string_view ending, std::string& out);
    void refuse(HttpRefusal refusal, std::string& out);
    State state_ = State::head;
    std::string line_;             // the line under way, not yet given on
    bool carriageReturn_ = false;  // the line under way ended in CR, which must be followed by LF
    bool requestLine_ = false;     // the head's request line has been given on
    std::size_t requests_ = 0;     // requests begun
    std::size_t headBytes_ = 0;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::uint64_t remaining_ = 0;  // of a body or a chunk
    std::optional<Refused> refused_;
};

// The key a client's connections and costly requests are counted under: its IPv4 address (also when reached
// over IPv6), or its IPv6 /64, one subscriber's network, in which one host can take any address.
std::string addressKey(const sockaddr* address);

// The connections the server holds: at most `perAddress` per address key (0: any number), and past `room`
// connections a new one makes the idlest go, so that a flood of silent connections cannot keep a new caller
// out. Not thread-safe: the caller locks. Time is the steady clock's; connections are told apart by an
// identifier of the caller's.
class ConnectionTable {
public:
    using Id = const void*;
    using Time = std::chrono::steady_clock::time_point;
    ConnectionTable(std::size_t perAddress, std::size_t room);
    // A connection just accepted from `key`, before it is set up: false when the key holds its cap already (the
    // connection is to be refused). Admitted, a place is kept for it until open() takes it, or for 10 s: a
    // connection that could not be set up never comes.
    bool admit(const std::string& key, Time now);
    // The connection admitted is set up: it is counted, and the connections that must go to make room for it are
    // added to `leaving`: the longest idle first, never one whose request is under way. A leaving connection is
    // counted against its address until it closes, but not against the room.
    void open(Id id, const std::string& key, Time now, std::vector<Id>& leaving);
    // Something arrived on the connection or went out.
    void active(Id id, Time now);
    // A request has arrived whole and is being answered (true), or its answer has gone (false); under way, the
    // connection never goes to make room.
    void serving(Id id, bool underWay, Time now);
    void close(Id id);
    // Connections counted against the room (not leaving).
    std::size_t staying() const { return staying_; }
    // Connections of an address key, leaving ones and places kept included.
    std::size_t held(const std::string& key) const;
    // Address keys with places kept: those of connections admitted in the last 10 s and not yet set up.
    std::size_t keysKept() const { return kept_.size(); }

private:
    void forgetOldPlaces(const std::string& key, Time now);
    struct Entry {
        std::string key;
        Time last;
        bool serving = false;
        bool leaving = false;
    };
    std::size_t perAddress_;
    std::size_t room_;
    std::size_t staying_ = 0;
    std::unordered_map<Id, Entry> entries_;
    std::map<std::string, std::size_t> perKey_;
    std::map<std::string, std::deque<Time>> kept_;        // places admitted, not yet opened
    std::deque<std::pair<Time, std::string>> keptOrder_;  // every admission, oldest first, to forget old places
    std::set<std::pair<Time, Id>> idle_;                  // neither serving nor leaving, by last activity
};

// True for "application/json", with parameters ("; charset=utf-8") or in any case.
bool isJsonContentType(std::string_view contentType);

// The network a costly request also counts under: an IPv6 client's /48 (a site's prefix, in which every one of
// its 65,536 /64s is an address key of its own); empty for IPv4.
std::string networkKey(const sockaddr* address);

// A count of requests per address and window, for calls that cost the server (registration, invitations).
// Time is the server's clock; an address's window starts with its first request. An IPv6 /48 may make
// `kNetworkFactor` times an address's limit, so that one network cannot renew its budget with new /64s; a request
// its own address refuses does not count against its network, so one /64 alone cannot use up the others', and a
// request its network refuses takes no place among the addresses, so it cannot push others' counts out.
// Each count lives in a table of at most `room` keys: a new key makes the one least recently seen go, whose
// window starts again if it comes back. A flood of new addresses so costs the same per request as one caller,
// and never makes the limiter refuse an address it has not counted.
class RateLimiter {
public:
    static constexpr int kNetworkFactor = 8;
    static constexpr std::size_t kDefaultRoom = 100000;
    RateLimiter(int limit, std::int64_t windowMs, std::size_t room = kDefaultRoom);
    // Counts one request of `address` (and of its `network`, when given) at `now`; none when it is within the
    // limits, else the seconds until the address may call again.
    std::optional<std::int64_t> admit(const std::string& address, std::int64_t now, const std::string& network = {});
    // The address keys and networks remembered.
    std::size_t addressesHeld() const;
    std::size_t networksHeld() const;

private:
    struct Window {
        std::int64_t start = 0;
        int count = 0;
    };
    // Windows by key, with the order in which keys were last seen. Not thread-safe.
    class Windows {
    public:
        Windows(std::size_t room, std::int64_t windowMs);
        ~Windows();
        Windows(const Windows&) = delete;
        Windows& operator=(const Windows&) = delete;
        // The window of `key` at `now`, the key counted as seen.
        Window& at(const std::string& key, std::int64_t now);
        // The count of `key`'s window at `now` (0 for a key not held or whose window has passed), the table
        // unchanged.
        int counted(const std::string& key, std::int64_t now) const;
        std::size_t size() const { return entries_.size(); }

    private:
        struct Entry;
        using Node = std::pair<const std::string, Entry>;
        struct Entry {
            Window window;
            std::int64_t seen = 0;
            Node* newer = nullptr;
            Node* older = nullptr;
        };
        void unlink(Node& node);
        void pushNewest(Node& node);
        void forget(Node& node);
        std::size_t room_;
        std::int64_t windowMs_;
        std::unordered_map<std::string, Entry> entries_;
        Node* newest_ = nullptr;
        Node* oldest_ = nullptr;
    };
    // Counts one request in `window`; the seconds to wait once it passes `limit`.
    std::optional<std::int64_t> count(Window& window, int limit, std::int64_t now) const;
    int limit_;
    std::int64_t windowMs_;
    mutable std::mutex mutex_;
    Windows addresses_;
    Windows networks_;
};

// When the heavy lane last refused calls, by session (its Authorization header, with the account the session
// names), by account and by address key (an IPv4 address or an IPv6 /64), so that a caller past its share is refused
// from the heads of its next heavy calls, and one that comes back before the Retry-After of the last refusal of its
// session, its account or its address is held until it passes: however many sessions, accounts or connections a
// caller loops over, each connection makes about one call per Retry-After. The same holds, by address, for heavy calls
// whose session was none (a made-up token, or one ended or expired): those that come from an address before the
// Retry-After of its last such call are held until it passes. Each of the four tables holds at most
// `room` entries; a new one past that makes the entry refused longest ago go, so that a caller cycling through more
// sessions than the room loses only its own oldest. Time is the server's clock, in milliseconds. Thread-safe.
class RefusalRecord {
public:
    static constexpr std::size_t kDefaultRoom = 4096;
    RefusalRecord(std::int64_t retryAfterMs, std::size_t room = kDefaultRoom);
    // The account of a session whose call the lane refused; none for a session not held.
    std::optional<std::string> accountOf(const std::string& session) const;
    // When a refusal of a call of `session` (of `account`, when known) from `address` may next be answered: the
    // Retry-After of the latest refusal of any of the three; 0 when none is held.
    std::int64_t due(const std::string& session, const std::optional<std::string>& account,
                     const std::string& address) const;
    // A call of `session`, whose account is `account`, from `address` was refused at `now`.
    void refused(const std::string& session, const std::string& account, const std::string& address, std::int64_t now);
    // A heavy call from `address` named no live session at `now`.
    void sessionless(const std::string& address, std::int64_t now);
    // When a heavy call from `address` may next be answered: the Retry-After of its last call without a live
    // session; 0 when none is held.
    std::int64_t sessionlessDue(const std::string& address) const;
    std::size_t sessionsHeld() const;
    std::size_t accountsHeld() const;
    std::size_t addressesHeld() const;
    std::size_t sessionlessHeld() const;

private:
    // Values stamped with their time, by key, the oldest stamp first in `order_`.
    template <typename Value>
    class Stamps {
    public:
        struct Entry {
            Value value;
            std::int64_t at = 0;
            std::list<std::string>::iterator place;
        };
        explicit Stamps(std::size_t room) : room_(room) {}
        const Entry* find(const std::string& key) const {
            const auto found = entries_.find(key);
            return found == entries_.end() ? nullptr : &found->second;
        }
        // Stamps `key` anew (it becomes the newest); past the room the oldest goes.
        void put(const std::string& key, Value value, std::int64_t at) {
            if (auto found = entries_.find(key); found != entries_.end()) {
                found->second.value = std::move(value);
                found->second.at = at;
                order_.splice(order_.end(), order_, found->second.place);
                return;
            }
            if (room_ > 0 && entries_.size() >= room_) {
                entries_.erase(order_.front());
                order_.pop_front();
            }
            order_.push_back(key);
            entries_.emplace(key, Entry{std::move(value), at, std::prev(order_.end())});
        }
        std::size_t size() const { return entries_.size(); }

    private:
        std::size_t room_;
        std::list<std::string> order_;
        std::unordered_map<std::string, Entry> entries_;
    };
    std::int64_t retryAfterMs_;
    mutable std::mutex mutex_;
    Stamps<std::string> sessions_;
    Stamps<bool> accounts_;
    Stamps<bool> addresses_;
    Stamps<bool> sessionless_;
};

// The path as an access log shows it: routes by name, an invitation's inviter and token hidden, any other path
// as "/...".
std::string loggedPath(std::string_view path);

// One access log line (no newline).
std::string accessLogLine(const std::string& time, std::string_view method, std::string_view path, int status,
                          std::int64_t milliseconds, std::size_t bytes);

// The invitation's path parts, when `path` is /invite/<inviterUID>/<inviteToken> with both parts URL-safe.
struct InvitationPath {
    std::string inviterUid;
    std::string inviteToken;
};
std::optional<InvitationPath> parseInvitationPath(std::string_view path);

std::string escapeHtml(std::string_view text);

// The page a browser shows for an invitation link: the inviter's name and a link into the app, or, without a
// name, the notice that the invitation is unknown or expired.
std::string invitationPage(const std::optional<std::string>& inviterName, const InvitationPath& invitation);
// The page of a browser that asked too often.
std::string tooManyRequestsPage();

}  // namespace backend
