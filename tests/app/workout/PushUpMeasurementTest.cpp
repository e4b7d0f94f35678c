/*
 * Tests PushUpMeasurement, which is fed one face distance in centimetres per frame through
 * measure. Each call returns the state, the previous state, a progress value and, when a push-up
 * completes, its lowest and highest points. The thresholds come from FaceThresholds::forBarMode
 * and are read on every frame. The helper run turns each frame into a string, so a whole sequence
 * is checked in one expectation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "workout/PushUpMeasurement.h"

using namespace workout;

namespace {

// Names the three states, with "?" for any value outside them.
const char* name(PushUpState s) {
    switch (s) {
        case PushUpState::initial:
            return "initial";
        case PushUpState::down:
            return "down";
        case PushUpState::up:
            return "up";
    }
    return "?";
}

// Feeds distances and describes each frame: the state, and "+(lowest,highest)" when a push-up completed.
std::vector<std::string> run(PushUpMeasurement& m, const std::vector<float>& distances, bool barMode = false) {
    std::vector<std::string> out;
    for (float d : distances) {
        const auto r = m.measure(d, barMode);
        std::string line = name(r.state);
        if (r.pushUp) {
            // Points are scaled by 1000 and rounded so float extremes compare as integers: 24.0
            // becomes 24000 and 34.414 becomes 34414.
            line += "+(" + std::to_string(static_cast<int>(std::lround(*r.pushUp->lowestPoint * 1000))) + "," +
                    std::to_string(static_cast<int>(std::lround(*r.pushUp->highestPoint * 1000))) + ")";
        }
        out.push_back(line);
    }
    return out;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(PushUpMeasurement, StateMachineFollowsTheThresholds) {
    struct Case {
        const char* what;
        std::vector<float> distances;
        Lines expected;
    };
    // Default thresholds as these cases show them: the fourth frame decides up only above 29. From
    // up, 25 or less is down. From down, 29 or more is up and completes a push-up. Anything
    // between 25 and 29 changes nothing. The lowest and highest points include the initial frames,
    // and the lowest starts over after each push-up (20, then 22).
    const Case cases[] = {
        {"four far frames decide up, then down and up count one push-up",
         {40, 40, 40, 40, 24, 30},
         {"initial", "initial", "initial", "up", "down", "up+(24000,40000)"}},
        {"29 exactly on the fourth frame is down (strict), then 29 in down is up (inclusive)",
         {29, 29, 29, 29, 29},
         {"initial", "initial", "initial", "down", "up+(29000,29000)"}},
        {"25 exactly in up is down", {40, 40, 40, 40, 25}, {"initial", "initial", "initial", "up", "down"}},
        {"hovering between the thresholds changes nothing",
         {40, 40, 40, 40, 28.9f, 25.1f, 27, 26, 28},
         {"initial", "initial", "initial", "up", "up", "up", "up", "up", "up"}},
        {"a close start is down and the first rise counts",
         {20, 21, 22, 23, 26, 28, 35},
         {"initial", "initial", "initial", "down", "down", "down", "up+(20000,35000)"}},
        {"extremes restart after each push-up",
         {40, 40, 40, 40, 20, 45, 50, 22, 31},
         {"initial", "initial", "initial", "up", "down", "up+(20000,45000)", "up", "down", "up+(22000,50000)"}},
    };
    for (const Case& c : cases) {
        PushUpMeasurement m;
        EXPECT_EQ(run(m, c.distances), c.expected) << c.what;
    }
}

TEST(PushUpMeasurement, BarModeShiftsTheThresholds) {
    // Bar mode raises both thresholds by this amount, so the up bound becomes 39.414 and the down
    // bound 35.414.
    const float shift = 10.414f;
    PushUpMeasurement m;
    EXPECT_EQ(run(m, {40 + shift, 40 + shift, 40 + shift, 40 + shift, 24 + shift, 30 + shift}, true),
              (Lines{"initial", "initial", "initial", "up", "down", "up+(34414,50414)"}));
    // The default thresholds would have counted the unshifted movement; with the bar they do not.
    PushUpMeasurement bar;
    EXPECT_EQ(run(bar, {40, 40, 40, 40, 24, 30}, true), (Lines{"initial", "initial", "initial", "up", "down", "down"}));
    // The mode is read per frame: switching it mid-way takes effect at once.
    PushUpMeasurement switching;
    run(switching, {40, 40, 40, 40, 30});
    EXPECT_EQ(switching.pushUpState(), PushUpState::up);
    // 30 is above 25, so it stays up with the default thresholds, but it is at or below 35.414 in
    // bar mode, so the same frame reads as down.
    EXPECT_EQ(switching.measure(30, true).state, PushUpState::down);
}

TEST(PushUpMeasurement, ProgressFallsFromTheLowThresholdToLowPlusHigh) {
    // Progress is 1 at or below 25 and 0 at or above 54 (25 + 29), linear in between: (54 − 39.5)
    // / 29 = 0.5.
    const std::pair<float, float> cases[] = {{10, 1}, {25, 1}, {39.5f, 0.5f}, {54, 0}, {80, 0}};
    for (const auto& [d, p] : cases) {
        EXPECT_FLOAT_EQ(PushUpMeasurement::progress(d, FaceThresholds::forBarMode(false)), p) << d;
    }
    // In bar mode the same bounds become 35.414 and 74.828 (35.414 + 39.414).
    EXPECT_FLOAT_EQ(PushUpMeasurement::progress(74.828f, FaceThresholds::forBarMode(true)), 0);
    EXPECT_FLOAT_EQ(PushUpMeasurement::progress(35.414f, FaceThresholds::forBarMode(true)), 1);
    PushUpMeasurement m;
    EXPECT_FLOAT_EQ(m.measure(39.5f, false).progress, 0.5f);
}

TEST(PushUpMeasurement, ResetNeedsFourNewFramesAndKeepsTheExtremes) {
    PushUpMeasurement m;
    run(m, {40, 40, 40, 40, 18});
    // reset returns both states to initial, so four frames are needed again (22 is not above 29,
    // giving down). The extremes 18 and 40 survive, so the next push-up reports (18,40).
    m.reset();
    EXPECT_EQ(m.pushUpState(), PushUpState::initial);
    EXPECT_EQ(m.previousState(), PushUpState::initial);
    EXPECT_EQ(run(m, {22, 22, 22, 22, 35}), (Lines{"initial", "initial", "initial", "down", "up+(18000,40000)"}));
}

TEST(PushUpMeasurement, ALowestPointOfZeroCountsAsUnset) {
    PushUpMeasurement m;
    // A lowest point of 0 is treated as unset: the next frame, 30, replaces it instead of staying
    // below it.
    m.measure(0, false);
    EXPECT_EQ(m.lowestPoint(), 0.0f);
    m.measure(30, false);
    EXPECT_EQ(m.lowestPoint(), 30.0f);
    EXPECT_EQ(m.highestPoint(), 30.0f);
}

TEST(PushUpMeasurement, StateUpdatesCarryThePreviousFramesState) {
    PushUpMeasurement m;
    run(m, {40, 40, 40});
    // The frame that first decides the state reports initial as its previous state.
    const auto decided = m.measure(40, false);
    EXPECT_EQ(decided.state, PushUpState::up);
    EXPECT_EQ(decided.previousState, PushUpState::initial);
    const auto next = m.measure(20, false);
    EXPECT_EQ(next.state, PushUpState::down);
    EXPECT_EQ(next.previousState, PushUpState::up);
}

TEST(PushUpMeasurement, DistanceIsTheMeanOfBothEyesInCentimetres) {
    // The first eye is at length 0.5 m (50 cm) and the second at 0.3 m (30 cm), so their mean is
    // 40 cm.
    const face::EyePositions eyes{{0.3f, 0.4f, 0.0f}, {0.0f, 0.0f, -0.3f}};  // 50 cm and 30 cm
    EXPECT_FLOAT_EQ(PushUpMeasurement::distance(eyes), 40.0f);
    // atDistance should give eyes whose distance reads back within 1e-4 cm.
    EXPECT_NEAR(PushUpMeasurement::distance(face::EyePositions::atDistance(27.5f)), 27.5f, 1e-4f);
}
