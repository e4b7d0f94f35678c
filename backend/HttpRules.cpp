/*
 * Holds the rules the server applies at the HTTP edge: which Host names a request may carry, which
 * methods each path takes, and what framing its headers may use. A RequestScreen reads the raw
 * bytes of a connection ahead of the HTTP library and copies them into `out`; when a request
 * breaks a rule it ends what it copies and records the refusal for the layer to answer. Callers
 * are keyed by address (an IPv4 address or an IPv6 /64) and network (an IPv6 /48).
 * ConnectionTable, RateLimiter and RefusalRecord keep counts under those keys, and only the latter
 * two take a mutex here. The rest builds access-log lines and the invitation pages.
 */
#include "HttpRules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "Protocol.h"
#include "Server.h"

namespace backend {
namespace {

// Lowers ASCII letters only, whatever the locale, so that header names and host names compare the
// same on every machine.
std::string lowerCased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// A host name compared as DNS does: in lower case, without the root's trailing dot.
std::string canonicalName(std::string_view name) {
    // "Example.COM." becomes "example.com"; a lone "." becomes empty, which splitHost then
    // refuses.
    std::string out = lowerCased(name);
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

struct HostHeader {
    std::string name;
    std::optional<int> port;
};

// Splits a Host value into its name and optional port. A bracketed name is taken as an IPv6
// literal, "[::1]:8080" giving "::1" and 8080. Unbracketed, a second colon refuses the value, so a
// bare IPv6 address is never read as a name with a port.
std::optional<HostHeader> splitHost(std::string_view host) {
    while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) host.remove_prefix(1);
    while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) host.remove_suffix(1);
    HostHeader out;
    std::string_view rest;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.name = std::string(host.substr(1, close - 1));
        // After the bracket only nothing or ":port" may follow; "[::1]x" fails the check below.
        rest = host.substr(close + 1);
    } else {
        const auto colon = host.find(':');
        if (colon != std::string_view::npos && host.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
        out.name = std::string(host.substr(0, colon));
        if (colon != std::string_view::npos) rest = host.substr(colon);
    }
    if (out.name.empty()) return std::nullopt;
    if (!rest.empty()) {
        // One to five digits after the colon: "host:" (size 1) and a six-digit port are refused,
        // and five digits keep `port` well inside an int.
        if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
        int port = 0;
        for (const char c : rest.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + (c - '0');
        }
        out.port = port;
    }
    out.name = canonicalName(out.name);
    return out;
}

// The 16 bytes of a numeric address, IPv4 as IPv4-mapped IPv6; none for a name.
std::optional<std::string> addressBytes(const std::string& text) {
    in6_addr v6{};
    // The IPv6 parse is tried first, so a text in either form yields one 16-byte key, and the two
    // forms of one IPv4 address compare equal.
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return std::string(reinterpret_cast<const char*>(&v6), 16);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        std::string bytes(16, '\0');
        // Bytes 10 and 11 set to 0xff and the IPv4 address in the last four make the
        // ::ffff:a.b.c.d mapped form.
        bytes[10] = bytes[11] = '\xff';
        std::memcpy(bytes.data() + 12, &v4, 4);
        return bytes;
    }
    return std::nullopt;
}

// Puts `heading` and `body` into the page as they are given, so any text from outside must already
// be escaped (invitationPage escapes it).
std::string htmlPage(std::string_view heading, std::string_view body) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Plimset</title>\n"
        "<style>body{font-family:sans-serif;max-width:34em;margin:3em auto;padding:0 1em;line-height:1.5;"
        "color:#222}a.open{display:inline-block;padding:.7em 1.5em;background:#e8491d;color:#fff;"
        "border-radius:.5em;text-decoration:none;font-weight:bold}</style>\n</head>\n<body>\n<h1>";
    out += heading;
    out += "</h1>\n";
    out += body;
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace

