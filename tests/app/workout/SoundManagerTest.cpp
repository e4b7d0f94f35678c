/*
 * Checks SoundManager's cues: which one each sound index plays, how numbered clips cycle over a
 * workout, how quick spoken counts speed up and fall back after a pause, the voice choice, missing
 * and undecodable clips, rest cues, speech teardown and warm-up, and the name table against the
 * clips that ship. The fixture wires a recording sound player and a recording speech synthesizer
 * to one shared Recorder, so clip plays, stops and spoken numbers land in a single ordered list.
 * Errors reach a vector through a callback, and the voice is read through a lambda each time a
 * count is spoken.
 */
#include <gtest/gtest.h>

#include "RecordingSoundPlayer.h"
#include "RecordingSpeechSynthesizer.h"
#include "dispatch/Clock.h"
#include "media/QtSoundPlayer.h"
#include "workout/SoundManager.h"

using namespace workout;
using Lines = std::vector<std::string>;

namespace {

// Beep, off, on and every numbered clip from "stronger0" up to the last one below
// `strongerClipCount`; the fixture's player has these clips and the last test checks that each one
// ships.
std::set<std::string> allClips() {
    std::set<std::string> clips = {"beep", "off", "on"};
    for (int i = 0; i < strongerClipCount; ++i) {
        clips.insert(assetName(SoundName::Stronger, i));
    }
    return clips;
}

struct Fixture {
    // `clips` are the clips the player has and `undecodable` those it fails to decode. The
    // synthesizer knows one voice, "en_US/awb", and takes 0.4 seconds per number. The voice lambda
    // reads `voice` each time a count is spoken.
    explicit Fixture(std::set<std::string> clips = allClips(), std::set<std::string> undecodable = {})
        : recorder(std::make_shared<media::Recorder>()),
          synthesizer(std::make_shared<media::RecordingSpeechSynthesizer>(
              recorder, std::vector<media::Voice>{{"en_US/awb", "awb", "en-US"}}, 0.4)),
          manager(
              std::make_unique<media::RecordingSoundPlayer>(recorder, std::move(clips), std::move(undecodable)),
              synthesizer, [this](const core::Error& e) { errors.push_back(e.localizedDescription); },
              [this] { return voice; }) {}

    std::shared_ptr<media::Recorder> recorder;
    std::shared_ptr<media::RecordingSpeechSynthesizer> synthesizer;
    std::vector<std::string> errors;
    // Left empty, speech uses the default voice and logs "voice=default".
    std::optional<std::string> voice;
    SoundManager manager;
};

}  // namespace

TEST(SoundManager, EachSoundIndexGivesItsCue) {
    struct Case {
        bool sound;
        int index;
        Lines expected;
    };
    // Index 0 plays a numbered clip, 2 the beep, 3 off and 4 on, each after a stop; 1 and the
    // out-of-range 7 and -1 speak the set count. With sound off nothing plays. For total 21 the
    // clip is 21 % 16 = 5, "stronger5", and set index 2 is spoken as "3".
    const Case cases[] = {
        {true, 0, {"stop", "play stronger5"}},
        {true, 1, {"speak 3 rate=0.70 volume=1.00 voice=default"}},
        {true, 2, {"stop", "play beep"}},
        {true, 3, {"stop", "play off"}},
        {true, 4, {"stop", "play on"}},
        {true, 7, {"speak 3 rate=0.70 volume=1.00 voice=default"}},
        {true, -1, {"speak 3 rate=0.70 volume=1.00 voice=default"}},
        {false, 0, {}},
        {false, 1, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        // the 22nd push-up of the workout, the 3rd of its set
        f.manager.pushUpCounted({c.sound, c.index}, 21, 2);
        EXPECT_EQ(f.recorder->take(), c.expected) << c.sound << " " << c.index;
    }
}

TEST(SoundManager, NumberedClipsCycleOverTheWholeWorkout) {
    Fixture f;
    // The clip follows the workout total modulo 16, so "stronger15" is followed by "stronger0";
    // the set index, restarting every seven, makes no difference.
    for (int total = 0; total < 20; ++total) {
        f.manager.pushUpCounted({true, 0}, total, total % 7);  // sets of seven: the numbering carries on
    }
    Lines expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back("stop");
        expected.push_back("play stronger" + std::to_string(i % 16));
    }
    EXPECT_EQ(f.recorder->take(), expected);
}

TEST(SoundManager, QuickNumbersSpeedUpAndFallBackAfterAPause) {
    Fixture f;
    // Each number comes 0.1 seconds after the one before, so the rate climbs by 0.05 from 0.70: 1
    // at 0.70, up to 5 at 0.90.
    for (int n = 0; n < 5; ++n) {
        f.manager.pushUpCounted({true, 1}, n, n);
        dispatch::manualClock().advance(0.1);  // faster than the voice (0.4 s per number)
    }
    dispatch::manualClock().advance(3);
    // After three quiet seconds the rate is back to 0.70; the new set's "1" follows at once and so
    // gets 0.75.
    f.manager.pushUpCounted({true, 1}, 5, 5);
    f.manager.pushUpCounted({true, 1}, 6, 0);  // first of a new set
    EXPECT_EQ(f.recorder->take(),
              (Lines{"speak 1 rate=0.70 volume=1.00 voice=default", "speak 2 rate=0.75 volume=1.00 voice=default",
                     "speak 3 rate=0.80 volume=1.00 voice=default", "speak 4 rate=0.85 volume=1.00 voice=default",
                     "speak 5 rate=0.90 volume=1.00 voice=default", "speak 6 rate=0.70 volume=1.00 voice=default",
                     "speak 1 rate=0.75 volume=1.00 voice=default"}));
}

