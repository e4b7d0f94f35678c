// The onboarding's decisions without widgets: the pages, the pager's steps, the welcome title, the camera
// button and the detection text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/DeviceCapabilities.h"
#include "onboarding/OnboardingModel.h"

namespace {

using camera::CameraAccess;
using namespace onboarding;

// pageIdentifiers takes a health status: 0 gives the two base pages, and each of 1, 2 and 3 adds
// the health setup page.
TEST(OnboardingModel, HealthJoinsThePagesWheneverHealthRecordsExistWhateverTheAnswer) {
    const std::vector<std::string> two = {"WelcomeViewController", "HowToUseViewController"};
    const std::vector<std::string> three = {"WelcomeViewController", "HowToUseViewController",
                                            "SetupHealthViewController"};
    EXPECT_EQ(pageIdentifiers(0), two) << "not available";
    for (int status : {1, 2, 3}) EXPECT_EQ(pageIdentifiers(status), three) << status;
}

// Both functions step by one within the list and return std::nullopt at either end, for an index
// at or past count, for no index and for an empty list.
TEST(OnboardingModel, ThePagerStepsWithinTheListAndNowhereFromOutsideIt) {
    struct Case {
        std::optional<std::size_t> index;
        std::size_t count;
        std::optional<std::size_t> before, after;
    };
    const std::vector<Case> cases = {
        {0, 3, std::nullopt, 1},
        {1, 3, 0, 2},
        {2, 3, 1, std::nullopt},
        {1, 2, 0, std::nullopt},             // the last of two pages
        {3, 3, std::nullopt, std::nullopt},  // not in the list
        {std::nullopt, 3, std::nullopt, std::nullopt},
        {0, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string label = (c.index ? std::to_string(*c.index) : "none") + " of " + std::to_string(c.count);
        EXPECT_EQ(indexBefore(c.index, c.count), c.before) << label;
        EXPECT_EQ(indexAfter(c.index, c.count), c.after) << label;
    }
}

// The title is "Welcome to" when the start lies from 60 seconds before now up to now, both ends
// counted; -60.5 is half a second too early and +0.5 lies after now, so both read "Welcome Back
// to".
TEST(OnboardingModel, TheWelcomeIsForSomeoneWhoStartedWithinTheLastMinuteBothEndsIncluded) {
    const core::Date now = core::Date::fromSecondsSince1970(1'709'647'629);
    struct Case {
        double startOffset;
        const char* title;
    };
    const std::vector<Case> cases = {
        {0, "Welcome to"},           {-30, "Welcome to"},      {-60, "Welcome to"},
        {-60.5, "Welcome Back to"},  {-90, "Welcome Back to"}, {0.5, "Welcome Back to"},  // the future
        {-86400, "Welcome Back to"},
    };
    for (const Case& c : cases) {
        const core::Date start = core::Date::fromSecondsSince1970(now.secondsSince1970() + c.startOffset);
        EXPECT_EQ(welcomeTitle(start, now), c.title) << c.startOffset;
    }
}

// An unknown status such as 7 gets the "Allow Camera Access" label with showNextPage, so the
// button still moves on.
TEST(OnboardingModel, TheCameraButtonByStatusWithRestrictedReadingNext) {
    struct Case {
        CameraAccess::Status status;
        CameraButton button;
        CameraAction action;
    };
    const std::vector<Case> cases = {
        {CameraAccess::Status::notDetermined, {"Next", false}, CameraAction::requestAccess},
        // No camera to grant: the button only moves on, so it says so.
        {CameraAccess::Status::restricted, {"Next", true}, CameraAction::showNextPage},
        {CameraAccess::Status::denied, {"Next", false}, CameraAction::presentDeniedAlert},
        {CameraAccess::Status::authorized, {"Camera Access Granted", true}, CameraAction::showNextPage},
        {static_cast<CameraAccess::Status>(7), {"Allow Camera Access", false}, CameraAction::showNextPage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cameraButton(c.status), c.button) << static_cast<int>(c.status);
        EXPECT_EQ(cameraAction(c.status), c.action) << static_cast<int>(c.status);
    }
}

// Every machine gets a way on that a person sees: without face tracking the button reads "Next" and moves on
// whatever the camera's status; with it, a refused camera explains itself once and then lets the person on.
TEST(OnboardingModel, TheDetectionPageAlwaysHasAWayOn) {
    using Status = CameraAccess::Status;
    struct Case {
        Detection detection;
        Status status;
        bool deniedAlertShown;
        CameraButton button;
        CameraAction action;
        const char* title;
    };
    const char* camera = "Access Camera for Push-Up Detection";
    const char* counting = "How Push-Ups Are Counted";
    // deniedAlertShown matters only for face tracking with a denied camera: the first press
    // presents the alert and the next one moves on.
    const std::vector<Case> cases = {
        {Detection::none, Status::restricted, false, {"Next", false}, CameraAction::showNextPage, counting},
        {Detection::none, Status::denied, false, {"Next", false}, CameraAction::showNextPage, counting},
        {Detection::none, Status::notDetermined, false, {"Next", false}, CameraAction::showNextPage, counting},
        {Detection::proximitySensor, Status::restricted, false, {"Next", false}, CameraAction::showNextPage, counting},
        {Detection::faceTracking, Status::notDetermined, false, {"Next", false}, CameraAction::requestAccess, camera},
        {Detection::faceTracking, Status::denied, false, {"Next", false}, CameraAction::presentDeniedAlert, camera},
        {Detection::faceTracking, Status::denied, true, {"Next", false}, CameraAction::showNextPage, camera},
        {Detection::faceTracking,
         Status::authorized,
         true,
         {"Camera Access Granted", true},
         CameraAction::showNextPage,
         camera},
    };
    for (const Case& c : cases) {
        // statusName turns the status into text for the trace of a failing row.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.detection)) + " " + statusName(c.status));
        EXPECT_EQ(detectionButton(c.detection, c.status), c.button);
        EXPECT_EQ(detectionAction(c.detection, c.status, c.deniedAlertShown), c.action);
        EXPECT_EQ(detectionTitle(c.detection), c.title);
    }
}

// A device whose answers the test sets; it records whether monitoring was left on.
class FakeDevice final : public DeviceCapabilities {
public:
    bool face = false;
    bool sensor = false;  // whether monitoring can turn on
    bool monitoring = false;
    // Counts every call to setProximityMonitoringEnabled, so a test can tell whether detection
    // probed the sensor.
    int switches = 0;
    bool isFaceTrackingSupported() const override { return face; }
    bool isProximityMonitoringEnabled() const override { return monitoring; }
    void setProximityMonitoringEnabled(bool enabled) override {
        ++switches;
        monitoring = enabled && sensor;
    }
};

// Face tracking is chosen without touching monitoring, and monitoring already on counts as a
// sensor without any switch. Otherwise detection switches monitoring on and back off, two calls,
// and picks the sensor only if it came on.
TEST(OnboardingModel, DetectionIsFaceTrackingElseAProximitySensorProbedAndLeftAsItWas) {
    struct Case {
        const char* name;
        bool face, sensor, monitoring;
        Detection expected;
        int switches;
        bool monitoringAfter;
    };
    const std::vector<Case> cases = {
        {"face tracking", true, true, false, Detection::faceTracking, 0, false},
        {"sensor already on", false, true, true, Detection::proximitySensor, 0, true},
        {"sensor that turns on", false, true, false, Detection::proximitySensor, 2, false},
        {"neither", false, false, false, Detection::none, 2, false},
    };
    for (const Case& c : cases) {
        FakeDevice device;
        device.face = c.face;
        device.sensor = c.sensor;
        device.monitoring = c.monitoring;
        EXPECT_EQ(detection(device), c.expected) << c.name;
        EXPECT_EQ(device.switches, c.switches) << c.name;
        EXPECT_EQ(device.monitoring, c.monitoringAfter) << c.name;
    }
    EXPECT_EQ(detectionDescription(Detection::faceTracking),
              "• Privacy First: Camera is only active during exercises, ensuring your privacy.\n"
              "• Accurate Tracking: Uses your camera to precisely track push-up movements.\n"
              "• Detailed Analysis: Captures peak and trough data for in-depth workout insights.");
    // rfind from position 0 returns 0 only when the text starts with the given words.
    EXPECT_EQ(detectionDescription(Detection::none).rfind("This computer has no camera", 0), 0u);
    // The sensor here is the P key: the words name it, not a phone's camera or vibration.
    const std::string proximity = detectionDescription(Detection::proximitySensor);
    EXPECT_EQ(proximity.rfind("This computer has no proximity sensor; the P key stands in for it.", 0), 0u);
    EXPECT_EQ(proximity.find("camera"), std::string::npos);
    EXPECT_EQ(proximity.find("vibration"), std::string::npos);
}

}  // namespace
