// The real player and synthesizer on the application thread. CI has no audio device: both must carry on
// without failing or waiting.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <set>

#include "media/QtSoundPlayer.h"
#include "media/QtSpeechSynthesizer.h"

using namespace media;

TEST(QtMedia, PlaysAndStopsClipsWithOrWithoutAnAudioDevice) {
    // The test program must create a QCoreApplication before this test runs.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    QtSoundPlayer player(SoundPlayer::soundsFolder());
    for (const char* name : {"stronger0", "stronger1", "beep", "off", "on"}) {
        const auto played = player.play(name);
        // Every play must succeed, with or without an audio device; the failure text is printed
        // only when one fails.
        EXPECT_TRUE(played) << name << ": " << (played ? "" : played.error().localizedDescription);
        // Processing events between clips lets the player's queued work run before the next play.
        QCoreApplication::processEvents();
    }
    player.setVolume(0.5f);
    player.stop();
    QCoreApplication::processEvents();
}

TEST(QtMedia, SpeechNeverBlocksAndListsVoicesOnce) {
    auto synthesizer = std::make_unique<QtSpeechSynthesizer>();
    const auto voices = synthesizer->voices();
    std::set<std::string> identifiers;
    for (const Voice& v : voices) {
        EXPECT_FALSE(v.name.empty());
        // set::insert returns false for a repeated identifier, so each voice must have its own
        // identifier.
        EXPECT_TRUE(identifiers.insert(v.identifier).second) << v.identifier;
    }
    synthesizer->warmUp();
    synthesizer->speak({"1", 0.7f, 1.0f, std::nullopt});
    // The three utterances use the default voice, the last listed voice if there is one, and an
    // unknown identifier; none may fail.
    synthesizer->speak({"2", 0.75f, 1.0f, voices.empty() ? std::nullopt : std::optional(voices.back().identifier)});
    synthesizer->speak({"3", 0.8f, 1.0f, std::string("no/such voice")});
    QCoreApplication::processEvents();
    synthesizer->stop();
    EXPECT_FALSE(synthesizer->isSpeaking());
    // The synthesizer is destroyed before events are processed, so any events it left run after it
    // is gone.
    synthesizer.reset();
    QCoreApplication::processEvents();
}
