/*
 * Keeps one process-wide backend account behind a mutex and runs the sign-in chain on it: the Game
 * Center result, then the account's credential request, then its sign-in, then the upload of the
 * totals. A failed step is logged as an analytics auth error and ends the chain through the
 * caller's completion. currentUser and syncWorkouts read the installed account and give nothing
 * without one.
 */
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
// Guards the installed account, so install and account can run from any thread.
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
    // The swap happens under the lock and hands back the former account, so a caller can restore
    // it.
    return std::exchange(installedAccount(), std::move(account));
}

std::shared_ptr<BackendAccount> AuthManager::account() {
    std::lock_guard lock(accountMutex());
    // Returns a copy of the pointer, so the account stays alive for the caller even if another one
    // is installed meanwhile.
    return installedAccount();
}

// For example, an error made by authError gives "AuthManager 1".
std::string AuthManager::errorText(const core::Error& error) { return error.domain + " " + std::to_string(error.code); }

void AuthManager::signInWithGameCenter(const GameCenterAuthResult& result, const Completion& completion) {
    if (!result.isSuccess()) {
        // A failed result that carries no error of its own gets a generic one, and no user is
        // passed on.
        const core::Error error =
            result.error ? *result.error : authError("This data folder's player could not be authenticated");
        if (completion) completion(error, std::nullopt);
        return;
    }
    const auto backend = account();
    if (!backend) {
        // No backend client to ask for a credential: the request fails as a missing client.
        const core::Error error = authError("No backend client is configured");
        AnalyticsEvent::log(AnalyticsEvent::authError, {{"Backend.getCrediential", errorText(error)},
                                                        {"localizedDescription", error.localizedDescription}});
        if (completion) completion(error, std::nullopt);
        return;
    }
    // Each callback captures the account pointer, which keeps this account alive until its chain
    // finishes even if another one is installed.
    backend->requestCredential([backend, completion](const std::optional<BackendCredential>& credential,
                                                     const std::optional<core::Error>& credentialError) {
        if (!credential || credentialError) {
            AnalyticsEvent::log(
                AnalyticsEvent::authError,
                {{"Backend.getCrediential",
                  credentialError ? errorText(*credentialError) : std::string("Backend.getCrediential missing")},
                 {"localizedDescription", credentialError ? credentialError->localizedDescription : "unknown"}});
            if (completion) completion(credentialError, backend->currentUser());
            return;
        }
        backend->signIn([backend, completion](const std::optional<core::Error>& error,
                                              const std::optional<BackendUser>& user) {
            if (!error) {
                // The totals are sent only after a sign-in that reports no error.
                backend->uploadPushUpCounts();
            } else {
                AnalyticsEvent::log(AnalyticsEvent::authError, {{"Backend.auth.signin", errorText(*error)},
                                                                {"localizedDescription", error->localizedDescription}});
            }
            if (completion) completion(error, user);
        });
    });
}

std::optional<BackendUser> AuthManager::currentUser() {
    const auto backend = account();
    return backend ? backend->currentUser() : std::nullopt;
}

void AuthManager::syncWorkouts() {
    if (const auto backend = account(); backend && backend->currentUser()) backend->syncWorkouts();
}
