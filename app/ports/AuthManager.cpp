#include "AuthManager.h"

#include "support/AnalyticsEvent.h"

namespace {
core::Error authError(std::string description) {
    core::Error error;
    error.domain = "AuthManager";
    error.code = 1;
    error.localizedDescription = std::move(description);
    return error;
}
}  // namespace

void AuthManager::signInWithGameCenter(const GameCenterAuthResult& result, const Completion& completion) {
    if (!result.isSuccess()) {
        const core::Error error = result.error ? *result.error : authError("Game Center authentication failed");
        if (completion) completion(error, std::nullopt);
        return;
    }
    // No Game Center credential without an authenticated player, and no backend client to sign in to.
    const core::Error error =
        authError(result.authenticated ? "No backend client is configured" : "The local player is not authenticated");
    AnalyticsEvent::log(AnalyticsEvent::authError, {{"signInWithGameCenter", error.localizedDescription}});
    if (completion) completion(error, currentUser());
}

std::optional<BackendUser> AuthManager::currentUser() { return std::nullopt; }
