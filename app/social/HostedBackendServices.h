#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/HostedBackend.h"
#include "ports/AuthManager.h"
#include "social/BackendFriends.h"
#include "social/BackendLeaderboard.h"

class WorkoutContext;

namespace social {

// The four friend callables over the backend.
class HostedBackendFriends final : public BackendFriends {
public:
    using InviteLinkCompletion = std::function<void(std::optional<std::string> url)>;
    using RemoveCompletion = std::function<void(const core::Result<void>&)>;

    // `currentDisplayName` gives the signed-in user's name, none without a current user; `inviteAddress` is
    // the backend's public address, which serves the invitation pages (empty: none).
    HostedBackendFriends(std::shared_ptr<cloud::Functions> functions,
                         std::function<std::optional<std::string>()> currentDisplayName,
                         std::string inviteAddress = {});

    // "friendsCreateInviteToken", then the invitation's link: "<inviteAddress>/invite/<identifier>/<token>",
    // or on the friend-invite host when there is no invite address.
    void createInviteLink(const std::string& friendInviteHost, InviteLinkCompletion completion);
    void getInviterInfo(const std::string& inviterUID, const std::string& inviteToken,
                        InviterInfoCompletion completion) override;
    void acceptInvite(const std::string& inviterUID, const std::string& inviteToken,
                      AcceptCompletion completion) override;
    void removeFriend(const std::string& friendUID, RemoveCompletion completion);

private:
    std::shared_ptr<cloud::Functions> functions_;
    std::function<std::optional<std::string>()> currentDisplayName_;
    std::string inviteAddress_;
};

// The backend account of the app: sign-in, the current user, the totals and the sync. A sign-in whose outcome
// changes the player's state (signed in as a user, or not) posts `kLocalPlayerAuthenticationDidChange`; the
// first one of a launch always does. Make it with std::make_shared.
class HostedBackendAccount final : public BackendAccount, public std::enable_shared_from_this<HostedBackendAccount> {
public:
    HostedBackendAccount(std::shared_ptr<cloud::HostedBackend> backend,
                         std::shared_ptr<BackendLeaderboard> leaderboard);

    void requestCredential(CredentialCompletion completion) override;
    void signIn(Completion completion) override;
    std::optional<BackendUser> currentUser() const override;
    void uploadPushUpCounts() override;
    void syncWorkouts() override;

private:
    std::shared_ptr<cloud::HostedBackend> backend_;
    std::shared_ptr<BackendLeaderboard> leaderboard_;
    // The outcome of the last sign-in (main queue): the user signed in as, or none.
    bool stateKnown_ = false;
    std::optional<std::string> signedInAs_;
};

// The server `BackendHelper` was configured with, when it is one the client takes (`cloud::acceptableBackendAddress`);
// none otherwise, and the app runs without a backend.
std::optional<std::string> configuredBackendAddress();

// Everything the app needs of one configured backend.
struct HostedBackendServices {
    std::shared_ptr<cloud::HostedBackend> backend;
    std::shared_ptr<BackendLeaderboard> leaderboard;
    std::shared_ptr<HostedBackendFriends> friends;
    std::shared_ptr<HostedBackendAccount> account;

    // Over the backend at `address`, the player of `dataFolder` (kept in its `backend/` folder) and `workouts`.
    static HostedBackendServices make(const std::string& address, const std::filesystem::path& dataFolder,
                                      WorkoutStore workouts);
    // The configured backend (`configuredBackendAddress`) over the shared workout store, installed as the app's
    // backend account; none when nothing is configured.
    static std::optional<HostedBackendServices> connectConfigured();
};

}  // namespace social
