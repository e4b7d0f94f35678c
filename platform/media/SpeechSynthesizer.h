#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

struct Voice {
    std::string identifier;  // stable across runs: "<locale>/<name>", e.g. "en_US/slt"
    std::string name;
    std::string language;  // BCP 47, e.g. "en-US"
};

struct Utterance {
    std::string text;
    float rate = 0.5f;                           // SpeechSynthesizer::minimumRate to maximumRate
    float volume = 1.0f;                         // 0 to 1
    std::optional<std::string> voiceIdentifier;  // none, or a voice that is not installed: the default voice
};

// Speaks utterances one after another: an utterance handed over while another is spoken waits its turn.
// Callable from any thread.
class SpeechSynthesizer {
public:
    // The app's rate range; the engine's own range is mapped onto it.
    static constexpr float minimumRate = 0.0f;
    static constexpr float defaultRate = 0.5f;
    static constexpr float maximumRate = 1.0f;

    virtual ~SpeechSynthesizer() = default;
    virtual void speak(Utterance utterance) = 0;
    // Stops speaking at once and drops the utterances waiting.
    virtual void stop() = 0;
    // Speaking, or utterances waiting.
    virtual bool isSpeaking() const = 0;
    virtual std::vector<Voice> voices() const = 0;

    // A silent utterance that loads the engine, so that the first spoken number comes without delay.
    void warmUp() { speak({"preload", defaultRate, 0.0f, std::nullopt}); }

    // The process's synthesizer, shared by every speaker: the system's speech engine unless replaced.
    static std::shared_ptr<SpeechSynthesizer> shared();
    static void setShared(std::shared_ptr<SpeechSynthesizer> synthesizer);
};

// The engine's rate (-1 slowest, 0 normal, 1 fastest) for a rate of the app's range (clamped to it).
double engineRate(float rate);

}  // namespace media
