#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// One name and optional value of a URL's query ("a=1" has the value "1", "a" has none).
struct QueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const QueryItem&) const = default;
};

// A URL as RFC 3986 reads it, case preserved: the scheme and host are given exactly as written (callers that
// compare them case-insensitively lower-case them themselves). Texts with characters a URL cannot hold
// (spaces, quotes, non-ASCII letters, a "%" without two hex digits) or with a malformed scheme, authority or
// port are rejected. Reading a URL never changes it: `string()` is the text it was parsed from.
class Url {
public:
    static std::optional<Url> parse(std::string_view text);

    const std::string& string() const { return text_; }
    const std::optional<std::string>& scheme() const { return scheme_; }
    // The host, percent-decoded; none without an authority. An IPv6 host keeps its brackets.
    std::optional<std::string> host() const;
    std::optional<int> port() const { return port_; }
    std::optional<std::string> user() const;
    // The path, percent-decoded.
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    // "/" first for a path that starts with one, then each non-empty segment, decoded on its own (so an
    // encoded "/" stays inside its segment): "/a/b%2Fc/" gives "/", "a", "b/c".
    std::vector<std::string> pathComponents() const;
    // The query as written (still percent-encoded), none without "?".
    const std::optional<std::string>& query() const { return query_; }
    // The query's items in order, names and values percent-decoded ("+" stays "+"); empty without a query.
    std::vector<QueryItem> queryItems() const;
    // The fragment, percent-decoded; none without "#".
    std::optional<std::string> fragment() const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    Url() = default;

    std::string text_;
    std::optional<std::string> scheme_;
    std::optional<std::string> userInfo_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Percent-decodes text; none when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace core
