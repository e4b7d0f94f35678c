#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/Error.h"

// Health records: whether the app may write workouts and active energy. The health subsystem installs the
// real assistant; until then the built-in one answers `unavailable`.
class HealthKitSetupAssistant {
public:
    // The answers of `authorizationStatus`; the workout store acts on health records only on `sharingAuthorized`.
    enum Status : int { unavailable = 0, sharingAuthorized = 1, denied = 2, notDetermined = 3 };

    virtual ~HealthKitSetupAssistant() = default;
    virtual int authorizationStatus() const = 0;
    // Asks the user to let the app write workouts and active energy and read the body measurements. The
    // completion runs once, on a queue of the health records (not the main queue), with the answer. Without
    // health records (the built-in assistant) it answers false with an error.
    using AuthorizationCompletion = std::function<void(bool success, std::optional<core::Error> error)>;
    virtual void requestAuthorization(AuthorizationCompletion completion);

    static std::shared_ptr<HealthKitSetupAssistant> shared();
    // Installs the assistant in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<HealthKitSetupAssistant> install(std::shared_ptr<HealthKitSetupAssistant> assistant);
    // The shared assistant answers `sharingAuthorized`.
    static bool isSharingAuthorized() { return shared()->authorizationStatus() == sharingAuthorized; }
};
