/*
 * Holds the process-wide synthesizer behind a mutex. It creates the Qt synthesizer on first use
 * unless setShared has installed another. It also maps the app's speech rate onto the engine's
 * range.
 */
#include "SpeechSynthesizer.h"

#include <algorithm>
#include <mutex>

#include "QtSpeechSynthesizer.h"

namespace media {
namespace {

std::mutex gSharedMutex;
std::shared_ptr<SpeechSynthesizer> gShared;

}  // namespace

std::shared_ptr<SpeechSynthesizer> SpeechSynthesizer::shared() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) {
        gShared = std::make_shared<QtSpeechSynthesizer>();
    }
    return gShared;
}

// Callers already holding the previous synthesizer keep it. Passing null makes the next shared()
// create a fresh Qt synthesizer.
void SpeechSynthesizer::setShared(std::shared_ptr<SpeechSynthesizer> synthesizer) {
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(synthesizer);
}

double engineRate(float rate) {
    const float r = std::clamp(rate, SpeechSynthesizer::minimumRate, SpeechSynthesizer::maximumRate);
    if (r < SpeechSynthesizer::defaultRate) {
        return (r - SpeechSynthesizer::defaultRate) / (SpeechSynthesizer::defaultRate - SpeechSynthesizer::minimumRate);
    }
    return (r - SpeechSynthesizer::defaultRate) / (SpeechSynthesizer::maximumRate - SpeechSynthesizer::defaultRate);
}

}  // namespace media
