#include "social/screens/SocialSubsystem.h"

#include "session/WorkoutContext.h"
#include "shell/Registry.h"
#include "social/BackendFriends.h"
#include "social/BackendLeaderboard.h"
#include "social/HostedBackendServices.h"
#include "social/screens/DynamicLinkHandler.h"
#include "social/screens/FriendRequestViewController.h"
#include "social/screens/LeaderboardScriptCommands.h"
#include "social/screens/LeaderboardViewController.h"

namespace social {
namespace {

// The configured backend, connected once per process; none when nothing is configured.
const std::optional<HostedBackendServices>& configuredBackend() {
    static const std::optional<HostedBackendServices> hosted = HostedBackendServices::connectConfigured();
    return hosted;
}

// Hands the outcome of one restore to its caller, then lets the restore go.
class RestoreOutcome final : public BackendWorkoutServerDownloadDelegate {
public:
    explicit RestoreOutcome(std::function<void(std::optional<core::Error>)> done) : done_(std::move(done)) {}
    std::shared_ptr<BackendWorkoutServerDownload> download;
    std::shared_ptr<RestoreOutcome> self;
    void backupDownloadDidFinish() override { finish(std::nullopt); }
    void backupDownloadDidFail(const core::Error& error) override { finish(error); }

private:
    void finish(std::optional<core::Error> error) {
        const auto keep = std::move(self);  // this outcome lives until the end of this call
        download.reset();
        if (done_) done_(std::move(error));
    }
    std::function<void(std::optional<core::Error>)> done_;
};

}  // namespace

void restoreFromBackup(std::function<void(std::optional<core::Error>)> done) {
    const auto& hosted = configuredBackend();
    if (!hosted) {
        if (done) done(core::Error::make("social", 1, "No backend is configured."));
        return;
    }
    auto outcome = std::make_shared<RestoreOutcome>(std::move(done));
    outcome->download = std::make_shared<BackendWorkoutServerDownload>(
        hosted->backend, []() -> WorkoutContext& { return WorkoutContext::shared(); });
    outcome->download->delegate = outcome;
    outcome->self = outcome;
    outcome->download->download();
}

void registerSubsystem(shell::Registry& registry, std::shared_ptr<BackendFriends> backendFriends) {
    // Without a configured backend the link handler reports that no backend is there and the board asks to
    // sign in.
    const auto makeLeaderboard = [] {
        return std::make_unique<LeaderboardViewController>(LeaderboardServices::make(configuredBackend()));
    };
    registry.setTabRoot(shell::Tab::leaderboard, makeLeaderboard);
    registry.registerScreen<LeaderboardViewController>("LeaderboardViewController", makeLeaderboard);
    addLeaderboardScriptCommands();
    if (!backendFriends) {
        const auto& hosted = configuredBackend();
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
