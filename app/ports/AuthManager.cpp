#include "AuthManager.h"

#include <mutex>
#include <utility>

#include "support/AnalyticsEvent.h"

namespace {
core::Error authError(std::string description) {
    core::Error error;
    error.domain = "AuthManager";
    error.code = 1;
    error.localizedDescription = std::move(description);
    return error;
}
std::mutex& accountMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<BackendAccount>& installedAccount() {
    static std::shared_ptr<BackendAccount> account;
    return account;
}
}  // namespace

std::shared_ptr<BackendAccount> AuthManager::install(std::shared_ptr<BackendAccount> account) {
    std::lock_guard lock(accountMutex());
    return std::exchange(installedAccount(), std::move(account));
}

std::shared_ptr<BackendAccount> AuthManager::account() {
    std::lock_guard lock(accountMutex());
    return installedAccount();
}

void AuthManager::signInWithGameCenter(const GameCenterAuthResult& result, const Completion& completion) {
    if (!result.isSuccess()) {
        const core::Error error = result.error ? *result.error : authError("Game Center authentication failed");
        if (completion) completion(error, std::nullopt);
        return;
    }
    if (const auto backend = account()) {
        // The credential is the local player's own: every successful report signs in (again).
        backend->signIn(
            [backend, completion](const std::optional<core::Error>& error, const std::optional<BackendUser>& user) {
                if (!error) {
                    backend->uploadPushUpCounts();
                } else {
                    AnalyticsEvent::log(AnalyticsEvent::authError,
                                        {{"Backend.auth.signin", error->domain + " " + std::to_string(error->code)},
                                         {"localizedDescription", error->localizedDescription}});
                }
                if (completion) completion(error, user);
            });
        return;
    }
    // No Game Center credential without an authenticated player, and no backend client to sign in to.
    const core::Error error =
        authError(result.authenticated ? "No backend client is configured" : "The local player is not authenticated");
    AnalyticsEvent::log(AnalyticsEvent::authError, {{"signInWithGameCenter", error.localizedDescription}});
    if (completion) completion(error, currentUser());
}

std::optional<BackendUser> AuthManager::currentUser() {
    const auto backend = account();
    return backend ? backend->currentUser() : std::nullopt;
}

void AuthManager::syncWorkouts() {
    if (const auto backend = account(); backend && backend->currentUser()) backend->syncWorkouts();
}
