/*
 * Parses URL text into its components and builds text back from components. Url::parse takes
 * pieces off the text in a fixed order: the fragment after the first '#', then the query after the
 * first '?', then a scheme ending at a colon, then an authority after "//", and finally the path.
 * Each raw piece is checked for allowed characters and well-formed percent escapes and is stored
 * still encoded; the accessors decode on read. UrlComponents::string goes the other way,
 * percent-encoding each piece after validating the whole. url() parses that text again, so a built
 * Url passes the same checks as a parsed one.
 */
#include "Url.h"

#include <algorithm>
#include <charconv>

#include "UrlComponents.h"

namespace core {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

// The caller must have checked isHex first; any other character gives a meaningless value.
int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

// Every character allowed by `allowed`, or a well-formed percent escape.
template <typename Allowed>
bool consistsOf(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Two hex digits must follow the '%': in "a%4" the escape runs past the end and fails,
            // while "%41" at the end of the text passes.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!allowed(text[i])) {
            return false;
        }
    }
    return true;
}

bool isScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text.front())) {
        return false;
    }
    for (char c : text) {
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) {
            return false;
        }
    }
    return true;
}

// Only the characters are checked: brackets around hex digits, colons and dots, so "[::1]" passes
// and "[]" is too short.
bool isIpLiteral(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') {
        return false;
    }
    for (char c : host.substr(1, host.size() - 2)) {
        if (!(isHex(c) || c == ':' || c == '.')) {
            return false;
        }
    }
    return true;
}

// An empty port is valid and gives no port, so "host:" parses. "-1" and "70000" fail the range
// check, and "80a" fails the end check.
std::optional<int> parsePort(std::string_view digits, bool& valid) {
    valid = true;
    if (digits.empty()) {
        return std::nullopt;
    }
    int port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535) {
        valid = false;
        return std::nullopt;
    }
    return port;
}

// Each disallowed byte becomes an uppercase %XX escape: a space becomes "%20", and each byte of a
// multi-byte UTF-8 character is escaped on its own.
std::string encoded(std::string_view text, bool (*allowed)(char)) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        if (allowed(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0f];
        }
    }
    return out;
}

bool hostAllowed(char c) { return isUnreserved(c) || isSubDelim(c); }
bool pathAllowed(char c) { return isPathChar(c) || c == '/'; }
// '&', '=' and '+' are escaped inside names and values so they cannot be mistaken for item
// separators.
bool queryItemAllowed(char c) { return (isPathChar(c) || c == '/' || c == '?') && c != '&' && c != '=' && c != '+'; }
bool fragmentAllowed(char c) { return isPathChar(c) || c == '/' || c == '?'; }

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
            return std::nullopt;
        }
        // Two hex digits form one byte: "%2F" gives 2*16+15 = 47, a '/'.
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    Url url;
    url.text_ = std::string(text);
    std::string_view rest = text;

    // The fragment is taken at the first '#' before anything else, so a '?' or '#' after it stays
    // part of the fragment.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = rest.substr(hash + 1);
        if (!consistsOf(fragment, fragmentAllowed)) {
            return std::nullopt;
        }
        url.fragment_ = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        // The query is checked with the fragment's character set, which also allows '/' and '?'.
        if (!consistsOf(query, fragmentAllowed)) {
            return std::nullopt;
        }
        url.query_ = std::string(query);
        rest = rest.substr(0, question);
    }
    // The colon counts only if it comes before any slash: "a/b:c" has no scheme, while "x:y" has
    // scheme "x".
    if (const auto colon = rest.find_first_of(":/"); colon != std::string_view::npos && rest[colon] == ':') {
        // A colon before any slash ends the scheme; a relative path may not have one in its first segment.
        if (!isScheme(rest.substr(0, colon))) {
            return std::nullopt;
        }
        url.scheme_ = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest = rest.substr(2);
        // The authority ends at the next slash; with no slash the whole rest is authority and the
        // path is empty.
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // The last '@' splits off the user info, which may hold a ':' before a password.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view user = authority.substr(0, at);
            if (!consistsOf(user, [](char c) { return hostAllowed(c) || c == ':'; })) {
                return std::nullopt;
            }
            url.userInfo_ = std::string(user);
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        if (authority.starts_with("[")) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            host = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            // After the closing bracket only ":port" may follow, so "[::1]x" is rejected and
            // "[::1]:8080" gives port 8080.
            if (!after.empty() && after.front() != ':') {
                return std::nullopt;
            }
            port = after.empty() ? after : after.substr(1);
            if (!isIpLiteral(host)) {
                return std::nullopt;
            }
        } else {
            // The last colon starts the port, so "example.com:" has an empty port and no port
            // value.
            if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
                host = authority.substr(0, colon);
                port = authority.substr(colon + 1);
            }
            if (!consistsOf(host, hostAllowed)) {
                return std::nullopt;
            }
        }
        bool portValid = true;
        url.port_ = parsePort(port, portValid);
        if (!portValid) {
            return std::nullopt;
        }
        // "//" followed by nothing stores an empty host; host() reports that as no host.
        url.host_ = std::string(host);
    }
    if (!consistsOf(rest, pathAllowed)) {
        return std::nullopt;
    }
    url.path_ = std::string(rest);
    return url;
}