// Accepts a Host in four ways, tried in order. A configured server name matches on any port.
// Otherwise the port must be absent or the rule's own. Then the name may be the literal listen
// address, unless that address is a wildcard. Last, the name may be the numeric form of the local
// address the connection reached, and "localhost" passes only on a loopback connection.
bool hostAllowed(const HostRule& rule, std::string_view host, const std::string& localAddress) {
    const auto header = splitHost(host);
    if (!header) return false;
    for (const auto& name : rule.serverNames) {
        if (canonicalName(name) == header->name) return true;
    }
    const bool ownPort = !header->port || *header->port == rule.port;
    if (!ownPort) return false;
    // A wildcard address (0.0.0.0, ::) names no server.
    const auto listenBytes = addressBytes(rule.listen);
    const bool wildcard = listenBytes && *listenBytes == std::string(16, '\0');
    const bool anyV4 = listenBytes && *listenBytes == addressBytes("0.0.0.0");
    if (!wildcard && !anyV4 && header->name == canonicalName(rule.listen)) return true;
    const auto local = addressBytes(localAddress);
    // A local address that does not parse numerically rules out the last two ways.
    if (!local) return false;
    if (header->name == "localhost") return isLoopback(localAddress);
    return addressBytes(header->name) == local;
}

// Letters and digits only, 1 to 64 of them, so a route name holds no slash, dot or percent sign.
bool isRouteName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// An empty result means the path has no method at all. Any other single-segment route is POST
// only.
std::string allowedMethods(std::string_view path) {
    if (path == "/healthz" || path.starts_with("/invite/")) return "GET, HEAD";
    if (path.size() > 1 && path.front() == '/' && isRouteName(path.substr(1))) return "POST";
    return "";
}

namespace {

// RFC 9110's token characters: what a header name and a transfer coding's name are made of.
bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

HttpRefusal badFraming(std::string message) { return {400, {Code::invalidArgument, std::move(message)}}; }

}  // namespace

