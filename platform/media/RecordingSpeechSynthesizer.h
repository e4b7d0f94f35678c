#pragma once

#include <memory>
#include <mutex>

#include "Recorder.h"
#include "SpeechSynthesizer.h"

namespace media {

// A synthesizer for tests: records each utterance as it is handed over, and is "speaking" while the
// utterances it was given would still be heard, each taking `secondsPerUtterance` on the dispatch clock.
class RecordingSpeechSynthesizer final : public SpeechSynthesizer {
public:
    explicit RecordingSpeechSynthesizer(std::shared_ptr<Recorder> recorder, std::vector<Voice> voices = {},
                                        double secondsPerUtterance = 0.5);

    void speak(Utterance utterance) override;
    void stop() override;
    bool isSpeaking() const override;
    std::vector<Voice> voices() const override;

private:
    std::shared_ptr<Recorder> recorder_;
    std::vector<Voice> voices_;
    double secondsPerUtterance_;
    mutable std::mutex mutex_;
    double speakingUntil_ = 0;  // clock uptime
};

}  // namespace media
