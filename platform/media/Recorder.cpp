/*
 * Keeps an ordered, mutex-guarded list of the events reported by the recording player and
 * synthesizer, and describes each one as a line of text for tests. take describes and clears the
 * list in one locked step, so an event added meanwhile is neither lost nor reported twice.
 */
#include "Recorder.h"

#include <cstdio>

namespace media {
namespace {

// Values are written with two decimals, so 0.5f becomes "0.50" and tests can compare rates and
// volumes as fixed text.
std::string fixed2(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

}  // namespace

std::string Recorder::Event::describe() const {
    switch (kind) {
        case Kind::play:
            return "play " + subject;
        case Kind::stop:
            return "stop";
        case Kind::volume:
            return "volume " + fixed2(volume);
        case Kind::speak:
            return "speak " + subject + " rate=" + fixed2(rate) + " volume=" + fixed2(volume) + " voice=" + voice;
        case Kind::stopSpeaking:
            return "stop speaking";
    }
    // This is reached only for a Kind value outside the enumerators, and gives an empty line.
    return {};
}

void Recorder::add(Event event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<Recorder::Event> Recorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> Recorder::take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> described;
    described.reserve(events_.size());
    for (const Event& e : events_) {
        described.push_back(e.describe());
    }
    events_.clear();
    return described;
}

}  // namespace media
