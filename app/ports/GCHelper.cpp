/*
 * Turns Game Center sign-in reports into GameCenterAuthResult values for a completion and keeps
 * the last error for later reads. A process-wide helper is made on first use and can be replaced
 * through install.
 */
#include "GCHelper.h"

#include "AuthManager.h"
#include "ServiceSlot.h"
#include "support/AnalyticsEvent.h"

namespace {
ServiceSlot<GCHelper>& gcHelperSlot() {
    static ServiceSlot<GCHelper> s([] { return std::make_shared<GCHelper>(); });
    return s;
}
}  // namespace

// The default attempt is a single report with no error and the player not authenticated.
void GCHelper::authenticate(AuthCompletion completion) { handleAuthentication(std::nullopt, false, completion); }

void GCHelper::handleAuthentication(const std::optional<core::Error>& error, bool authenticated,
                                    const AuthCompletion& completion) {
    // The error is stored first, so error() reflects this report even when no completion is given.
    error_ = error;
    if (error) {
        AnalyticsEvent::log(AnalyticsEvent::authError, {{"GameCenterError", AuthManager::errorText(*error)},
                                                        {"localizedDescription", error->localizedDescription}});
        if (completion) {
            completion(GameCenterAuthResult::failed(GameCenterAuthResult::Failure::wrappedAuthenticatieHandler, error));
        }
        return;
    }
    if (completion) completion(GameCenterAuthResult::success(authenticated));
}

std::shared_ptr<GCHelper> GCHelper::shared() { return gcHelperSlot().get(); }

std::shared_ptr<GCHelper> GCHelper::install(std::shared_ptr<GCHelper> helper) {
    return gcHelperSlot().install(std::move(helper));
}
