/*
 * Tests face::Recording: parsing the replay text format into timed samples, loading replay files,
 * picking a source from a name such as "replay:<path>" or "synthetic:name=value,...", and building
 * the synthetic push-up profile. Replay lines take the form "<seconds> eyes <six numbers>",
 * "<seconds> distance <cm>" or "<seconds> lost". Blank lines and lines starting with '#' give no
 * sample. A bad line comes back as an error starting "line N:" with code malformedReplay, and the
 * file path is put in front of that text when the replay is read from a file. Sample counts show
 * the synthetic profile gives 60 samples a second plus one final "lost" sample.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "TestEnvironment.h"
#include "face/Recording.h"

using namespace face;

namespace {

// Mean length of the two eye vectors in metres, times 100: eyes at (±0.03, 0, -0.4) are each about
// 0.4011 m away, giving about 40.11 cm. This is only for samples that carry eyes.
float distanceOf(const Sample& s) { return (s.eyes->left.length() + s.eyes->right.length()) * 0.5f * 100.0f; }

// The reason a read failed; empty when it succeeded.
std::string errorText(const RecordingResult& result) {
    // Empty on success, so it can always be streamed into an assertion message.
    return result ? std::string() : result.error().localizedDescription;
}
// The error code of a failed read; 0 when it succeeded.
long long errorCode(const RecordingResult& result) { return result ? 0 : result.error().code; }

}  // namespace

TEST(Recording, ParsesEveryKindOfLine) {
    // Exercises a comment, a blank line, leading spaces, a tab separator, a CRLF ending, two
    // samples sharing time 0.5 and exponent notation.
    const auto result = Recording::parseReplay(
        "# a short replay\n"
        "\n"
        "0.0 eyes -0.03 0 -0.4 0.03 0 -0.4\n"
        "  0.5\tdistance 24\r\n"
        "0.5 lost\n"
        "1.25 distance 1e1\n");
    ASSERT_TRUE(result) << errorText(result);
    const auto& samples = result->samples();
    // Four samples come from six lines, because the comment and blank lines give none.
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_FLOAT_EQ(samples[0].eyes->left.x, -0.03f);
    EXPECT_FLOAT_EQ(samples[0].eyes->right.z, -0.4f);
    EXPECT_DOUBLE_EQ(samples[1].time, 0.5);
    // "distance 24" becomes eyes whose mean length is 0.24 m, which reads back as 24 cm.
    EXPECT_NEAR(distanceOf(samples[1]), 24.0f, 1e-4f);
    EXPECT_FALSE(samples[2].eyes.has_value());
    // "1e1" is read as 10.
    EXPECT_NEAR(distanceOf(samples[3]), 10.0f, 1e-4f);
}

TEST(Recording, RejectsMalformedLinesWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"x distance 30\n", "line 1: expected a time in seconds, got \"x\""},
        {"-1 distance 30\n", "line 1: expected a time in seconds"},
        {"nan distance 30\n", "line 1: expected a time in seconds"},
        {"0 distance 30\n# ok\n1\n", "line 3: expected \"eyes\", \"distance\" or \"lost\""},
        {"1 distance 30\n0.5 distance 30\n", "line 2: time goes backwards"},
        {"0 distance\n", "line 1: \"distance\" takes one value"},
        {"0 distance 0\n", "line 1: expected a distance in centimetres above 0"},
        {"0 distance 30cm\n", "line 1: expected a distance in centimetres above 0, got \"30cm\""},
        {"0 distance inf\n", "line 1: expected a distance"},
        {"0 eyes 1 2 3 4 5\n", "line 1: \"eyes\" takes six values"},
        {"0 eyes 0 0 -0.4 0 0 x\n", "line 1: expected a position in metres, got \"x\""},
        {"0 lost now\n", "line 1: \"lost\" takes no values"},
        {"0 nose 3\n", "line 1: unknown sample kind \"nose\""},
    };
    for (const Case& c : cases) {
        const auto result = Recording::parseReplay(c.text);
        EXPECT_FALSE(result) << c.text;
        EXPECT_TRUE(errorText(result).starts_with(c.error)) << c.text << " -> " << errorText(result);
        // Every kind of bad line shares the one code, malformedReplay.
        EXPECT_EQ(errorCode(result), malformedReplay) << c.text;
    }
}

TEST(Recording, LoadsAReplayFileAndNamesTheFileInErrors) {
    plimset::test::TemporaryFolder folder;
    const auto good = folder.path() / "good.replay";
    std::ofstream(good) << "0 distance 40\n0.1 distance 20\n";
    const auto loaded = Recording::loadReplay(good);
    ASSERT_TRUE(loaded) << errorText(loaded);
    EXPECT_EQ(loaded->samples().size(), 2u);

    const auto bad = folder.path() / "bad.replay";
    std::ofstream(bad) << "0 distance 40\n0.1 distanse 20\n";
    const auto rejected = Recording::loadReplay(bad);
    EXPECT_FALSE(rejected);
    // The file path and ": " go in front of the same "line N:" text that parseReplay gives.
    EXPECT_EQ(errorText(rejected), bad.string() + ": line 2: unknown sample kind \"distanse\"");
    EXPECT_EQ(errorCode(rejected), malformedReplay);

    const auto missing = Recording::loadReplay(folder.path() / "missing.replay");
    EXPECT_FALSE(missing);
    // A file that cannot be opened is told apart from bad content by its code, unreadableFile.
    EXPECT_EQ(errorCode(missing), unreadableFile);
}

TEST(Recording, AReplayIsReadOnlyFromARegularFile) {
    // A folder used to pass as an empty recording.
    plimset::test::TemporaryFolder folder;
    const std::string missing = (folder.path() / "missing.replay").string();
    // A folder and /dev/null both exist but are refused as not regular files. A missing file's
    // message carries the system's error text. An empty path after "replay:" is refused without
    // any file being touched.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"replay:" + folder.path().string(), "cannot read " + folder.path().string() + ": not a regular file"},
        {"replay:/dev/null", "cannot read /dev/null: not a regular file"},
        {"replay:" + missing, "cannot read " + missing + ": No such file or directory"},
        {"replay:", "no replay file named"},
    };
    for (const auto& [source, error] : cases) {
        const auto result = Recording::fromSourceName(source);
        EXPECT_FALSE(result) << source;
        EXPECT_EQ(errorText(result), error) << source;
    }
}

TEST(Recording, SyntheticSettingsOutsideTheirBoundsAreRefusedByValue) {
    // A count of 100000 at a pace of 1000 s asked for billions of frames and ended the program.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"synthetic:count=100000,pace=1000", "count must be a whole number from 0 to 1000, got 100000"},
        {"synthetic:count=1001", "count must be a whole number from 0 to 1000, got 1001"},
        {"synthetic:count=-1", "count must be a whole number from 0 to 1000, got -1"},
        {"synthetic:count=2.5", "count must be a whole number from 0 to 1000, got 2.5"},
        {"synthetic:pace=1000", "pace must be from 0.1 to 10 seconds, got 1000"},
        {"synthetic:pace=0", "pace must be from 0.1 to 10 seconds, got 0"},
        {"synthetic:pace=0.05", "pace must be from 0.1 to 10 seconds, got 0.05"},
        {"synthetic:depth=-1", "depth must be from 0 to 1000 centimetres, got -1"},
        {"synthetic:depth=1e300", "depth must be from 0 to 1000 centimetres, got 1e300"},
        {"synthetic:top=0", "top must be above 0 and at most 1000 centimetres, got 0"},
        {"synthetic:top=1e39", "top must be above 0 and at most 1000 centimetres, got 1e39"},
        {"synthetic:pace=inf", "expected name=number in the synthetic source, got \"pace=inf\""},
    };
    for (const auto& [source, error] : cases) {
        const auto result = Recording::fromSourceName(source);
        EXPECT_FALSE(result) << source;
        EXPECT_EQ(errorText(result), error) << source;
    }
    // The far ends of the bounds generate.
    const auto largest = Recording::fromSourceName("synthetic:count=1000,pace=10,depth=999,top=1000");
    ASSERT_TRUE(largest) << errorText(largest);
    // 30 samples at the top, 1000 push-ups × 10 s × 60 samples a second = 600000, 30 more at the
    // top, then one "lost" sample.
    EXPECT_EQ(largest->samples().size(), 30u + 600'000u + 30u + 1u);
    // The lower ends of each bound are accepted too.
    EXPECT_TRUE(Recording::fromSourceName("synthetic:count=0,pace=0.1,depth=0,top=0.5"));
}

TEST(Recording, SyntheticProfileHoldsAtTheTopAndReachesTheBottomOncePerPushUp) {
    PushUpProfile profile;
    profile.topDistance = 40;
    profile.depth = 20;
    profile.pace = 1.0;
    profile.count = 3;
    const Recording recording = Recording::synthetic(profile);
    const auto& samples = recording.samples();
    // half a second at the top, three one-second push-ups, half a second at the top, then the face leaves
    ASSERT_EQ(samples.size(), 30u + 180u + 30u + 1u);
    EXPECT_FALSE(samples.back().eyes.has_value());
    EXPECT_NEAR(samples.back().time, 4.0, 1e-9);
    int bottoms = 0;
    float lowest = 100;
    // Stops before the last sample, the "lost" one, which has no eyes to measure.
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const float d = distanceOf(samples[i]);
        lowest = std::min(lowest, d);
        // The bottom is top minus depth, 40 - 20 = 20 cm. Exactly one sample of each push-up lands
        // there within 1e-3.
        if (std::fabs(d - 20.0f) < 1e-3f) {
            ++bottoms;
        }
        // No sample ever goes past the top distance.
        EXPECT_LE(d, 40.0f + 1e-3f);
    }
    EXPECT_EQ(bottoms, 3);
    EXPECT_NEAR(lowest, 20.0f, 1e-3f);
}

TEST(Recording, SourceNamesPickAReplayOrASyntheticProfile) {
    const auto synthetic = Recording::fromSourceName("synthetic:count=2,depth=10,pace=0.5,top=30");
    ASSERT_TRUE(synthetic) << errorText(synthetic);
    // 2 push-ups × 0.5 s × 60 = 60 samples between the two 30-sample holds, plus the final "lost"
    // sample.
    EXPECT_EQ(synthetic->samples().size(), 30u + 60u + 30u + 1u);
    // A bare "synthetic" with no settings takes the default profile.
    EXPECT_TRUE(Recording::fromSourceName("synthetic"));

    // Refused cases include a depth beyond the top, an unknown setting, a setting with no value, a
    // name that is not a recording source, and a missing replay file.
    for (const char* bad : {"synthetic:count=2.5", "synthetic:pace=0", "synthetic:depth=50,top=40", "synthetic:speed=3",
                            "synthetic:count", "camera", "replay:/no/such/file"}) {
        const auto result = Recording::fromSourceName(bad);
        EXPECT_FALSE(result) << bad;
        EXPECT_FALSE(errorText(result).empty()) << bad;
        // The "" given on success cannot equal errorDomain, so a wrongly accepted name fails this
        // check as well.
        EXPECT_EQ(result ? "" : result.error().domain, errorDomain) << bad;
    }
}
