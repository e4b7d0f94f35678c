#pragma once

#include <memory>


// Health records: whether the app may write workouts and active energy. The health subsystem installs the
// real assistant; until then the built-in one answers `unavailable`.
class HealthKitSetupAssistant {
public:
    // The answers of `authorizationStatus`; the workout store acts on health records only on `sharingAuthorized`.
    enum Status : int { unavailable = 0, sharingAuthorized = 1, denied = 2, notDetermined = 3 };

    virtual ~HealthKitSetupAssistant() = default;
    virtual int authorizationStatus() const = 0;

    static std::shared_ptr<HealthKitSetupAssistant> shared();
    // Installs the assistant in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<HealthKitSetupAssistant> install(std::shared_ptr<HealthKitSetupAssistant> assistant);
    // The shared assistant answers `sharingAuthorized`.
    static bool isSharingAuthorized() { return shared()->authorizationStatus() == sharingAuthorized; }
};

