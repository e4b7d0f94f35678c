#pragma once

#include <QString>

namespace shell {

// Acts on a link handed to the app from outside (the desktop, another instance, a script).
class LinkHandling {
public:
    virtual ~LinkHandling() = default;
    // Whether the link was one of ours and was acted upon. `link` is the text exactly as it was given: no
    // parsing on the way folds the case of its scheme or host.
    virtual bool handle(const QString& link) = 0;
};

}  // namespace shell
