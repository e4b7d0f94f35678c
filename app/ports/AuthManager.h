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

// The hosted backend's account of the local player, installed when a backend is configured.
class BackendAccount {
public:
    using Completion = std::function<void(const std::optional<core::Error>&, const std::optional<BackendUser>&)>;

    virtual ~BackendAccount() = default;
    // Signs the player in; the completion runs on the main queue with the error or none, and the current user.
    virtual void signIn(Completion completion) = 0;
    // Any thread.
    virtual std::optional<BackendUser> currentUser() const = 0;
    // Sends the five push-up totals ("authSignIn"); any thread.
    virtual void uploadPushUpCounts() = 0;
    // Sends the totals and this week's workouts the backend does not hold yet; any thread.
    virtual void syncWorkouts() = 0;
};

// Signs in to the hosted backend with the Game Center player. Without a backend account (none configured)
// there is never a current user, and a sign-in reports why it could not happen.
class AuthManager {
public:
    using Completion = BackendAccount::Completion;

    // Installs the account in use (nullptr: none); returns the previous one. Any thread.
    static std::shared_ptr<BackendAccount> install(std::shared_ptr<BackendAccount> account);
    static std::shared_ptr<BackendAccount> account();

    // A failed Game Center result is handed on at once; a player that is not authenticated has no credential,
    // which is logged as "authError" and reported with the current user.
    static void signInWithGameCenter(const GameCenterAuthResult& result, const Completion& completion);
    static std::optional<BackendUser> currentUser();
    // The leaderboard sync: the totals and this week's unsaved workouts; nothing without a current user. Any
    // thread.
    static void syncWorkouts();
};