// Checks the header list in the order it is given and returns the first failure: a 400 for
// ambiguous framing, or a 501 for a coding it cannot read. Because takeHeadLine calls this after
// each header line, a duplicate is caught at the line that adds it.
std::optional<HttpRefusal> framingRefusal(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<std::string_view> lengths;
    std::vector<std::string_view> codings;
    int hosts = 0;
    for (const auto& [name, value] : headers) {
        if (!isToken(name)) return badFraming("a header name is not a token");
        const std::string lower = lowerCased(name);
        if (lower == "content-length") lengths.push_back(value);
        if (lower == "transfer-encoding") codings.push_back(value);
        if (lower == "host") ++hosts;
    }
    // A proxy in front could take the other Host for the one that counts.
    if (hosts > 1) return badFraming("more than one Host header");
    if (lengths.size() > 1) return badFraming("more than one Content-Length header");
    // With both headers present, the library and any proxy in front could each take a different
    // one as the body's length.
    if (!lengths.empty() && !codings.empty()) return badFraming("both Content-Length and Transfer-Encoding");
    if (codings.size() > 1) return badFraming("more than one Transfer-Encoding header");
    if (!lengths.empty()) {
        const std::string_view length = trimmed(lengths.front());
        // After trimming, only digits may remain. This is also what makes the later std::stoull
        // calls on this value unable to throw.
        if (length.empty() || !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return badFraming("a Content-Length that is not a number");
    }
    if (codings.empty()) return std::nullopt;
    // A list of codings, applied in order: the body's length can be read only when chunked is the last, and
    // only once.
    std::vector<std::string> list;
    std::string_view rest = codings.front();
    // An empty element, as in "chunked,", or an empty value fails the token check.
    for (;;) {
        const auto comma = rest.find(',');
        const std::string_view coding = trimmed(rest.substr(0, comma));
        if (!isToken(coding)) return badFraming("a Transfer-Encoding that is not a list of codings");
        list.push_back(lowerCased(coding));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // "gzip, chunked" passes this check and gets the 501 below. "chunked, gzip" and "chunked,
    // chunked" are refused with a 400.
    if (list.back() != "chunked" || std::count(list.begin(), list.end(), "chunked") > 1)
        return badFraming("a Transfer-Encoding whose last and only framing coding is not chunked");
    if (list.size() > 1)
        return HttpRefusal{501, {Code::invalidArgument, "the transfer coding " + list.front() + " is not supported"}};
    return std::nullopt;
}

namespace {

// A chunk's size line with its extension: far longer than any client writes.
constexpr std::size_t kChunkLineBytes = 1024;
// What the library is given for a request refused before its request line passed: a request of its own, which
// the layer answers with the refusal.
constexpr std::string_view kStandIn = "GET / HTTP/1.1\r\nHost: refused\r\n\r\n";

// Chunk sizes may use hex digits in either case.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

HttpRefusal headTooLarge(std::string message) { return {431, {Code::invalidArgument, std::move(message)}}; }

}  // namespace

// Runs byte by byte across calls, keeping partial lines and counts in members, so one request may
// arrive in many pieces. Once the state is refused, cut or given, later bytes are dropped. Cut and
// given stop at once without an answer, and only a failure in the head itself becomes a refusal.
void RequestScreen::take(std::string_view bytes, std::string& out) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        switch (state_) {
            case State::refused:
            case State::cut:
            case State::given:
                return;
            case State::body:
            case State::chunkData: {
                // Body and chunk data are copied in bulk, up to what remains of them. A
                // Content-Length body then goes back to reading heads, and a chunk goes on to its
                // line ending.
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size() - at));
                out.append(bytes.substr(at, count));
                at += count;
                remaining_ -= count;
                if (remaining_ == 0) state_ = state_ == State::body ? State::head : State::chunkEnd;
                continue;
            }
            case State::chunkEnd: {
                // A chunk's data ends with CRLF or LF, and nothing else.
                const char c = bytes[at++];
                if (c == '\n') {
                    out += c;
                    carriageReturn_ = false;
                    state_ = State::chunkSize;
                } else if (c == '\r' && !carriageReturn_) {
                    out += c;
                    carriageReturn_ = true;
                } else {
                    state_ = State::cut;
                }
                continue;
            }
            case State::head:
            case State::chunkSize:
            case State::trailers:
                break;
        }
        // A line, gathered up to its end: CRLF or LF. A carriage return anywhere else is read by some as the end of
        // a line and by others as part of it.
        const char c = bytes[at++];
        // A carriage return must be followed at once by LF. In the head this is refused with a
        // 400; in chunk lines or trailers the stream is cut.
        if (c != '\n' && carriageReturn_) {
            if (state_ != State::head) {
                state_ = State::cut;
                return;
            }
            refuse(badFraming("a carriage return that does not end a line"), out);
            return;
        }
        if (c == '\r') {
            carriageReturn_ = true;
        } else if (c != '\n') {
            line_ += c;
        }
        // Counts the line as read so far, with any CR and LF, so the head limit is checked before
        // the line is even complete.
        const std::size_t gathered = line_.size() + (carriageReturn_ ? 1 : 0) + (c == '\n' ? 1 : 0);
        // Blank lines before a request line do not count against the head limit, since `line_`
        // stays empty for them.
        if (state_ == State::head && (requestLine_ || !line_.empty()) && headBytes_ + gathered > kHeadBytes) {
            refuse(
                headTooLarge("the request line and headers are larger than " + std::to_string(kHeadBytes) + " bytes"),
                out);
            return;
        }
        // Chunk size lines get the short limit and trailer lines the head limit; past either,
        // screening stops rather than refusing.
        if (state_ != State::head && line_.size() > (state_ == State::chunkSize ? kChunkLineBytes : kHeadBytes)) {
            state_ = State::cut;
            return;
        }
        if (c != '\n') continue;
        const std::string_view ending = carriageReturn_ ? "\r\n" : "\n";
        carriageReturn_ = false;
        const std::string line = std::move(line_);
        line_.clear();
        if (state_ == State::head) {
            takeHeadLine(line, ending, out);
        } else if (state_ == State::trailers) {
            // The trailer section ends with an empty line, and the next request begins.
            out += line;
            out += ending;
            if (line.empty()) state_ = State::head;
        } else {
            const auto digits =
                static_cast<std::size_t>(std::find_if_not(line.begin(), line.end(), isHexDigit) - line.begin());
            // The size needs at least one hex digit, and after the digits only an extension
            // starting with ';' may follow: "1a;x" passes, "1a x" and ";x" are cut.
            if (digits == 0 || (digits < line.size() && line[digits] != ';')) {
                state_ = State::cut;
                return;
            }
            out += line;
            out += ending;
            // Past 64 bits the library refuses the chunk itself, and reads nothing after it.
            if (digits > 16) {
                state_ = State::given;
                return;
            }
            // At most 16 hex digits fit in 64 bits, so stoull cannot overflow here.
            remaining_ = std::stoull(line.substr(0, digits), nullptr, 16);
            // A zero-size chunk ends the data, and trailer lines follow until an empty one.
            state_ = remaining_ == 0 ? State::trailers : State::chunkData;
        }
        if (state_ == State::refused || state_ == State::cut || state_ == State::given) return;
    }
}

