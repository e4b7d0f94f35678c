#pragma once

#include <QString>
#include <functional>

namespace shell {

// What the person decided about one thing the app may use, as the app's permissions page shows it.
enum class PermissionDecision { notAsked, allowed, denied, unavailable };

// One entry of the app's permissions page. The subsystem (or layer) that keeps the decision registers it with
// `Registry::addPermission`; the page reads `decision` each time it shows and calls `reset` (the next request
// asks again), `allow` or `deny`. Main thread.
struct Permission {
    QString identifier;  // stable: "camera", "notifications", "health.<type>", "music", "assistant"
    QString title;       // what the page shows
    std::function<PermissionDecision()> decision;
    std::function<void()> reset;
    std::function<void()> allow;
    std::function<void()> deny;
};

}  // namespace shell
