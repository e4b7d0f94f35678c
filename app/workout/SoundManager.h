#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/Error.h"
#include "media/SoundPlayer.h"
#include "workout/SoundName.h"
#include "workout/TextToSpeech.h"

namespace workout {

// The sound settings the counting cues depend on, read by the caller when a cue is due.
struct SoundSettings {
    bool sound = true;   // any cue at all
    int soundIndex = 1;  // which cue (SoundName order; anything else is the spoken count)
};

// Plays the counting cues and speaks the count. A new clip cuts the previous one off; clips never overlap.
class SoundManager {
public:
    // Receives the reason a clip could not be played (the app reports it as an error).
    using ErrorSink = std::function<void(const core::Error&)>;

    SoundManager(std::unique_ptr<media::SoundPlayer> player = media::SoundPlayer::make(),
                 std::shared_ptr<media::SpeechSynthesizer> synthesizer = media::SpeechSynthesizer::shared(),
                 ErrorSink errorSink = {}, TextToSpeech::VoiceIdentifier voiceIdentifier = {});

    // Plays the clip of the sound (`index` only matters for `Stronger`). A sound without a clip changes
    // nothing, not even the clip playing.
    void play(SoundName sound, int index);
    TextToSpeech& textToSpeech() { return textToSpeech_; }

    // The cue of one counted push-up, from the counts before it is stored: the spoken count says the push-up's
    // number in its set; the numbered clips cycle over the whole workout; the other cues ignore the counts.
    void pushUpCounted(const SoundSettings& settings, int workoutTotalBefore, int setCountBefore);
    // The cues of a rest: "off" when it starts, "on" when it ends.
    void restStarted(const SoundSettings& settings);
    void restEnded(const SoundSettings& settings);

    // Whether becoming active should warm up speech: sound on and the spoken count chosen.
    static bool shouldWarmUpSpeech(const SoundSettings& settings);

private:
    std::unique_ptr<media::SoundPlayer> player_;
    ErrorSink errorSink_;
    TextToSpeech textToSpeech_;
};

}  // namespace workout
