#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/SpeechSynthesizer.h"

namespace workout {

// Speaks the count. Every speaker shares the process's one synthesizer. When push-ups come faster than the
// voice can say the numbers, each waiting number is said a little faster than the one before; once the voice
// has caught up, the rate falls back to the default. Releasing a speaker stops the shared synthesizer at once.
class TextToSpeech {
public:
    using VoiceIdentifier = std::function<std::optional<std::string>()>;
    static constexpr float speedUp = 0.05f;  // added per number said while the voice is still speaking

    // `voiceIdentifier` is asked at every utterance: the chosen voice, or none (or empty) for the default one.
    explicit TextToSpeech(std::shared_ptr<media::SpeechSynthesizer> synthesizer = media::SpeechSynthesizer::shared(),
                          VoiceIdentifier voiceIdentifier = {});
    ~TextToSpeech();
    TextToSpeech(const TextToSpeech&) = delete;
    TextToSpeech& operator=(const TextToSpeech&) = delete;

    void speak(const std::string& text);

    // The rate of the last utterance before clamping to the synthesizer's range.
    float rate() const { return rate_; }
    // The synthesizer's default rate plus 0.2.
    static float defaultRate();
    media::SpeechSynthesizer& synthesizer() { return *synthesizer_; }

private:
    std::shared_ptr<media::SpeechSynthesizer> synthesizer_;
    VoiceIdentifier voiceIdentifier_;
    float rate_ = defaultRate();
};

}  // namespace workout