// Each line of a head arrives here without its ending. The request line starts the counts, header
// lines are checked as they arrive, and the empty line chooses how the body is read.
void RequestScreen::takeHeadLine(std::string_view line, std::string_view ending, std::string& out) {
    if (!requestLine_) {
        out += line;
        out += ending;
        // Empty lines before a request are passed over.
        if (line.empty()) return;
        requestLine_ = true;
        ++requests_;
        // The head's byte count starts again with each request line, so the limit applies to each
        // request on its own.
        headBytes_ = line.size() + ending.size();
        headers_.clear();
        return;
    }
    headBytes_ += line.size() + ending.size();
    if (line.empty()) {
        // The head's end: its body, if any, follows as its one framing says.
        out += ending;
        requestLine_ = false;
        remaining_ = 0;
        state_ = State::head;
        // framingRefusal has already ensured at most one of each framing header and never both. So
        // either chunked reading starts, or `remaining_` takes the single Content-Length, whose
        // value is known to be digits.
        for (const auto& [name, value] : headers_) {
            const std::string lower = lowerCased(name);
            if (lower == "transfer-encoding") state_ = State::chunkSize;
            if (lower == "content-length") remaining_ = std::stoull(value);
        }
        // A Content-Length of zero leaves the state at head, and the next bytes are read as a new
        // request.
        if (state_ == State::head && remaining_ > 0) state_ = State::body;
        headers_.clear();
        headBytes_ = 0;
        return;
    }
    // A line starting with a blank would continue the previous header (obsolete folding), which
    // readers interpret differently.
    if (line.front() == ' ' || line.front() == '\t')
        return refuse(badFraming("a header line folded onto the one before"), out);
    // The check runs before the header is added, so up to kHeaderLines headers are accepted.
    if (headers_.size() == kHeaderLines)
        return refuse(headTooLarge("more than " + std::to_string(kHeaderLines) + " header lines"), out);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return refuse(badFraming("a header line without a colon"), out);
    const std::string_view value = trimmed(line.substr(colon + 1));
    headers_.emplace_back(line.substr(0, colon), value);
    // Runs before the stoull below, so a non-numeric Content-Length is refused with a 400 rather
    // than throwing.
    if (auto refused = framingRefusal(headers_)) return refuse(std::move(*refused), out);
    // Thirteen or more digits are refused without being parsed. Twelve fit easily in 64 bits, and
    // the limit is then checked on the value.
    if (lowerCased(headers_.back().first) == "content-length" &&
        (value.size() > 12 || std::stoull(std::string(value)) > limits::maxBodyBytes))
        return refuse({413,
                       {Code::invalidArgument,
                        "the request body is larger than " + std::to_string(limits::maxBodyBytes) + " bytes"}},
                      out);
    // A Content-Length with blanks around its digits (optional whitespace, which a field value may have) is given
    // on as its digits alone: the library reads no blank after them, and answers such a line with a refusal of
    // its own written twice over.
    if (lowerCased(headers_.back().first) == "content-length") {
        out += headers_.back().first;
        out += ": ";
        out += value;
    } else {
        out += line;
    }
    out += ending;
}

