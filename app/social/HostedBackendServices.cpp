/*
 * Builds the friends, account and leaderboard services on one hosted backend and connects them to
 * it. make creates the backend from the player kept in the data folder's "account" folder, then
 * the leaderboard, friends and account services over it, and the closures it hands them hold the
 * backend weakly. Each friend call sends one named backend function and turns its reply into the
 * completion's form, logging most failures with BackendHelper. connectConfigured is the entry
 * point: it needs a configured, acceptable address, and it installs the account into AuthManager.
 */
#include "social/HostedBackendServices.h"

#include <utility>

#include "cloud/DisplayName.h"
#include "core/Container.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "session/WorkoutContext.h"
#include "social/DynamicLink.h"
#include "social/SocialNotifications.h"
#include "support/BackendHelper.h"

namespace social {

namespace {
// True only for an object that holds every key as a string, which lets callers read those keys
// with get_ref without a type error.
bool holdsTexts(const nlohmann::json& value, std::initializer_list<const char*> keys) {
    if (!value.is_object()) return false;
    for (const char* key : keys) {
        const auto found = value.find(key);
        if (found == value.end() || !found->is_string()) return false;
    }
    return true;
}
}  // namespace

HostedBackendFriends::HostedBackendFriends(std::shared_ptr<cloud::Functions> functions,
                                           std::function<std::optional<std::string>()> currentDisplayName,
                                           std::string inviteAddress)
    : functions_(std::move(functions)),
      currentDisplayName_(std::move(currentDisplayName)),
      inviteAddress_(std::move(inviteAddress)) {}

// The host and the address are captured into the closure by value, so the reply is read against
// the values given when the call started.
void HostedBackendFriends::createInviteLink(const std::string& friendInviteHost, InviteLinkCompletion completion) {
    functions_->call("friendsCreateInviteToken", nullptr,
                     [friendInviteHost, address = inviteAddress_, names = currentDisplayName_,
                      completion = std::move(completion)](const cloud::CallResult& reply) {
                         if (!completion) return;
                         if (!reply) {
                             BackendHelper::logError(reply.error());
                             completion(std::nullopt);
                             return;
                         }
                         // The name is asked for only when the reply arrives. A signed-out user or
                         // a blank alias gives no link.
                         const auto name = names ? names() : std::nullopt;
                         if (!holdsTexts(*reply, {"inviterUID", "inviteToken"}) || !name || name->empty()) {
                             completion(std::nullopt);
                             return;
                         }
                         const auto& inviter = (*reply)["inviterUID"].get_ref<const std::string&>();
                         const auto& token = (*reply)["inviteToken"].get_ref<const std::string&>();
                         // A non-empty backend address makes the link the backend's own invite
                         // page; an empty one makes it a link on the friend-invite host.
                         completion(address.empty() ? inviteURL(inviter, token, friendInviteHost)
                                                    : serverInviteURL(inviter, token, address));
                     });
}

void HostedBackendFriends::getInviterInfo(const std::string& inviterUID, const std::string& inviteToken,
                                          InviterInfoCompletion completion) {
    functions_->call("friendsGetInviterInfo", {{"inviterUID", inviterUID}, {"inviteToken", inviteToken}},
                     [completion = std::move(completion)](const cloud::CallResult& reply) {
                         if (!completion) return;
                         if (!reply) {
                             BackendHelper::logError(reply.error());
                             completion(reply.error());
                             return;
                         }
                         // A reply that lacks any of the three strings gets this service's own
                         // error, code -1, which callers can tell apart from a failed call.
                         if (!holdsTexts(*reply, {"displayName", "inviterUID", "inviteToken"})) {
                             completion(core::Error::make(errorDomain, -1, "Invalid response"));
                             return;
                         }
                         completion(FriendInviteRequest{
                             (*reply)["inviterUID"].get<std::string>(), (*reply)["inviteToken"].get<std::string>(),
                             cloud::cleanDisplayName((*reply)["displayName"].get_ref<const std::string&>())});
                     });
}

void HostedBackendFriends::acceptInvite(const std::string& inviterUID, const std::string& inviteToken,
                                        AcceptCompletion completion) {
    functions_->call("friendsAcceptInvite", {{"inviterUID", inviterUID}, {"inviteToken", inviteToken}},
                     [completion = std::move(completion)](const cloud::CallResult& reply) {
                         // Only success or failure reaches the caller; the error itself is only
                         // logged.
                         if (!reply) BackendHelper::logError(reply.error());
                         if (completion) completion(reply.ok());
                     });
}

void HostedBackendFriends::removeFriend(const std::string& friendUID, RemoveCompletion completion) {
    functions_->call("friendsRemove", {{"friendUID", friendUID}},
                     [completion = std::move(completion)](const cloud::CallResult& reply) {
                         if (!completion) return;
                         if (!reply) {
                             // The call's error goes to the caller as it is, without being logged.
                             completion(reply.error());
                         } else {
                             completion(core::Result<void>::success());
                         }
                     });
}

HostedBackendAccount::HostedBackendAccount(std::shared_ptr<cloud::HostedBackend> backend,
                                           std::shared_ptr<BackendLeaderboard> leaderboard)
    : backend_(std::move(backend)), leaderboard_(std::move(leaderboard)) {}

void HostedBackendAccount::requestCredential(CredentialCompletion completion) {
    const auto backend = backend_;
    // Runs on the main queue, where the completion is then called.
    dispatch::Queue::main()->async([backend, completion = std::move(completion)] {
        if (!completion) return;
        // The place that keeps the player must answer (a locked or refusing keyring does not).
        if (const auto kept = backend->credentials().read("player"); !kept) {
            completion(std::nullopt, kept.error());
            return;
        }
        // A readable store that holds no player id gives neither a credential nor an error, unlike
        // a store that could not be read.
        if (backend->player().playerId.empty()) {
            completion(std::nullopt, std::nullopt);
            return;
        }
        completion(BackendCredential{backend->player().playerId}, std::nullopt);
    });
}

void HostedBackendAccount::signIn(Completion completion) {
    const auto self = shared_from_this();
    backend_->signIn([self, completion = std::move(completion)](const core::Result<cloud::BackendUser>& user) {
        // Signed in as this user, or not signed in: a change is told to whoever shows the player.
        const std::optional<std::string> state = user ? std::optional<std::string>(user->uid) : std::nullopt;
        // The first answer always posts, since stateKnown_ starts false; later answers post only
        // on a change. Example: two failed sign-ins in a row with no user post once.
        if (!self->stateKnown_ || self->signedInAs_ != state) {
            self->stateKnown_ = true;
            self->signedInAs_ = state;
            core::NotificationCenter::defaultCenter().post(kLocalPlayerAuthenticationDidChange);
        }
        if (!completion) return;
        if (!user) {
            // A failed sign-in still reports the user the backend keeps, if any, along with the
            // error.
            const auto kept = self->backend_->currentUser();
            completion(user.error(), kept ? std::optional<BackendUser>(BackendUser{kept->uid}) : std::nullopt);
            return;
        }
        completion(std::nullopt, BackendUser{user->uid});
    });
}

std::optional<BackendUser> HostedBackendAccount::currentUser() const {
    const auto user = backend_->currentUser();
    if (!user) return std::nullopt;
    return BackendUser{user->uid};
}

void HostedBackendAccount::uploadPushUpCounts() { leaderboard_->uploadPushUpCounts(); }

void HostedBackendAccount::syncWorkouts() { leaderboard_->syncWorkouts(); }

HostedBackendServices HostedBackendServices::make(const std::string& address, const std::filesystem::path& dataFolder,
                                                  WorkoutStore workouts) {
    const std::filesystem::path folder = dataFolder / "account";
    HostedBackendServices services;
    const auto credentials = cloud::CredentialStore::forDesktop(folder);
    // The player is loaded from the credential store before the backend exists, and the same
    // loaded player is handed to both the backend and the leaderboard.
    cloud::LocalPlayer player = cloud::LocalPlayer::load(*credentials);
    services.backend = std::make_shared<cloud::HostedBackend>(address, player, folder, credentials);
    std::weak_ptr<cloud::HostedBackend> weak = services.backend;
    // The signed-in check holds the backend weakly, so it answers false once the backend is gone
    // rather than keeping the backend alive.
    services.leaderboard = std::make_shared<BackendLeaderboard>(services.backend, workouts, player, [weak] {
        const auto backend = weak.lock();
        return backend && backend->currentUser().has_value();
    });
    // The alias is captured when the services are made and is given only while a user is signed
    // in. Passing the backend address as the invite address makes this service's invite links name
    // the backend's pages whenever that address is non-empty.
    services.friends = std::make_shared<HostedBackendFriends>(
        services.backend,
        [weak, alias = player.alias]() -> std::optional<std::string> {
            const auto backend = weak.lock();
            if (!backend || !backend->currentUser()) return std::nullopt;
            return alias;
        },
        address);
    services.account = std::make_shared<HostedBackendAccount>(services.backend, services.leaderboard);
    // A sync that found the backend unreachable runs again as soon as the backend answers anything.
    services.backend->setAnswerObserver([leaderboard = std::weak_ptr<BackendLeaderboard>(services.leaderboard)] {
        if (const auto alive = leaderboard.lock()) alive->backendAnswered();
    });
    return services;
}

std::optional<std::string> configuredBackendAddress() {
    auto address = BackendHelper::backendAddress();
    // Gives none both when no address is set and when the address is not acceptable to the cloud
    // module.
    if (!address || !cloud::acceptableBackendAddress(*address)) return std::nullopt;
    return address;
}

std::optional<HostedBackendServices> HostedBackendServices::connectConfigured() {
    const std::filesystem::path dataFolder = core::Container::dataFolder();
    const auto address = configuredBackendAddress();
    if (!address) return std::nullopt;
    // The store is reached through this closure only when a service asks for it, not while the
    // services are being made.
    auto services = make(*address, dataFolder, []() -> WorkoutContext& { return WorkoutContext::shared(); });
    // The account is installed only when the services could be made; with no configured address,
    // nothing is installed.
    AuthManager::install(services.account);
    return services;
}

}  // namespace social
