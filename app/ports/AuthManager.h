#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "GCHelper.h"
#include "core/Error.h"

// The signed-in user of the hosted backend.
struct BackendUser {
    std::string uid;
};

// What proves the local player to the backend: the player's identifier (its secret stays with the account).
struct BackendCredential {
    std::string playerId;
};

// The hosted backend's account of the local player, installed when a backend is configured.
class BackendAccount {
public:
    using Completion = std::function<void(const std::optional<core::Error>&, const std::optional<BackendUser>&)>;
    using CredentialCompletion =
        std::function<void(const std::optional<BackendCredential>&, const std::optional<core::Error>&)>;

    virtual ~BackendAccount() = default;
    // The local player's credential, or the error of the place that keeps it (either may be missing); on the
    // main queue.
    virtual void requestCredential(CredentialCompletion completion) = 0;
    // Signs the player in with its credential; the completion runs on the main queue with the error or none,
    // and the current user.
    virtual void signIn(Completion completion) = 0;
    // Any thread.
    virtual std::optional<BackendUser> currentUser() const = 0;
    // Sends the five push-up totals ("authSignIn"); any thread.
    virtual void uploadPushUpCounts() = 0;
    // Sends the totals and this week's workouts the backend does not hold yet; any thread.
    virtual void syncWorkouts() = 0;
};

// Signs in to the hosted backend with the Game Center player. Without a backend account (none configured)
// there is never a current user, and a sign-in reports why it could not happen. Every report of the identity
// layer runs the whole sign-in again: the launch's, the leaderboard's sign-in button and its retry cell.
class AuthManager {
public:
    using Completion = BackendAccount::Completion;

    // Installs the account in use (nullptr: none); returns the previous one. Any thread.
    static std::shared_ptr<BackendAccount> install(std::shared_ptr<BackendAccount> account);
    static std::shared_ptr<BackendAccount> account();

    // A failed Game Center result is handed on at once. A success (authenticated or not) asks the account for
    // the credential and signs in with it, then sends the five totals; a missing credential or a failed step is
    // logged as "authError" ("Backend.getCrediential", "Backend.auth.signin") and handed on with the current
    // user. The completion runs on the main queue.
    static void signInWithGameCenter(const GameCenterAuthResult& result, const Completion& completion);
    // The text of an error in the analytics: its domain and code.
    static std::string errorText(const core::Error& error);
    static std::optional<BackendUser> currentUser();
    // The leaderboard sync: the totals and this week's unsaved workouts; nothing without a current user. Any
    // thread.
    static void syncWorkouts();
};
