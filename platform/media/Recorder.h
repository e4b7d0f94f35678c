#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace media {

// What the recording player and synthesizer were asked to do, in order, shared between them so that tests
// see clips and speech in one sequence. Thread-safe.
class Recorder {
public:
    struct Event {
        enum class Kind { play, stop, volume, speak, stopSpeaking } kind;
        std::string subject;  // clip name or spoken text
        float rate = 0;
        float volume = 1;
        std::string voice;  // the voice used: its identifier, or "default"

        // "play beep", "stop", "volume 0.50", "speak 3 rate=0.70 volume=1.00 voice=default", "stop speaking"
        std::string describe() const;
    };

    void add(Event event);
    std::vector<Event> events() const;
    // Every event described, then forgotten.
    std::vector<std::string> take();

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace media
