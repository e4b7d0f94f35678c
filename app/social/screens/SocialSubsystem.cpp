#include "social/screens/SocialSubsystem.h"

#include "shell/Registry.h"
#include "social/BackendFriends.h"
#include "social/HostedBackendServices.h"
#include "social/screens/DynamicLinkHandler.h"
#include "social/screens/FriendRequestViewController.h"
#include "social/screens/LeaderboardScriptCommands.h"
#include "social/screens/LeaderboardViewController.h"

namespace social {

void registerSubsystem(shell::Registry& registry, std::shared_ptr<BackendFriends> backendFriends) {
    // The configured backend, connected once per process; without one the link handler reports that no
    // backend is there and the board asks to sign in.
    static const std::optional<HostedBackendServices> hosted = HostedBackendServices::connectConfigured();
    const auto makeLeaderboard = [] {
        return std::make_unique<LeaderboardViewController>(LeaderboardServices::make(hosted));
    };
    registry.setTabRoot(shell::Tab::leaderboard, makeLeaderboard);
    registry.registerScreen<LeaderboardViewController>("LeaderboardViewController", makeLeaderboard);
    addLeaderboardScriptCommands();
    if (!backendFriends) {
        if (hosted) {
            backendFriends = hosted->friends;
        } else {
            backendFriends = std::make_shared<UnconfiguredBackendFriends>();
        }
    }
    registry.setLinkHandling(std::make_shared<DynamicLinkHandler>(std::move(backendFriends)));
    // Recognised in front (a script's expect-screen); it is made only for an invite.
    registry.registerScreen<FriendRequestViewController>("FriendRequestViewController", {});
}

}  // namespace social
