/*
 * Checks PushUpDetectionMethod: raw names read back, and a stored setting is read with none as the
 * fallback. The default method and the supported list are chosen from device abilities using
 * FakeProximityDevice, and each method has its own screen rules.
 */
#include <gtest/gtest.h>

#include "FakeProximityDevice.h"
#include "workout/PushUpDetectionMethod.h"

using namespace workout;

// pushUpDetectionMethod matches raw names exactly, including case, and gives nullopt for anything
// else. detectionMethodFromSetting turns unknown, empty or missing settings into none.
TEST(PushUpDetectionMethod, RawValuesReadBackAndAnythingElseIsNone) {
    for (PushUpDetectionMethod method : allPushUpDetectionMethods) {
        EXPECT_EQ(pushUpDetectionMethod(rawValue(method)), method);
        EXPECT_EQ(detectionMethodFromSetting(std::string(rawValue(method))), method);
    }
    EXPECT_EQ(rawValue(PushUpDetectionMethod::proximitySensor), "proximitySensor");
    for (const char* other : {"Proximity", "proximitysensor", "", "face"}) {
        EXPECT_EQ(pushUpDetectionMethod(other), std::nullopt) << other;
        EXPECT_EQ(detectionMethodFromSetting(std::string(other)), PushUpDetectionMethod::none) << other;
    }
    EXPECT_EQ(detectionMethodFromSetting(std::nullopt), PushUpDetectionMethod::none);
}

// Without the legacy flag, face tracking is preferred, then the sensor, then none. With the flag
// set, proximitySensor is chosen even when the device has no sensor. After each call the fake must
// have proximity monitoring switched off.
TEST(PushUpDetectionMethod, DefaultFollowsTheDevice) {
    struct Case {
        bool legacyFlag;
        bool faceTracking;
        bool sensor;
        PushUpDetectionMethod expected;
    };
    const Case cases[] = {
        {false, true, true, PushUpDetectionMethod::faceDetection},
        {false, false, true, PushUpDetectionMethod::proximitySensor},
        {false, false, false, PushUpDetectionMethod::none},
        {true, true, false, PushUpDetectionMethod::proximitySensor},
        {true, false, false, PushUpDetectionMethod::proximitySensor},
    };
    for (const Case& c : cases) {
        FakeProximityDevice device(c.sensor);
        EXPECT_EQ(defaultDetectionMethod(c.legacyFlag, c.faceTracking, device), c.expected)
            << c.legacyFlag << c.faceTracking << c.sensor;
        EXPECT_FALSE(device.isProximityMonitoringEnabled());
    }
}

// Methods are listed in the order face detection, proximity sensor, none, and none is present even
// on a bare device.
TEST(PushUpDetectionMethod, SupportedMethodsAlwaysIncludeTapsOnly) {
    FakeProximityDevice sensor(true);
    FakeProximityDevice bare(false);
    EXPECT_EQ(
        supportedDetectionMethods(true, sensor),
        (std::vector<PushUpDetectionMethod>{PushUpDetectionMethod::faceDetection,
                                            PushUpDetectionMethod::proximitySensor, PushUpDetectionMethod::none}));
    EXPECT_EQ(supportedDetectionMethods(false, bare), std::vector<PushUpDetectionMethod>{PushUpDetectionMethod::none});
}

// Face detection turns on all four rules, and proximity sensor and none turn on none of them.
TEST(PushUpDetectionMethod, OnlyFaceTrackingShowsItsButtonAndKeepsTheCounterSmall) {
    const DetectionRules face = detectionRules(PushUpDetectionMethod::faceDetection);
    EXPECT_TRUE(face.showsFaceTrackingButton && face.requestsCameraAccess && face.raisesBrightness &&
                face.tapShrinksCounter);
    for (PushUpDetectionMethod m : {PushUpDetectionMethod::proximitySensor, PushUpDetectionMethod::none}) {
        const DetectionRules r = detectionRules(m);
        EXPECT_FALSE(r.showsFaceTrackingButton || r.requestsCameraAccess || r.raisesBrightness || r.tapShrinksCounter);
    }
}
