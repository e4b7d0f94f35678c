#pragma once

#include <QUrl>

namespace shell {

// Acts on a link handed to the app from outside (the desktop, another instance, a script).
class LinkHandling {
public:
    virtual ~LinkHandling() = default;
    // Whether the link was one of ours and was acted upon.
    virtual bool handle(const QUrl& url) = 0;
};

}  // namespace shell
