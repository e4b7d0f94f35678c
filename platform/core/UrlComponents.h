#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Url.h"

namespace core {

// Builds a URL from its parts, given unencoded: each part is percent-encoded where RFC 3986 does not allow
// its characters (a path keeps its "/"; query names and values also encode "&", "=", "+" and "#").
class UrlComponents {
public:
    void setScheme(std::optional<std::string> scheme) { scheme_ = std::move(scheme); }
    void setHost(std::optional<std::string> host) { host_ = std::move(host); }
    void setPort(std::optional<int> port) { port_ = port; }
    void setPath(std::string path) { path_ = std::move(path); }
    // An empty list writes no query.
    void setQueryItems(std::vector<QueryItem> items) { queryItems_ = std::move(items); }
    void setFragment(std::optional<std::string> fragment) { fragment_ = std::move(fragment); }

    // The URL; none when the parts cannot form one: a malformed scheme, a port outside 0 to 65535, a path
    // that does not start with "/" after a host, or a path starting with "//" without one.
    std::optional<Url> url() const;
    // The text of `url()`, none when it has none.
    std::optional<std::string> string() const;

private:
    std::optional<std::string> scheme_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::vector<QueryItem> queryItems_;
    std::optional<std::string> fragment_;
};

}  // namespace core
