#pragma once

#include <atomic>
#include <memory>

#include "SpeechSynthesizer.h"

namespace media {

// The system's speech engine (flite when installed) behind SpeechSynthesizer. The engine lives on the
// application thread and is created at the first utterance; calls from other threads are queued there. Without
// an application object or an audio output nothing is heard, the reason is logged once, and nothing waits.
class QtSpeechSynthesizer final : public SpeechSynthesizer {
public:
    QtSpeechSynthesizer();
    ~QtSpeechSynthesizer() override;

    void speak(Utterance utterance) override;
    void stop() override;
    bool isSpeaking() const override;
    // The installed voices; off the application thread, those known from the engine's creation.
    std::vector<Voice> voices() const override;

private:
    struct Engine;
    std::shared_ptr<Engine> engine_;  // touched on the application thread only, apart from its atomics
};

}  // namespace media
