/*
 * Checks how the push-up detection choice is stored, offered and applied, through
 * detectionMethodFromSetting, supportedDetectionMethods and detectionRules. Each test calls these
 * functions directly and compares the result with fixed expectations. FakeProximityDevice supplies
 * a device that either has a proximity sensor or lacks one. No test depends on another or on any
 * order of calls.
 */
#include <gtest/gtest.h>

#include "FakeProximityDevice.h"
#include "workout/DetectionMethods.h"

using namespace workout;

TEST(DetectionMethods, StoredSettingReadsBackAndAnythingElseIsNone) {
    // Every case must read back from its own rawValue, so the stored setting is exactly the raw
    // value.
    for (PushUpDetectionMethod method : PushUpDetectionMethod::allCases()) {
        EXPECT_EQ(detectionMethodFromSetting(std::string(method.rawValue())), method);
    }
    // Matching is exact, so a different capitalisation, a near spelling, an empty string or an
    // unknown name all fall back to none.
    for (const char* other : {"Proximity", "proximitysensor", "", "face"}) {
        EXPECT_EQ(detectionMethodFromSetting(std::string(other)), PushUpDetectionMethod::none) << other;
    }
    // A setting that was never stored also reads as none.
    EXPECT_EQ(detectionMethodFromSetting(std::nullopt), PushUpDetectionMethod::none);
}

TEST(DetectionMethods, SupportedMethodsAlwaysIncludeTapsOnly) {
    FakeProximityDevice sensor(true);
    FakeProximityDevice bare(false);
    // The order is fixed: faceDetection, then proximitySensor, with none last. When both
    // capabilities are missing, none is still offered on its own.
    EXPECT_EQ(
        supportedDetectionMethods(true, sensor),
        (std::vector<PushUpDetectionMethod>{PushUpDetectionMethod::faceDetection,
                                            PushUpDetectionMethod::proximitySensor, PushUpDetectionMethod::none}));
    EXPECT_EQ(supportedDetectionMethods(false, bare), std::vector<PushUpDetectionMethod>{PushUpDetectionMethod::none});
}

TEST(DetectionMethods, OnlyFaceTrackingShowsItsButtonAndKeepsTheCounterSmall) {
    const DetectionRules face = detectionRules(PushUpDetectionMethod::faceDetection);
    // Only faceDetection sets all four face-related flags, and none and proximitySensor leave
    // every one of them off.
    EXPECT_TRUE(face.showsFaceTrackingButton && face.requestsCameraAccess && face.raisesBrightness &&
                face.tapShrinksCounter);
    for (PushUpDetectionMethod m : {PushUpDetectionMethod::proximitySensor, PushUpDetectionMethod::none}) {
        const DetectionRules r = detectionRules(m);
        EXPECT_FALSE(r.showsFaceTrackingButton || r.requestsCameraAccess || r.raisesBrightness || r.tapShrinksCounter);
    }
}

TEST(DetectionMethods, EachMethodRunsOnlyItsOwnDetector) {
    // For each method, the detector flags it should set: exactly one for each sensor method and
    // neither for none.
    const struct {
        PushUpDetectionMethod method;
        bool proximity;
        bool face;
    } cases[] = {{PushUpDetectionMethod::faceDetection, false, true},
                 {PushUpDetectionMethod::proximitySensor, true, false},
                 {PushUpDetectionMethod::none, false, false}};
    for (const auto& c : cases) {
        const DetectionRules r = detectionRules(c.method);
        // The raw value is streamed so that a failure names the method it happened on.
        EXPECT_EQ(r.usesProximitySensor, c.proximity) << c.method.rawValue();
        EXPECT_EQ(r.usesFaceTracking, c.face) << c.method.rawValue();
    }
}
