#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "healthstore/HealthStore.h"
#include "ports/HealthKitSetupAssistant.h"

// The status of writing workouts and active energy to the health records.
enum class HealthAuthorizationStatus : int { notAvailable = 0, authorized = 1, denied = 2, notDetermined = 3 };

namespace health {

// Opens links for `openHealthApp`; the screens give one over the application object.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool canOpen(const std::string& url) const = 0;
    virtual void open(const std::string& url) = 0;
};

// The one place that knows which health types the app uses, how far the user has allowed writing them, how to
// ask, which alert explains each state and how to send the user to the health records. Nothing is cached:
// every call asks the store afresh.
class HealthKitSetupAssistant final : public ::HealthKitSetupAssistant {
public:
    // The link of the health records app, and the app's own page in the settings, tried when it cannot open.
    static constexpr const char* kHealthAppUrl = "x-apple-health://";
    static constexpr const char* kSettingsUrl = "app-settings:";

    // `store` null: no health records on this system.
    HealthKitSetupAssistant(std::shared_ptr<healthstore::Store> store, std::string healthKitPromptKey);

    const std::string healthKitPromptKey;

    static healthstore::TypeSet shareTypes();
    static healthstore::TypeSet readTypes();
    // The name a person reads for a type, as the permission page and the permission list show it.
    static std::string typeTitle(healthstore::ObjectType type);

    // The status from whether health data is available and the share types' answers.
    static HealthAuthorizationStatus status(bool available, const std::vector<healthstore::AuthorizationStatus>& share);
    HealthAuthorizationStatus status() const;
    int authorizationStatus() const override { return static_cast<int>(status()); }
    void requestAuthorization(AuthorizationCompletion completion) override;

    static void openHealthApp(UrlOpener& opener);

    // What a tap on a health status control does in each state.
    enum class TapAction { presentNotAvailableAlert, presentEnabledAlert, presentDeniedAlert, requestAuthorization };
    static TapAction tapAction(HealthAuthorizationStatus status);

    // An alert as data; the screens present it.
    struct AlertAction {
        std::string title;
        bool cancelStyle = false;
        bool opensHealth = false;
    };
    struct Alert {
        std::string title;
        std::string message;
        std::vector<AlertAction> actions;
    };
    static Alert notAvailableAlert();
    static Alert deniedAlert();
    static Alert enabledAlert();

private:
    std::shared_ptr<healthstore::Store> store_;
};

}  // namespace health
