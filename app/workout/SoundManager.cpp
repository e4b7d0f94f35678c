/*
 * Turns the sound settings into cues. A counted push-up either speaks its number in the set
 * through text-to-speech or plays a clip named from the chosen `SoundName`, and rests play the
 * "off" and "on" clips. Every clip goes through `play`, which sends failures to the error sink; by
 * default that writes a line to the standard log.
 */
#include "SoundManager.h"

#include <iostream>

namespace workout {

SoundManager::SoundManager(std::unique_ptr<media::SoundPlayer> player,
                           std::shared_ptr<media::SpeechSynthesizer> synthesizer, ErrorSink errorSink,
                           TextToSpeech::VoiceIdentifier voiceIdentifier)
    : player_(std::move(player)),
      errorSink_(errorSink ? std::move(errorSink) : ErrorSink([](const core::Error& error) {
          std::clog << "sound: " << error.localizedDescription << '\n';
      })),
      textToSpeech_(std::move(synthesizer), std::move(voiceIdentifier)) {}

void SoundManager::play(SoundName sound, int index) {
    const std::string name = assetName(sound, index);
    // The return comes before `stop`, so a clip already playing is left alone.
    if (!player_->hasClip(name)) {
        return;
    }
    // Stopping first keeps only one clip sounding at a time.
    player_->stop();
    if (const auto played = player_->play(name); !played) {
        errorSink_(played.error());
    }
}

void SoundManager::pushUpCounted(const SoundSettings& settings, int workoutTotalBefore, int setCountBefore) {
    if (!settings.sound) {
        return;
    }
    switch (const SoundName sound = soundNameForIndex(settings.soundIndex)) {
        case SoundName::Counting:
            // The count is one past the set's count before storing: with 4 already in the set, it
            // says "5".
            textToSpeech_.speak(std::to_string(setCountBefore + 1));
            break;
        case SoundName::Stronger:
            // With 17 push-ups before this one, 17 % 16 = 1 plays "stronger1".
            play(sound, workoutTotalBefore % strongerClipCount);
            break;
        case SoundName::Beep:
        case SoundName::off:
        case SoundName::on:
            // `assetName` ignores the index for these cues.
            play(sound, workoutTotalBefore);
            break;
    }
}

void SoundManager::restStarted(const SoundSettings& settings) {
    if (settings.sound) {
        play(SoundName::off, 0);
    }
}

void SoundManager::restEnded(const SoundSettings& settings) {
    if (settings.sound) {
        play(SoundName::on, 0);
    }
}

bool SoundManager::shouldWarmUpSpeech(const SoundSettings& settings) {
    return settings.sound && soundNameForIndex(settings.soundIndex) == SoundName::Counting;
}

}  // namespace workout