// After a refusal no more bytes of the connection are copied.
void RequestScreen::refuse(HttpRefusal refusal, std::string& out) {
    // The library is given the end of the head it has (or a request of its own), which the layer answers with
    // the refusal.
    refused_ = Refused{requestLine_ ? requests_ - 1 : requests_, std::move(refusal)};
    out += requestLine_ ? std::string_view("\r\n") : kStandIn;
    state_ = State::refused;
    line_.clear();
    // The buffer of a partial line, up to kHeadBytes, is freed as well as cleared.
    line_.shrink_to_fit();
    headers_.clear();
}

RefusalRecord::RefusalRecord(std::int64_t retryAfterMs, std::size_t room)
    : retryAfterMs_(retryAfterMs), sessions_(room), accounts_(room), addresses_(room), sessionless_(room) {}

// Gives the account recorded with the session's last refusal, if the session is still in the
// table.
std::optional<std::string> RefusalRecord::accountOf(const std::string& session) const {
    std::lock_guard lock(mutex_);
    const auto* found = sessions_.find(session);
    if (!found) return std::nullopt;
    return found->value;
}

// Takes the latest refusal among the session, the account (if given) and the address, and adds the
// wait to it; 0 means none is recorded. With the session refused at 1000, the address at 1500 and
// retryAfterMs_ 1000, the result is 2500.
std::int64_t RefusalRecord::due(const std::string& session, const std::optional<std::string>& account,
                                const std::string& address) const {
    std::lock_guard lock(mutex_);
    std::optional<std::int64_t> last;
    const auto later = [&last](std::int64_t at) { last = last ? std::max(*last, at) : at; };
    if (const auto* found = sessions_.find(session)) later(found->at);
    if (account) {
        if (const auto* found = accounts_.find(*account)) later(found->at);
    }
    if (const auto* found = addresses_.find(address)) later(found->at);
    return last ? *last + retryAfterMs_ : 0;
}

// Each of the three keys is stamped with `now`, so a later due() for any of them waits from this
// refusal.
void RefusalRecord::refused(const std::string& session, const std::string& account, const std::string& address,
                            std::int64_t now) {
    std::lock_guard lock(mutex_);
    sessions_.put(session, account, now);
    accounts_.put(account, true, now);
    addresses_.put(address, true, now);
}

// Kept apart from the session tables, so that refusals of requests without a session are tracked
// by address alone.
void RefusalRecord::sessionless(const std::string& address, std::int64_t now) {
    std::lock_guard lock(mutex_);
    sessionless_.put(address, true, now);
}

std::int64_t RefusalRecord::sessionlessDue(const std::string& address) const {
    std::lock_guard lock(mutex_);
    const auto* found = sessionless_.find(address);
    return found ? found->at + retryAfterMs_ : 0;
}

std::size_t RefusalRecord::sessionlessHeld() const {
    std::lock_guard lock(mutex_);
    return sessionless_.size();
}

std::size_t RefusalRecord::sessionsHeld() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::size_t RefusalRecord::accountsHeld() const {
    std::lock_guard lock(mutex_);
    return accounts_.size();
}

std::size_t RefusalRecord::addressesHeld() const {
    std::lock_guard lock(mutex_);
    return addresses_.size();
}

// An IPv4 caller, or one on an IPv4-mapped IPv6 socket, is keyed by its plain address. An IPv6
// caller is keyed by its /64, with the low eight bytes zeroed, so "2001:db8:1:2:3:4:5:6" becomes
// "2001:db8:1:2::/64". Other families give "".
std::string addressKey(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
        return text;
    }
    if (address->sa_family != AF_INET6) return "";
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        inet_ntop(AF_INET, v6.s6_addr + 12, text, sizeof text);
        return text;
    }
    in6_addr prefix = v6;
    std::memset(prefix.s6_addr + 8, 0, 8);
    inet_ntop(AF_INET6, &prefix, text, sizeof text);
    return std::string(text) + "/64";
}

ConnectionTable::ConnectionTable(std::size_t perAddress, std::size_t room) : perAddress_(perAddress), room_(room) {}

namespace {

// A place admitted for a connection that was never set up frees after this long.
constexpr std::chrono::seconds kPlaceKept{10};

}  // namespace