TEST(SoundManager, TheSpokenRateIsClampedButKeepsClimbing) {
    Fixture f;
    for (int n = 0; n < 10; ++n) {
        f.manager.textToSpeech().speak(std::to_string(n));
    }
    // The speaker's own rate keeps climbing, 0.7 + 9 × 0.05 = 1.15, while the rate handed to the
    // synthesizer stops at its maximum.
    EXPECT_NEAR(f.manager.textToSpeech().rate(), 0.7f + 9 * 0.05f, 1e-5f);
    const auto events = f.recorder->events();
    EXPECT_FLOAT_EQ(events.back().rate, media::SpeechSynthesizer::maximumRate);
}

TEST(SoundManager, SpeaksInTheChosenVoiceOrTheDefaultOne) {
    Fixture f;
    // A voice the synthesizer knows is used; an empty name and an unknown one both fall back to
    // the default. A second between counts keeps each rate at 0.70.
    f.voice = "en_US/awb";
    f.manager.pushUpCounted({true, 1}, 0, 0);
    f.voice = "";
    dispatch::manualClock().advance(1);
    f.manager.pushUpCounted({true, 1}, 1, 1);
    f.voice = "en_GB/gone";
    dispatch::manualClock().advance(1);
    f.manager.pushUpCounted({true, 1}, 2, 2);
    EXPECT_EQ(f.recorder->take(),
              (Lines{"speak 1 rate=0.70 volume=1.00 voice=en_US/awb", "speak 2 rate=0.70 volume=1.00 voice=default",
                     "speak 3 rate=0.70 volume=1.00 voice=default"}));
}

TEST(SoundManager, MissingClipsAreSilentAndBrokenOnesAreReported) {
    // Only "beep" and "stronger0" exist, and "on" exists but cannot be decoded.
    Fixture f({"beep", "stronger0"}, {"on"});
    f.manager.play(SoundName::Beep, 0);
    f.manager.play(SoundName::off, 0);       // no clip: the beep goes on
    f.manager.play(SoundName::Counting, 0);  // the spoken count has no clip
    f.manager.play(SoundName::on, 0);        // cannot be decoded: the beep is stopped, the error reported
    EXPECT_EQ(f.recorder->take(), (Lines{"stop", "play beep", "stop"}));
    EXPECT_EQ(f.errors, Lines{"on: not a clip that can be decoded"});
}

TEST(SoundManager, RestCuesFollowTheSoundSetting) {
    Fixture f;
    // With sound on, a rest plays "off" at its start and "on" at its end whatever the index; with
    // sound off neither plays.
    f.manager.restStarted({true, 1});
    f.manager.restEnded({true, 1});
    f.manager.restStarted({false, 0});
    f.manager.restEnded({false, 0});
    EXPECT_EQ(f.recorder->take(), (Lines{"stop", "play off", "stop", "play on"}));
}

TEST(SoundManager, ReleasingTheSpeakerStopsSpeechAtOnce) {
    auto recorder = std::make_shared<media::Recorder>();
    auto synthesizer = std::make_shared<media::RecordingSpeechSynthesizer>(recorder);
    {
        // The speaker lives only in this scope; leaving it is expected to stop the synthesizer at
        // once.
        TextToSpeech speaker(synthesizer);
        speaker.speak("1");
        EXPECT_TRUE(synthesizer->isSpeaking());
    }
    EXPECT_FALSE(synthesizer->isSpeaking());
    EXPECT_EQ(recorder->take(), (Lines{"speak 1 rate=0.70 volume=1.00 voice=default", "stop speaking"}));
}

TEST(SoundManager, SpeechIsWarmedUpOnlyForTheSpokenCount) {
    // Each row holds the sound setting, the index and whether speech is warmed up: only the spoken
    // indexes 1, 7 and -1, and only with sound on.
    const std::tuple<bool, int, bool> cases[] = {{true, 1, true},  {true, 7, true},  {true, -1, true},
                                                 {true, 0, false}, {true, 2, false}, {true, 3, false},
                                                 {true, 4, false}, {false, 1, false}};
    for (const auto& [sound, index, warm] : cases) {
        EXPECT_EQ(SoundManager::shouldWarmUpSpeech({sound, index}), warm) << sound << " " << index;
    }
}

TEST(SoundName, NamesIndexesAndTheShippedClips) {
    EXPECT_EQ(rawValue(SoundName::Stronger), "Stronger");
    EXPECT_EQ(rawValue(SoundName::Counting), "Counting");
    EXPECT_EQ(rawValue(SoundName::Beep), "Beep");
    EXPECT_EQ(rawValue(SoundName::off), "off");
    EXPECT_EQ(rawValue(SoundName::on), "on");
    // The index table runs from 0 to 4, in the order of `allSoundNames`.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(soundNameForIndex(i), allSoundNames[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(assetName(SoundName::Stronger, 15), "stronger15");
    // The spoken count has no clip, so its asset name is empty.
    EXPECT_EQ(assetName(SoundName::Counting, 3), "");
    // every cue the manager can play ships as a clip
    media::QtSoundPlayer shipped(media::SoundPlayer::soundsFolder());
    for (const std::string& clip : allClips()) {
        EXPECT_TRUE(shipped.hasClip(clip)) << clip;
    }
}