std::optional<std::string> Url::host() const {
    if (!host_ || host_->empty()) {
        return std::nullopt;
    }
    return percentDecoded(*host_);
}

std::optional<std::string> Url::user() const {
    if (!userInfo_) {
        return std::nullopt;
    }
    // Only the part before the first ':' is the user: "me:secret" gives "me".
    return percentDecoded(userInfo_->substr(0, userInfo_->find(':')));
}

std::string Url::path() const { return percentDecoded(path_).value_or(path_); }

// A leading slash becomes its own "/" component and empty segments are skipped: "/a//b%20c" gives
// "/", "a", "b c".
std::vector<std::string> Url::pathComponents() const {
    std::vector<std::string> components;
    std::string_view rest = path_;
    if (rest.starts_with("/")) {
        components.emplace_back("/");
    }
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (!segment.empty()) {
            components.push_back(percentDecoded(segment).value_or(std::string(segment)));
        }
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return components;
}

std::vector<QueryItem> Url::queryItems() const {
    std::vector<QueryItem> items;
    if (!query_ || query_->empty()) {
        return items;
    }
    std::string_view rest = *query_;
    // Items split on '&' and each at its first '='. "a=1&b" gives a with "1" and b with no value;
    // an empty piece gives an item with an empty name, and a bad escape decodes to an empty
    // string.
    for (;;) {
        const auto amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        QueryItem item;
        if (const auto equals = piece.find('='); equals != std::string_view::npos) {
            item.name = percentDecoded(piece.substr(0, equals)).value_or(std::string());
            item.value = percentDecoded(piece.substr(equals + 1)).value_or(std::string());
        } else {
            item.name = percentDecoded(piece).value_or(std::string());
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) {
            break;
        }
        rest = rest.substr(amp + 1);
    }
    return items;
}

std::optional<std::string> Url::fragment() const {
    if (!fragment_) {
        return std::nullopt;
    }
    return percentDecoded(*fragment_);
}

std::optional<std::string> UrlComponents::string() const {
    // Text is refused when it would not parse back into the same parts: a bad scheme, a port
    // outside 0–65535, a host followed by a path not starting with '/', or a path starting with
    // "//" without a host, which would read as an authority.
    if (scheme_ && !isScheme(*scheme_)) {
        return std::nullopt;
    }
    if (port_ && (*port_ < 0 || *port_ > 65535)) {
        return std::nullopt;
    }
    if (host_ && !path_.empty() && path_.front() != '/') {
        return std::nullopt;
    }
    if (!host_ && path_.starts_with("//")) {
        return std::nullopt;
    }
    std::string text;
    if (scheme_) {
        text += *scheme_ + ":";
    }
    if (host_) {
        text += "//";
        // An IP literal is written as it is, because its brackets and colons are not host
        // characters and would otherwise be escaped.
        text += isIpLiteral(*host_) ? *host_ : encoded(*host_, hostAllowed);
        if (port_) {
            text += ":" + std::to_string(*port_);
        }
    }
    std::string path = encoded(path_, pathAllowed);
    // Without a scheme or host, a colon in the first segment would read as a scheme.
    if (!scheme_ && !host_) {
        // For example, the path "a:b/c" without a scheme or host becomes "a%3Ab/c".
        const std::size_t firstSlash = std::min(path.find('/'), path.size());
        std::string segment;
        for (char c : path.substr(0, firstSlash)) {
            segment += c == ':' ? std::string("%3A") : std::string(1, c);
        }
        path = segment + path.substr(firstSlash);
    }
    text += path;
    if (!queryItems_.empty()) {
        text += '?';
        for (std::size_t i = 0; i < queryItems_.size(); ++i) {
            if (i > 0) {
                text += '&';
            }
            text += encoded(queryItems_[i].name, queryItemAllowed);
            if (queryItems_[i].value) {
                text += "=" + encoded(*queryItems_[i].value, queryItemAllowed);
            }
        }
    }
    if (fragment_) {
        text += "#" + encoded(*fragment_, fragmentAllowed);
    }
    return text;
}

std::optional<Url> UrlComponents::url() const {
    const std::optional<std::string> text = string();
    // Empty text gives nothing, since parse rejects an empty string.
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return Url::parse(*text);
}

}  // namespace core
