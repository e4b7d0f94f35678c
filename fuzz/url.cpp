// URLs from outside (links, backend replies): any text parses or is refused; a parsed URL gives back the text
// it came from and answers every accessor.
#include "core/Url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)core::percentDecoded(text);
    const auto url = core::Url::parse(text);
    if (!url) return 0;
    if (url->string() != text) std::abort();
    (void)url->host();
    (void)url->user();
    (void)url->path();
    (void)url->pathComponents();
    (void)url->queryItems();
    (void)url->fragment();
    if (const auto port = url->port(); port && *port < 0) std::abort();
    const auto again = core::Url::parse(url->string());
    if (!again || !(*again == *url) || again->host() != url->host() || again->port() != url->port()) std::abort();
    return 0;
}