// Drops a key's reserved places once older than kPlaceKept, and also any stamped later than `now`,
// so a clock stepping back does not keep them. The key's entry goes with its last place.
void ConnectionTable::forgetOldPlaces(const std::string& key, Time now) {
    const auto kept = kept_.find(key);
    if (kept == kept_.end()) return;
    auto& times = kept->second;
    while (!times.empty() && (now - times.front() > kPlaceKept || now < times.front())) times.pop_front();
    if (times.empty()) kept_.erase(kept);
}

// Reserves a place for a connection about to be set up. A key's places are its open connections
// plus places reserved in the last ten seconds, and perAddress_ 0 turns the limit off.
bool ConnectionTable::admit(const std::string& key, Time now) {
    if (perAddress_ == 0) return true;
    // Places of other keys are forgotten too, oldest first, so that connections from many addresses that were
    // never set up leave nothing behind.
    while (!keptOrder_.empty() && (now - keptOrder_.front().first > kPlaceKept || now < keptOrder_.front().first)) {
        forgetOldPlaces(keptOrder_.front().second, now);
        keptOrder_.pop_front();
    }
    forgetOldPlaces(key, now);
    if (held(key) >= perAddress_) return false;
    // The place is recorded twice: under its key for the count, and in the shared order for the
    // sweep above.
    kept_[key].push_back(now);
    keptOrder_.emplace_back(now, key);
    return true;
}

// Turns one reserved place of the key into an open connection. If the table then holds more than
// room_ staying connections, the least recently active idle ones other than the new one are marked
// leaving and returned in `leaving`.
void ConnectionTable::open(Id id, const std::string& key, Time now, std::vector<Id>& leaving) {
    if (const auto kept = kept_.find(key); kept != kept_.end()) {
        kept->second.pop_front();
        if (kept->second.empty()) kept_.erase(kept);
    }
    entries_[id] = {key, now};
    ++perKey_[key];
    ++staying_;
    idle_.emplace(now, id);
    // `idle_` is ordered by last activity, then id, so eviction starts with the connection idle
    // longest. Connections serving a request are not in `idle_` and so are never taken.
    for (auto victim = idle_.begin(); staying_ > room_ && victim != idle_.end();) {
        if (victim->second == id) {
            ++victim;
            continue;
        }
        entries_[victim->second].leaving = true;
        leaving.push_back(victim->second);
        --staying_;
        victim = idle_.erase(victim);
    }
}

// Only idle connections that are not leaving are listed in `idle_`, so only these are moved to
// their new time.
void ConnectionTable::active(Id id, Time now) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    Entry& entry = found->second;
    const bool listed = !entry.serving && !entry.leaving;
    if (listed) idle_.erase({entry.last, id});
    entry.last = now;
    if (listed) idle_.emplace(now, id);
}

// A connection is taken out of `idle_` while it serves, and put back with a fresh time when it
// stops.
void ConnectionTable::serving(Id id, bool underWay, Time now) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    Entry& entry = found->second;
    if (!entry.leaving && !entry.serving) idle_.erase({entry.last, id});
    entry.serving = underWay;
    entry.last = now;
    if (!entry.leaving && !entry.serving) idle_.emplace(now, id);
}

void ConnectionTable::close(Id id) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    const Entry& entry = found->second;
    // A leaving connection was already taken out of the staying count and `idle_` when it was
    // chosen.
    if (!entry.leaving) {
        --staying_;
        if (!entry.serving) idle_.erase({entry.last, id});
    }
    if (const auto key = perKey_.find(entry.key); key != perKey_.end() && --key->second == 0) perKey_.erase(key);
    entries_.erase(found);
}

// Counts both connections that are open and places that are only reserved, so a burst of admits
// cannot get past perAddress_ before any of them opens.
std::size_t ConnectionTable::held(const std::string& key) const {
    const auto found = perKey_.find(key);
    const auto kept = kept_.find(key);
    return (found == perKey_.end() ? 0 : found->second) + (kept == kept_.end() ? 0 : kept->second.size());
}

