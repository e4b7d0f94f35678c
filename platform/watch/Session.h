#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Error.h"
#include "core/Result.h"
#include "watch/Value.h"

namespace watch {

// Where the link to a companion stands. Only `activated` carries messages.
enum class ActivationState { notActivated, inactive, activated };

class Session;

// Hears from a session, always on the session's own serial queue.
class SessionDelegate {
public:
    virtual ~SessionDelegate() = default;
    // Activation ended in `state` (the only state reported today is `activated`).
    virtual void activationDidComplete(Session& session, ActivationState state,
                                       const std::optional<core::Error>& error) = 0;
    // The companion went away: first inactive, then deactivated (the session then waits for `activate`).
    virtual void sessionDidBecomeInactive(Session&) {}
    virtual void sessionDidDeactivate(Session&) {}
    virtual void didReceiveMessage(Session& session, const Dictionary& message) = 0;
};

// The phone's side of the link to a companion watch.
class Session {
public:
    virtual ~Session() = default;

    virtual ActivationState activationState() const = 0;
    // The delegate is held weakly; set it before `activate`.
    virtual void setDelegate(std::weak_ptr<SessionDelegate> delegate) = 0;
    // Asks for activation; it completes (on the delegate) once a companion is there. Asking again is harmless.
    virtual void activate() = 0;
    // Sends a message to the companion. When it cannot be delivered (not activated, the companion gone or not
    // reading) the error handler runs on the session's queue; a delivered message calls nothing.
    virtual void sendMessage(Dictionary message, std::function<void(const core::Error&)> errorHandler) = 0;
    // Replaces the context the companion sees (sent now and to a companion that activates later); fails when
    // the session is not activated.
    virtual core::Result<void> updateApplicationContext(Dictionary context) = 0;
};

// The error domain of sessions and its codes.
inline constexpr const char* kErrorDomain = "watch.session";
enum class ErrorCode { notActivated = 1, notReachable = 2, deliveryFailed = 3 };

// The socket a session listens on, one per data folder: $PLIMSET_WATCH_SOCKET, else
// "plimset/watch-<hash of the data folder>.sock" in the user's runtime folder ($XDG_RUNTIME_DIR), else
// "run/watch.sock" in the data folder, else "watch-<hash>.sock" in /tmp/plimset-<uid>.
std::string socketPath();
// The socket's file name for a data folder: "watch-" and 16 hex digits of a hash of its path, ".sock".
std::string socketName(const std::filesystem::path& dataFolder);

}  // namespace watch
