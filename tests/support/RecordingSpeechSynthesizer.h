/*
 * Implements SpeechSynthesizer with no audio. speak pushes a deadline on the dispatch clock
 * forward, queueing each utterance behind any still playing, and then records a speak event. stop
 * clears the deadline. isSpeaking compares the clock's uptime with that deadline, so tests end
 * speech by advancing the clock.
 */
#pragma once

// A synthesizer for tests: records each utterance as it is handed over, and is "speaking" while the
// utterances it was given would still be heard, each taking `secondsPerUtterance` on the dispatch clock.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch/Clock.h"
#include "media/Recorder.h"
#include "media/SpeechSynthesizer.h"

namespace media {

class RecordingSpeechSynthesizer final : public SpeechSynthesizer {
public:
    explicit RecordingSpeechSynthesizer(std::shared_ptr<Recorder> recorder, std::vector<Voice> voices = {},
                                        double secondsPerUtterance = 0.5)
        : recorder_(std::move(recorder)), voices_(std::move(voices)), secondsPerUtterance_(secondsPerUtterance) {}

    void speak(Utterance utterance) override {
        // An identifier that is not among voices_ is recorded as "default", so the event shows
        // whether the requested voice was installed.
        std::string voice = "default";
        if (utterance.voiceIdentifier) {
            const bool installed = std::any_of(voices_.begin(), voices_.end(), [&](const Voice& v) {
                return v.identifier == *utterance.voiceIdentifier;
            });
            if (installed) voice = *utterance.voiceIdentifier;
        }
        {
            std::lock_guard lock(mutex_);
            const double now = dispatch::Clock::current().uptime();
            // At uptime 10 with nothing playing, three calls set the deadline to 10.5, 11.0 and
            // 11.5. Once the clock passes the deadline, the next utterance counts from the current
            // uptime instead.
            speakingUntil_ = std::max(now, speakingUntil_) + secondsPerUtterance_;
        }
        recorder_->add({Recorder::Event::Kind::speak, utterance.text, utterance.rate, utterance.volume, voice});
    }
    void stop() override {
        {
            std::lock_guard lock(mutex_);
            speakingUntil_ = 0;
        }
        // A stop event carries rate 0 and volume 1 whatever was spoken last.
        recorder_->add({Recorder::Event::Kind::stopSpeaking, {}, 0, 1, {}});
    }
    bool isSpeaking() const override {
        std::lock_guard lock(mutex_);
        return dispatch::Clock::current().uptime() < speakingUntil_;
    }
    std::vector<Voice> voices() const override { return voices_; }

private:
    std::shared_ptr<Recorder> recorder_;
    std::vector<Voice> voices_;
    double secondsPerUtterance_;
    mutable std::mutex mutex_;
    double speakingUntil_ = 0;  // clock uptime
};

}  // namespace media