// "Application/JSON ; charset=utf-8" passes: parameters are dropped, blanks are trimmed and case
// is ignored.
bool isJsonContentType(std::string_view contentType) {
    const auto end = contentType.find(';');
    std::string_view type = contentType.substr(0, end);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    return lowerCased(type) == "application/json";
}

// Only a native IPv6 caller has a network: its address with the low ten bytes zeroed, plus "/48".
// IPv4 and mapped addresses give "".
std::string networkKey(const sockaddr* address) {
    if (address->sa_family != AF_INET6) return "";
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return "";
    in6_addr prefix = v6;
    std::memset(prefix.s6_addr + 6, 0, 10);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &prefix, text, sizeof text);
    return std::string(text) + "/48";
}

// A room of at least one ensures that a full table always has an oldest entry to drop.
RateLimiter::Windows::Windows(std::size_t room, std::int64_t windowMs)
    : room_(std::max<std::size_t>(room, 1)), windowMs_(windowMs) {}

RateLimiter::Windows::~Windows() = default;

// Entries are linked newest to oldest through pointers into the map's own nodes, which stay valid
// as other keys come and go.
void RateLimiter::Windows::unlink(Node& node) {
    Entry& entry = node.second;
    (entry.newer ? entry.newer->second.older : newest_) = entry.older;
    (entry.older ? entry.older->second.newer : oldest_) = entry.newer;
    entry.newer = entry.older = nullptr;
}

void RateLimiter::Windows::pushNewest(Node& node) {
    node.second.older = newest_;
    node.second.newer = nullptr;
    if (newest_) newest_->second.newer = &node;
    newest_ = &node;
    if (!oldest_) oldest_ = &node;
}

void RateLimiter::Windows::forget(Node& node) {
    unlink(node);
    entries_.erase(node.first);
}

// Returns the key's window, started anew when it has expired or `now` is before its start. The key
// is moved to the newest end, and when the table is full the entry seen longest ago is dropped to
// make room.
RateLimiter::Window& RateLimiter::Windows::at(const std::string& key, std::int64_t now) {
    // A key last seen a window ago has no window left: a couple of those go with each request, so that a quiet
    // table shrinks without a sweep through it.
    for (int i = 0; i < 2 && oldest_ && now - oldest_->second.seen >= windowMs_; ++i) forget(*oldest_);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        if (entries_.size() >= room_) forget(*oldest_);
        found = entries_.try_emplace(key).first;
        found->second.window = {now, 0};
    } else {
        unlink(*found);
    }
    Entry& entry = found->second;
    entry.seen = now;
    pushNewest(*found);
    if (now - entry.window.start >= windowMs_ || now < entry.window.start) entry.window = {now, 0};
    return entry.window;
}

// Reads a count without touching the order; an expired window reads as 0.
int RateLimiter::Windows::counted(const std::string& key, std::int64_t now) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return 0;
    const Window& window = found->second.window;
    return now - window.start >= windowMs_ || now < window.start ? 0 : window.count;
}

RateLimiter::RateLimiter(int limit, std::int64_t windowMs, std::size_t room)
    : limit_(limit),
      windowMs_(std::max<std::int64_t>(windowMs, 1)),
      addresses_(room, windowMs_),
      networks_(room, windowMs_) {}

// Counts one request and, past `limit`, returns the seconds until the window ends, rounded up and
// at least 1. With a 60000 ms window started at 0, a refusal at 10000 waits 50 s and one at 59001
// waits 1 s.
std::optional<std::int64_t> RateLimiter::count(Window& window, int limit, std::int64_t now) const {
    // Past its limit a window counts no further: its count only has to say so.
    if (window.count <= limit) ++window.count;
    if (window.count <= limit) return std::nullopt;
    return std::max<std::int64_t>((window.start + windowMs_ - now + 999) / 1000, 1);
}

