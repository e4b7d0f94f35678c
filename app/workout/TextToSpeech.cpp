/*
 * Turns each count into an utterance on the shared synthesizer, picking its rate from whether the
 * voice is still busy and its voice from the identifier callback.
 */
#include "TextToSpeech.h"

#include <algorithm>

namespace workout {

TextToSpeech::TextToSpeech(std::shared_ptr<media::SpeechSynthesizer> synthesizer, VoiceIdentifier voiceIdentifier)
    : synthesizer_(std::move(synthesizer)), voiceIdentifier_(std::move(voiceIdentifier)) {}

TextToSpeech::~TextToSpeech() { synthesizer_->stop(); }

float TextToSpeech::defaultRate() { return media::SpeechSynthesizer::defaultRate + 0.2f; }

void TextToSpeech::speak(const std::string& text) {
    // Example with default rate d: a number said while the voice is busy gets d + 0.05 and the
    // next d + 0.10; an idle voice resets it to d. rate_ itself is not clamped, so it keeps rising
    // while the voice stays busy.
    rate_ = synthesizer_->isSpeaking() ? rate_ + speedUp : defaultRate();
    media::Utterance utterance;
    utterance.text = text;
    utterance.rate = std::clamp(rate_, media::SpeechSynthesizer::minimumRate, media::SpeechSynthesizer::maximumRate);
    if (voiceIdentifier_) {
        if (auto voice = voiceIdentifier_(); voice && !voice->empty()) {
            utterance.voiceIdentifier = std::move(voice);
        }
    }
    synthesizer_->speak(std::move(utterance));
}

}  // namespace workout
