#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnsweringPrompt.h"
#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "health/HealthKitSetupAssistant.h"

namespace {

using health::HealthKitSetupAssistant;
using healthstore::AuthorizationStatus;
using healthstore::ObjectType;

// Short names for the per-type answers the store reports.
constexpr auto kAuthorized = AuthorizationStatus::sharingAuthorized;
constexpr auto kDenied = AuthorizationStatus::sharingDenied;
constexpr auto kUnasked = AuthorizationStatus::notDetermined;

TEST(HealthKitSetupAssistantTest, StatusFromAvailabilityAndTheShareTypesAnswers) {
    struct Case {
        const char* what;
        bool available;
        std::vector<AuthorizationStatus> share;  // active energy, workouts
        HealthAuthorizationStatus expected;
    };
    // One allowed share type makes the status authorized even if the other was denied. Otherwise
    // any denial gives denied, and two unasked types give notDetermined. Without health data the
    // answers are not considered.
    const std::vector<Case> cases{
        {"workouts allowed, energy denied", true, {kDenied, kAuthorized}, HealthAuthorizationStatus::authorized},
        {"energy allowed, workouts never asked", true, {kAuthorized, kUnasked}, HealthAuthorizationStatus::authorized},
        {"one denied, the other never asked", true, {kUnasked, kDenied}, HealthAuthorizationStatus::denied},
        {"both denied", true, {kDenied, kDenied}, HealthAuthorizationStatus::denied},
        {"never asked", true, {kUnasked, kUnasked}, HealthAuthorizationStatus::notDetermined},
        {"no health data, whatever was asked",
         false,
         {kAuthorized, kAuthorized},
         HealthAuthorizationStatus::notAvailable},
    };
    for (const Case& c : cases) EXPECT_EQ(HealthKitSetupAssistant::status(c.available, c.share), c.expected) << c.what;
}

TEST(HealthKitSetupAssistantTest, ReadAnswersPlayNoPartAndNoStoreIsNotAvailable) {
    plimset::test::TemporaryFolder folder("assistant");
    auto store = *healthstore::Store::open(folder.path() / "health.sqlite", "Plimset Pro");
    auto prompt = std::make_shared<plimset::test::AnsweringPrompt>(
        healthstore::PermissionAnswer{{}, HealthKitSetupAssistant::readTypes()});
    store->setPermissionPrompt(prompt);
    HealthKitSetupAssistant assistant(store, "promptedForHealthKit2");
    EXPECT_EQ(assistant.healthKitPromptKey, "promptedForHealthKit2");

    // Only the read types answered: still not determined.
    store->requestAuthorization({}, HealthKitSetupAssistant::readTypes(), [](bool, auto) {});
    dispatch::drain();
    EXPECT_EQ(assistant.status(), HealthAuthorizationStatus::notDetermined);

    // Now only workouts are allowed. The assistant's request asks for the share types with an
    // empty read set, as the second recorded request shows.
    prompt->setAnswer(healthstore::PermissionAnswer{{ObjectType::workout}, {}});
    bool answered = false;
    assistant.requestAuthorization(
        [&](bool success, std::optional<core::Error> error) { answered = success && !error; });
    dispatch::drain();
    EXPECT_TRUE(answered);
    ASSERT_EQ(prompt->requests().size(), 2u);
    EXPECT_EQ(prompt->requests()[1].share, HealthKitSetupAssistant::shareTypes());
    EXPECT_TRUE(prompt->requests()[1].read.empty());
    // authorizationStatus gives the status as an int, equal both to the enum's value and to the
    // sharingAuthorized constant of the global-scope HealthKitSetupAssistant.
    EXPECT_EQ(assistant.authorizationStatus(), static_cast<int>(HealthAuthorizationStatus::authorized));
    EXPECT_EQ(assistant.authorizationStatus(), ::HealthKitSetupAssistant::sharingAuthorized);

    // Without a store the status is notAvailable.
    EXPECT_EQ(HealthKitSetupAssistant(nullptr, "k").status(), HealthAuthorizationStatus::notAvailable);
}

TEST(HealthKitSetupAssistantTest, EachStatusHasItsTapActionAndAlert) {
    using Action = HealthKitSetupAssistant::TapAction;
    struct Case {
        HealthAuthorizationStatus status;
        Action action;
        HealthKitSetupAssistant::Alert alert;
        std::vector<std::string> actions;
        std::string title;
        std::string messageStart;
    };
    // Every alert starts with a cancel-style Ok, and the two that have a second action use it to
    // open health.
    const std::vector<Case> cases{
        {HealthAuthorizationStatus::notAvailable,
         Action::presentNotAvailableAlert,
         HealthKitSetupAssistant::notAvailableAlert(),
         {"Ok"},
         "Health Records Sharing",
         "Plimset's health records are not available on this computer."},
        {HealthAuthorizationStatus::denied,
         Action::presentDeniedAlert,
         HealthKitSetupAssistant::deniedAlert(),
         {"Ok", "Open Permissions"},
         "Health Records Sharing",
         "You have denied sharing workouts"},
        {HealthAuthorizationStatus::authorized,
         Action::presentEnabledAlert,
         HealthKitSetupAssistant::enabledAlert(),
         {"Ok", "Open Permissions"},
         "Health Sharing Enabled",
         "You have enabled workout sharing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HealthKitSetupAssistant::tapAction(c.status), c.action);
        EXPECT_EQ(c.alert.title, c.title);
        // rfind at position 0 checks that the message begins with messageStart.
        EXPECT_EQ(c.alert.message.rfind(c.messageStart, 0), 0u) << c.alert.message;
        std::vector<std::string> titles;
        for (const auto& action : c.alert.actions) titles.push_back(action.title);
        EXPECT_EQ(titles, c.actions);
        EXPECT_TRUE(c.alert.actions[0].cancelStyle);
        if (c.alert.actions.size() > 1) {
            EXPECT_TRUE(c.alert.actions[1].opensHealth);
        }
    }
    // notDetermined has no alert: tapping asks for authorization.
    EXPECT_EQ(HealthKitSetupAssistant::tapAction(HealthAuthorizationStatus::notDetermined),
              Action::requestAuthorization);
}

// Records every opened URL; when healthApp_ is false, only the health app's URL reports that it
// cannot be opened.
class RecordingOpener final : public health::UrlOpener {
public:
    explicit RecordingOpener(bool healthApp) : healthApp_(healthApp) {}
    bool canOpen(const std::string& url) const override { return healthApp_ || url != "x-apple-health://"; }
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;

private:
    bool healthApp_;
};

// openHealthApp opens the health app's URL when it can be opened, and otherwise the app settings
// page.
TEST(HealthKitSetupAssistantTest, OpenHealthFallsBackToTheAppsSettingsPage) {
    RecordingOpener withApp(true);
    HealthKitSetupAssistant::openHealthApp(withApp);
    EXPECT_EQ(withApp.opened, std::vector<std::string>{"x-apple-health://"});
    RecordingOpener withoutApp(false);
    HealthKitSetupAssistant::openHealthApp(withoutApp);
    EXPECT_EQ(withoutApp.opened, std::vector<std::string>{"app-settings:"});
}

}  // namespace