std::optional<std::int64_t> RateLimiter::admit(const std::string& address, std::int64_t now,
                                               const std::string& network) {
    // A limit of 0 or less turns limiting off before the lock is taken.
    if (limit_ <= 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    // An address over its own limit is refused on its own count, and spends nothing of its network's. Any other
    // is asked of its network first: a request the network refuses takes no place in the table of addresses, so
    // a /48 over its budget cannot push other addresses' counts out by asking from ever new /64s.
    if (network.empty() || addresses_.counted(address, now) >= limit_)
        return count(addresses_.at(address, now), limit_, now);
    // If the product would overflow, the network limit becomes one below the int maximum, so its
    // count can still reach limit + 1.
    const int networkLimit = limit_ > std::numeric_limits<int>::max() / kNetworkFactor
                                 ? std::numeric_limits<int>::max() - 1
                                 : limit_ * kNetworkFactor;
    if (const auto wait = count(networks_.at(network, now), networkLimit, now)) return wait;
    // A request counts against the address only after its network has let it through.
    return count(addresses_.at(address, now), limit_, now);
}

std::size_t RateLimiter::addressesHeld() const {
    std::lock_guard lock(mutex_);
    return addresses_.size();
}

std::size_t RateLimiter::networksHeld() const {
    std::lock_guard lock(mutex_);
    return networks_.size();
}

// Keeps route paths as they are and masks both parts of an invitation path, so neither an inviter
// nor a token reaches the log.
std::string loggedPath(std::string_view path) {
    if (path.size() > 1 && path.front() == '/' && isRouteName(path.substr(1))) return std::string(path);
    if (path.starts_with("/invite/")) return "/invite/-/-";
    // Any other path is a stranger's text, and may hold a token sent to the wrong place.
    return "/...";
}

std::string accessLogLine(const std::string& time, std::string_view method, std::string_view path, int status,
                          std::int64_t milliseconds, std::size_t bytes) {
    std::string out = time + " ";
    // At most 16 characters of the method are kept, and anything but a letter becomes '_', so a
    // client cannot split or forge log fields.
    for (const char c : method.substr(0, 16)) out += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '_';
    out += " ";
    out += loggedPath(path);
    out += " ";
    // A status of zero or less (no reply written) is logged as "-".
    out += status > 0 ? std::to_string(status) : std::string("-");
    out += " " + std::to_string(milliseconds) + "ms " + std::to_string(bytes) + "B";
    return out;
}

// "/invite/a/b" gives inviter "a" and token "b". A path without a second slash is refused, and
// each part must pass isUrlSafeIdentifier.
std::optional<InvitationPath> parseInvitationPath(std::string_view path) {
    constexpr std::string_view prefix = "/invite/";
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size());
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    InvitationPath out{std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
    if (!isUrlSafeIdentifier(out.inviterUid) || !isUrlSafeIdentifier(out.inviteToken)) return std::nullopt;
    return out;
}

// Escapes the five characters that matter in HTML text and in quoted attribute values.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// With no inviter name the page explains that the invitation is unknown. Otherwise the app link is
// built from the escaped path parts, and the inviter's name is escaped before it goes into the
// heading.
std::string invitationPage(const std::optional<std::string>& inviterName, const InvitationPath& invitation) {
    if (!inviterName) {
        return htmlPage("This invitation is unknown or has expired",
                        "<p>An invitation lasts seven days. Ask your friend to send you a new link from Plimset's "
                        "leaderboard.</p>\n");
    }
    const std::string link =
        "plimset://invite/" + escapeHtml(invitation.inviterUid) + "/" + escapeHtml(invitation.inviteToken);
    return htmlPage(
        escapeHtml(*inviterName) + " invites you to Plimset",
        "<p>Become friends on Plimset's leaderboard: see each other's push-ups and compete for the top "
        "spot.</p>\n<p><a class=\"open\" href=\"" +
            link +
            "\">Open in Plimset</a></p>\n"
            "<p>The button hands this invitation to Plimset, a push-up counter for Linux. If nothing "
            "happens, Plimset is not installed on this computer: install it, turn on its leaderboards, then "
            "open this page again and press the button.</p>\n");
}

std::string tooManyRequestsPage() {
    return htmlPage("Too many requests", "<p>This address asked too often. Try again in a few minutes.</p>\n");
}

}  // namespace backend
