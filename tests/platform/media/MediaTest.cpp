/*
 * Tests the media layer, from the recording fakes up to the Qt sound player and the audio session.
 * The recording player and synthesizer write into one shared Recorder, so a single take() shows
 * the calls of both in the order they happened. The speaking test moves time forward with the
 * manual clock. The WAV checks run inspectWav over the shipped cue clips, and over damaged copies
 * of beep.wav written to a temporary folder. Each failure is matched by its full localized text,
 * which failureText pulls out of any Result.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "RecordingSoundPlayer.h"
#include "RecordingSpeechSynthesizer.h"
#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "media/AudioSession.h"
#include "media/QtSoundPlayer.h"
#include "media/WavFile.h"

using namespace media;
using Lines = std::vector<std::string>;

namespace {

// Why an operation failed; nothing when it succeeded.
template <class T>
std::optional<std::string> failureText(const core::Result<T>& result) {
    // An engaged Result means success, so the optional stays empty and the expectations can
    // compare it with std::nullopt.
    if (result) return std::nullopt;
    return result.error().localizedDescription;
}

}  // namespace

TEST(RecordingMedia, PlayerAndSynthesizerShareOneOrderedRecord) {
    auto recorder = std::make_shared<Recorder>();
    // The second list names clips the player knows and plays; the third names clips it knows but
    // cannot play, as the checks on "broken" show.
    RecordingSoundPlayer player(recorder, {"beep", "on"}, {"broken"});
    // Only en_US/slt is known, so the utterance asking for en_US/missing is recorded with
    // voice=default.
    RecordingSpeechSynthesizer synthesizer(recorder, {{"en_US/slt", "slt", "en-US"}});

    EXPECT_TRUE(player.hasClip("beep"));
    EXPECT_TRUE(player.hasClip("broken"));
    EXPECT_FALSE(player.hasClip("off"));
    EXPECT_EQ(failureText(player.play("beep")), std::nullopt);
    synthesizer.speak({"1", 0.7f, 1.0f, "en_US/slt"});
    synthesizer.speak({"2", 0.75f, 1.0f, "en_US/missing"});
    EXPECT_EQ(failureText(player.play("broken")), std::optional<std::string>("broken: not a clip that can be decoded"));
    // An unplayable clip fails with unplayableClip and an unknown one with noSuchClip; neither
    // failure is recorded, since the take holds only "play beep".
    EXPECT_EQ(player.play("broken").error().code, unplayableClip);
    EXPECT_EQ(player.play("off").error().code, noSuchClip);
    // The record expects volume 1.00 here, so a volume above one is kept at one.
    player.setVolume(2.0f);
    player.stop();
    // warmUp is recorded as a silent "preload" utterance at rate 0.50 and volume 0, as the last
    // expected line shows.
    synthesizer.warmUp();
    // take() returns every line recorded so far, in order; rates and volumes are printed with two
    // decimals.
    EXPECT_EQ(recorder->take(), (Lines{"play beep", "speak 1 rate=0.70 volume=1.00 voice=en_US/slt",
                                       "speak 2 rate=0.75 volume=1.00 voice=default", "volume 1.00", "stop",
                                       "speak preload rate=0.50 volume=0.00 voice=default"}));
}

TEST(RecordingMedia, SynthesizerSpeaksForAsLongAsItsUtterancesLast) {
    auto recorder = std::make_shared<Recorder>();
    // Each utterance counts 0.5 seconds of the manual clock, so the two queued below keep speaking
    // until 1.0.
    RecordingSpeechSynthesizer synthesizer(recorder, {}, 0.5);
    EXPECT_FALSE(synthesizer.isSpeaking());
    synthesizer.speak({"1"});
    synthesizer.speak({"2"});  // waits its turn: speaking for a second in all
    dispatch::manualClock().advance(0.9);
    EXPECT_TRUE(synthesizer.isSpeaking());
    // This advance lands exactly on the end of the second utterance, and speaking is over.
    dispatch::manualClock().advance(0.1);
    EXPECT_FALSE(synthesizer.isSpeaking());
    synthesizer.speak({"3"});
    // stop ends speaking at once, with no clock advance, even though an utterance was just queued.
    synthesizer.stop();
    EXPECT_FALSE(synthesizer.isSpeaking());
}

TEST(SpeechRate, AppRangeMapsOntoTheEngineRange) {
    // The pairs show a linear map, engine = 2 * rate - 1, taking 0..1 onto -1..1. For example, 0.7
    // gives 0.4, while 1.3 and -0.2 are clamped to the ends.
    const std::pair<float, double> cases[] = {{0.0f, -1.0}, {0.25f, -0.5}, {0.5f, 0.0},  {0.7f, 0.4},
                                              {1.0f, 1.0},  {1.3f, 1.0},   {-0.2f, -1.0}};
    for (const auto& [rate, engine] : cases) {
        EXPECT_NEAR(engineRate(rate), engine, 1e-6) << rate;
    }
}

TEST(Sounds, EveryCueIsASmallPcmClip) {
    const auto folder = SoundPlayer::soundsFolder();
    // The three named cues plus stronger0 to stronger15 are every file checked here.
    std::vector<std::string> names = {"beep", "off", "on"};
    for (int i = 0; i < 16; ++i) {
        names.push_back("stronger" + std::to_string(i));
    }
    for (const std::string& name : names) {
        const auto file = folder / (name + ".wav");
        const WavResult wav = inspectWav(file);
        // ASSERT ends the test at the first clip that can't be read, because the checks below
        // dereference wav.
        ASSERT_TRUE(wav) << *failureText(wav);
        EXPECT_EQ(wav->channels, 1) << name;
        // Each cue must be mono, last between 0.1 and 1 second, and stay under 30 KiB on disk.
        EXPECT_GE(wav->duration(), 0.1) << name;
        EXPECT_LE(wav->duration(), 1.0) << name;
        EXPECT_LT(std::filesystem::file_size(file), 30u * 1024u) << name;
    }
}

TEST(Sounds, BrokenClipsAreRejectedWithAReason) {
    plimset::test::TemporaryFolder folder;
    std::string good;
    {
        // The damaged clips are copies of the real beep.wav, so each differs from a valid file
        // only where it is cut or changed.
        std::ifstream in(SoundPlayer::soundsFolder() / "beep.wav", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The edits below write up to index 42 and cut at 36, so the source file must be longer than
    // that.
    ASSERT_GT(good.size(), 100u);
    std::string compressed = good;
    compressed[20] = 2;  // format tag: ADPCM
    std::string longData = good;
    longData[40] = '\x7f';  // the data chunk claims more bytes than the file has
    longData[41] = '\x7f';
    longData[42] = '\x7f';
    // Each reason is checked in full behind the file name; for example, the copy cut to 30 bytes
    // is clip2.wav and must fail with chunk "fmt " runs past the end of the file.
    const std::pair<std::string, std::string> cases[] = {
        {"", "not a WAV file"},
        {"hello, this is not audio at all", "not a WAV file"},
        {good.substr(0, 30), "chunk \"fmt \" runs past the end of the file"},
        {compressed, "not uncompressed PCM"},
        {longData, "chunk \"data\" runs past the end of the file"},
        {good.substr(0, 36), "no data chunk"},
    };
    int n = 0;
    for (const auto& [bytes, why] : cases) {
        const auto file = folder.path() / ("clip" + std::to_string(n++) + ".wav");
        // The temporary ofstream is flushed and closed at the end of this statement, before
        // inspectWav reads the file.
        std::ofstream(file, std::ios::binary) << bytes;
        const WavResult wav = inspectWav(file);
        EXPECT_FALSE(wav);
        EXPECT_EQ(failureText(wav), file.filename().string() + ": " + why);
    }
}

TEST(QtSoundPlayerWithoutApplication, KnowsItsClipsAndStaysSilent) {
    plimset::test::TemporaryFolder folder;
    std::ofstream(folder.path() / "junk.wav") << "not audio";
    std::filesystem::copy_file(SoundPlayer::soundsFolder() / "beep.wav", folder.path() / "beep.wav");
    // The player knows only the clips in the folder it is given: "on" is shipped but not copied
    // here, and an empty name or a name that climbs out of the folder is no clip.
    QtSoundPlayer player(folder.path());
    EXPECT_TRUE(player.hasClip("beep"));
    EXPECT_FALSE(player.hasClip("on"));
    EXPECT_FALSE(player.hasClip(""));
    EXPECT_FALSE(player.hasClip("../sounds/beep"));
    EXPECT_EQ(failureText(player.play("beep")), std::nullopt);  // no application object: silent, logged
    // A file that exists but can't be parsed fails with the WAV reason behind its file name, while
    // an unknown name fails with the bare clip name.
    EXPECT_EQ(failureText(player.play("junk")), std::optional<std::string>("junk.wav: not a WAV file"));
    EXPECT_EQ(failureText(player.play("on")), std::optional<std::string>("on: no such clip"));
    player.setVolume(0.25f);
    EXPECT_FLOAT_EQ(player.volume(), 0.25f);
    player.stop();
}

TEST(AudioSession, KeepsWhatTheAppAskedFor) {
    AudioSession& session = AudioSession::shared();
    // The test reads back the category, options and active flag it just set, with mixWithOthers
    // asked for in the brace list.
    EXPECT_TRUE(session.setCategory(AudioSession::Category::playback, AudioSession::Mode::standard, {true}));
    EXPECT_TRUE(session.setActive(true));
    EXPECT_EQ(session.category(), AudioSession::Category::playback);
    EXPECT_TRUE(session.options().mixWithOthers);
    EXPECT_TRUE(session.isActive());
}
