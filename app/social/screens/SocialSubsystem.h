#pragma once

#include <memory>

namespace shell {
class Registry;
}

namespace social {

class BackendFriends;

// Registers the app's link handler (`DynamicLinkHandler` over `backendFriends`, or over the unconfigured
// friend service when none is given) as the registry's link handling, and the friend-request sheet by
// identifier.
void registerSubsystem(shell::Registry& registry, std::shared_ptr<BackendFriends> backendFriends = nullptr);

}  // namespace social
