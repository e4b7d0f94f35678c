#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/Error.h"

namespace shell {
class Registry;
}

namespace social {

class BackendFriends;
struct HostedBackendServices;
struct LeaderboardServices;

// What the Leaderboard tab works with over `hosted` (none: no server configured): the process's settings,
// notifications and data folder, the launch's sign-in, and the backend's boards and friend calls.
LeaderboardServices makeLeaderboardServices(const std::optional<HostedBackendServices>& hosted);

// Registers the app's link handler (`DynamicLinkHandler` over `backendFriends`, or over the unconfigured
// friend service when none is given) as the registry's link handling, and the friend-request sheet by
// identifier.
void registerSubsystem(shell::Registry& registry, std::shared_ptr<BackendFriends> backendFriends = nullptr);

// Restores the configured backend's backup into the shared workout store; `done` runs on the main queue with
// the error, if any (an error at once when no backend is configured).
void restoreFromBackup(std::function<void(std::optional<core::Error>)> done);

}  // namespace social
