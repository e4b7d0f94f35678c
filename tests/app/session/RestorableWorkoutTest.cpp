// The unfinished-workout snapshot's stored JSON form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "session/RestorableWorkout.h"

using core::Date;

namespace {

// Dates travel as seconds since the 2001 reference, and the encoder writes them as plain JSON
// numbers: at(60) encodes as 60.
Date at(double secondsSince2001) { return Date::fromSecondsSince2001(secondsSince2001); }

// The fractions .5, .125 and .25 are exact in binary, so the dates survive a round trip unchanged;
// the sample has no endDate, so that key never appears in its encoding.
RestorableWorkout sample() {
    RestorableWorkout workout;
    workout.startDate = at(731340429.5);
    workout.workoutType = "openGoal";
    // A rest is written with endDate before startDate, in that key order.
    workout.rests = {RestorableRest{at(731340500), at(731340460.25)}};
    workout.sets = {
        RestorableSet{
            {RestorablePushup{at(731340429.5), 0.0f, 0.0f}, RestorablePushup{at(731340431.125), 32.5f, 12.25f}}},
        RestorableSet{{RestorablePushup{at(731340510), 12.3f, 0.0f}}},
    };
    workout.version = "1.0.0";
    return workout;
}

}  // namespace

// Keys come out in a fixed order (startDate, workoutType, rests, sets, version), and 12.3f is
// printed as 12.3, the shortest text that reads back as the same float.
TEST(RestorableWorkoutTest, EncodesTheStoredFormatByteForByte) {
    EXPECT_EQ(
        sample().encode(),
        R"({"startDate":731340429.5,"workoutType":"openGoal","rests":[{"endDate":731340500,"startDate":731340460.25}],)"
        R"("sets":[{"pushUps":[{"timestamp":731340429.5,"highestPoint":0,"lowestPoint":0},)"
        R"({"timestamp":731340431.125,"highestPoint":32.5,"lowestPoint":12.25}]},)"
        R"({"pushUps":[{"timestamp":731340510,"highestPoint":12.3,"lowestPoint":0}]}],"version":"1.0.0"})");
}

TEST(RestorableWorkoutTest, EncodesDatesAsSecondsSince2001AndLeavesOutAbsentValues) {
    RestorableWorkout workout;
    workout.startDate = at(0);
    workout.endDate = at(60);
    // A push-up whose three values are all absent encodes as an empty object {}.
    workout.sets = {RestorableSet{{RestorablePushup{std::nullopt, std::nullopt, std::nullopt}}}};
    // The slash comes out as \/ and the quotes as \", so the version is escaped as JSON text.
    workout.version = "2.3/beta \"x\"";
    EXPECT_EQ(workout.encode(),
              R"({"startDate":0,"endDate":60,"rests":[],"sets":[{"pushUps":[{}]}],"version":"2.3\/beta \"x\""})");

    // A default snapshot still writes startDate as 0, and writes rests and sets as empty arrays
    // rather than leaving them out.
    RestorableWorkout empty;
    EXPECT_EQ(empty.encode(), R"({"startDate":0,"rests":[],"sets":[],"version":""})");
}

// JSON has no NaN or infinity, so a non-finite height makes encode return an empty optional
// instead of text.
TEST(RestorableWorkoutTest, AHeightThatIsNotFiniteCannotBeEncoded) {
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        RestorableWorkout workout = sample();
        // Only the last push-up of the last set is spoiled, which shows that one bad value
        // anywhere fails the whole encoding.
        workout.sets.back().pushUps.back().lowestPoint = bad;
        EXPECT_FALSE(workout.encode().has_value());
    }
}

TEST(RestorableWorkoutTest, DecodingGivesBackWhatWasEncoded) {
    const RestorableWorkout workout = sample();
    // The dereference relies on the sample encoding successfully; equality after decoding covers
    // every field, including the float heights.
    const auto decoded = RestorableWorkout::decode(*workout.encode());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, workout);
}

TEST(RestorableWorkoutTest, ReadsNullsAsAbsentAndIgnoresUnknownKeys) {
    // A null counts as absent, and unknown keys are skipped at the top level, inside a set and
    // inside a push-up alike.
    const auto decoded = RestorableWorkout::decode(
        R"({"startDate":60,"endDate":null,"workoutType":null,"extra":[1,2],"rests":[],)"
        R"("sets":[{"pushUps":[{"timestamp":null,"highestPoint":null,"lowestPoint":4,"x":1}],"y":true}],"version":"2.3"})");
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->startDate, at(60));
    EXPECT_FALSE(decoded->endDate.has_value());
    EXPECT_FALSE(decoded->workoutType.has_value());
    ASSERT_EQ(decoded->sets.size(), 1u);
    EXPECT_EQ(decoded->sets[0].pushUps[0], (RestorablePushup{std::nullopt, std::nullopt, 4.0f}));
    EXPECT_EQ(decoded->version, "2.3");
}

// startDate, rests, sets and version are required, as is each rest's endDate and each set's
// pushUps; a value of the wrong type, a height of 1e300 (beyond float range) or text after the
// object also fails.
TEST(RestorableWorkoutTest, RejectsWhatIsNotASnapshot) {
    const char* const cases[] = {
        "",
        "not json",
        "[]",
        R"({"startDate":0,"rests":[],"sets":[]})",                                // no version
        R"({"rests":[],"sets":[],"version":"1"})",                                // no startDate
        R"({"startDate":0,"sets":[],"version":"1"})",                             // no rests
        R"({"startDate":0,"rests":[],"version":"1"})",                            // no sets
        R"({"startDate":"2024-03-05","rests":[],"sets":[],"version":"1"})",       // date as text
        R"({"startDate":0,"rests":[],"sets":[],"version":1})",                    // version as number
        R"({"startDate":0,"workoutType":3,"rests":[],"sets":[],"version":"1"})",  // type as number
        R"({"startDate":0,"rests":[{"startDate":1}],"sets":[],"version":"1"})",   // rest without end
        R"({"startDate":0,"rests":{},"sets":[],"version":"1"})",                  // rests not an array
        R"({"startDate":0,"rests":[],"sets":[{}],"version":"1"})",                // set without push-ups
        R"({"startDate":0,"rests":[],"sets":[[]],"version":"1"})",                // set not an object
        R"({"startDate":0,"rests":[],"sets":[{"pushUps":[{"timestamp":"x"}]}],"version":"1"})",
        R"({"startDate":0,"rests":[],"sets":[{"pushUps":[{"highestPoint":1e300}]}],"version":"1"})",
        R"({"startDate":0,"rests":[],"sets":[],"version":"1"} trailing)",
    };
    for (const char* text : cases) {
        const auto decoded = RestorableWorkout::decode(text);
        // Streaming the case text makes a failure name the input that caused it; each error must
        // carry the class's domain and a non-empty description.
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_EQ(decoded.error().domain, RestorableWorkout::kErrorDomain) << text;
        EXPECT_FALSE(decoded.error().localizedDescription.empty()) << text;
    }
}
