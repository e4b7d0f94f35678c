/*
 * Builds what the Leaderboard tab works with, restores backups and registers the social screens
 * and link handler with the shell registry. All three paths share one backend, connected lazily
 * the first time any of them asks and kept for the rest of the process. Each backend answer given
 * to the screen (sign-in, invitation link, friend removal) is posted to the main queue before the
 * screen's callback runs. A restore keeps itself alive through a pointer to itself until its
 * download reports success or failure.
 */
#include "social/screens/SocialSubsystem.h"

#include <utility>

#include "core/Container.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "model/Preferences.h"
#include "ports/AuthManager.h"
#include "ports/GCHelper.h"
#include "session/WorkoutContext.h"
#include "shell/ExternalLinks.h"
#include "shell/Registry.h"
#include "social/BackendFriends.h"
#include "social/BackendLeaderboard.h"
#include "social/FriendInviteHost.h"
#include "social/HostedBackendServices.h"
#include "social/screens/DynamicLinkHandler.h"
#include "social/screens/FriendRequestViewController.h"
#include "social/screens/LeaderboardImages.h"
#include "social/screens/LeaderboardScriptCommands.h"
#include "social/screens/LeaderboardViewController.h"

namespace social {
namespace {

// The configured backend, connected once per process; none when nothing is configured.
const std::optional<HostedBackendServices>& configuredBackend() {
    // A function-local static is initialised once, even under concurrent first calls, so the
    // connection is attempted only once; when nothing is configured, every later call also gets
    // none.
    static const std::optional<HostedBackendServices> hosted = HostedBackendServices::connectConfigured();
    return hosted;
}

// Hands the outcome of one restore to its caller, then lets the restore go.
class RestoreOutcome final : public BackendWorkoutServerDownloadDelegate {
public:
    explicit RestoreOutcome(std::function<void(std::optional<core::Error>)> done) : done_(std::move(done)) {}
    std::shared_ptr<BackendWorkoutServerDownload> download;
    // Together with `download`, this keeps the outcome alive after `restoreFromBackup` returns;
    // `finish` clears both.
    std::shared_ptr<RestoreOutcome> self;
    void backupDownloadDidFinish() override { finish(std::nullopt); }
    void backupDownloadDidFail(const core::Error& error) override { finish(error); }

private:
    void finish(std::optional<core::Error> error) {
        // Moving `self` into a local rather than resetting it keeps this object alive until
        // `finish` returns, so the lines below still run on a live object.
        const auto keep = std::move(self);  // this outcome lives until the end of this call
        download.reset();
        if (done_) done_(std::move(error));
    }
    std::function<void(std::optional<core::Error>)> done_;
};

}  // namespace

// Without `hosted`, only the local parts are filled: `hasServer` stays false and the fetcher,
// functions and player id stay empty, so the board cannot load, sign in, share or remove.
LeaderboardServices makeLeaderboardServices(const std::optional<HostedBackendServices>& hosted) {
    LeaderboardServices services;
    services.hiddenUserIds = LeaderboardDataStore::storedHiddenUserIds();
    services.photoFiles = LeaderboardImages::accountPhotoFiles();
    services.preferences = &Preferences::shared();
    services.notifications = &core::NotificationCenter::defaultCenter();
    services.dataFolder = core::Container::dataFolder();
    services.openLink = [](ui::ViewController& from, const QString& title, const QString& link) {
        shell::openOrExplain(from, title, link);
    };
    if (!hosted) return services;
    services.hasServer = true;
    services.fetcher = std::make_shared<BackendLeaderboardFetcher>(hosted->leaderboard);
    // The closure holds a weak pointer so it does not keep the backend alive; once the backend is
    // gone, `isSignedIn` answers false.
    std::weak_ptr<cloud::HostedBackend> backend = hosted->backend;
    services.localPlayerId = hosted->backend->player().playerId;
    services.isSignedIn = [backend] {
        const auto held = backend.lock();
        return held && held->currentUser().has_value();
    };
    services.identityError = [] { return GCHelper::shared()->error(); };
    // The launch's own sign-in: the player, the backend sign-in with the five totals, then the sync.
    services.signIn = [](LeaderboardServices::SignInDone done) {
        // Shared by every answer of this one sign-in, so a second report of the player's state
        // does not call `done` again.
        auto answered = std::make_shared<bool>(false);
        GCHelper::shared()->authenticate([done, answered](const GameCenterAuthResult& result) {
            AuthManager::signInWithGameCenter(
                result, [done, answered](const std::optional<core::Error>& error, const std::optional<BackendUser>&) {
                    // The sync runs whenever a user is current after the attempt, even if this
                    // sign-in reported an error.
                    if (AuthManager::currentUser()) AuthManager::syncWorkouts();
                    dispatch::Queue::main()->async([done, answered, error] {
                        // The player's state may be reported again later: the screen hears the first answer.
                        if (std::exchange(*answered, true)) return;
                        if (done) done(error);
                    });
                });
        });
    };
    // Capturing the friends service by value keeps it alive as long as the services hold this
    // function.
    services.createInviteLink = [friends = hosted->friends](std::function<void(std::optional<std::string>)> done) {
        friends->createInviteLink(FriendInviteHost::current(), [done](std::optional<std::string> url) {
            dispatch::Queue::main()->async([done, url = std::move(url)] { done(url); });
        });
    };
    services.removeFriend = [friends = hosted->friends](const std::string& uid,
                                                        std::function<void(const core::Result<void>&)> done) {
        friends->removeFriend(uid, [done](const core::Result<void>& result) {
            dispatch::Queue::main()->async([done, result] { done(result); });
        });
    };
    return services;
}

// With no backend, `done` runs at once with the error, before this function returns.
void restoreFromBackup(std::function<void(std::optional<core::Error>)> done) {
    const auto& hosted = configuredBackend();
    if (!hosted) {
        if (done) done(core::Error::make("social", 1, "No backend is configured."));
        return;
    }
    auto outcome = std::make_shared<RestoreOutcome>(std::move(done));
    outcome->download = std::make_shared<BackendWorkoutServerDownload>(
        hosted->backend, []() -> WorkoutContext& { return WorkoutContext::shared(); });
    // The delegate and the self-reference are set before `download()` starts, so an answer, even
    // an immediate one, finds the outcome fully wired.
    outcome->download->delegate = outcome;
    outcome->self = outcome;
    outcome->download->download();
}

void registerSubsystem(shell::Registry& registry, std::shared_ptr<BackendFriends> backendFriends) {
    // Without a configured backend the link handler reports that no backend is there and the board asks to
    // sign in.
    const auto makeLeaderboard = [] {
        // Each call builds a new controller with new services, so hidden ids and photo files are
        // read at the moment the screen is made.
        return std::make_unique<LeaderboardViewController>(makeLeaderboardServices(configuredBackend()));
    };
    registry.setTabRoot(shell::Tab::leaderboard, makeLeaderboard);
    registry.registerScreen<LeaderboardViewController>("LeaderboardViewController", makeLeaderboard);
    addLeaderboardScriptCommands();
    // The friend service comes from the caller if given, else from the configured backend, else
    // from the unconfigured service.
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
