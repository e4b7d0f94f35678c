/*
 * A test synthesizer that records each utterance in the shared Recorder with the voice it would
 * use. It simulates speaking time on the dispatch clock: each utterance pushes a deadline forward,
 * and isSpeaking compares the clock with that deadline.
 */
#include "RecordingSpeechSynthesizer.h"

#include <algorithm>

#include "dispatch/Clock.h"

namespace media {

RecordingSpeechSynthesizer::RecordingSpeechSynthesizer(std::shared_ptr<Recorder> recorder, std::vector<Voice> voices,
                                                       double secondsPerUtterance)
    : recorder_(std::move(recorder)), voices_(std::move(voices)), secondsPerUtterance_(secondsPerUtterance) {}

void RecordingSpeechSynthesizer::speak(Utterance utterance) {
    // An identifier that is not among the given voices is recorded as "default", the voice it
    // falls back to.
    std::string voice = "default";
    if (utterance.voiceIdentifier) {
        const bool installed = std::any_of(voices_.begin(), voices_.end(),
                                           [&](const Voice& v) { return v.identifier == *utterance.voiceIdentifier; });
        if (installed) {
            voice = *utterance.voiceIdentifier;
        }
    }
    {
        std::lock_guard lock(mutex_);
        const double now = dispatch::Clock::current().uptime();
        // Utterances follow one another. With 0.5 s each, two speaks at uptime 10 set the deadline
        // to 10.5 and then 11.0. A speak made after the deadline has passed starts counting from
        // now.
        speakingUntil_ = std::max(now, speakingUntil_) + secondsPerUtterance_;
    }
    recorder_->add({Recorder::Event::Kind::speak, utterance.text, utterance.rate, utterance.volume, voice});
}

void RecordingSpeechSynthesizer::stop() {
    {
        std::lock_guard lock(mutex_);
        // A deadline of zero lies at the clock's start, so isSpeaking turns false.
        speakingUntil_ = 0;
    }
    recorder_->add({Recorder::Event::Kind::stopSpeaking, {}, 0, 1, {}});
}

bool RecordingSpeechSynthesizer::isSpeaking() const {
    std::lock_guard lock(mutex_);
    return dispatch::Clock::current().uptime() < speakingUntil_;
}

std::vector<Voice> RecordingSpeechSynthesizer::voices() const { return voices_; }

}  // namespace media
