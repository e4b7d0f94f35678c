/*
 * Keeps a process-wide record of the requested category, options and active flag, each read and
 * written under one mutex. The mode argument is ignored and every setter succeeds.
 */
#include "AudioSession.h"

namespace media {

// The session is allocated once and never deleted, so it stays usable even during static
// destruction.
AudioSession& AudioSession::shared() {
    static AudioSession* session = new AudioSession;
    return *session;
}

core::Result<void> AudioSession::setCategory(Category category, Mode /*mode*/, Options options) {
    std::lock_guard lock(mutex_);
    category_ = category;
    options_ = options;
    return {};
}

core::Result<void> AudioSession::setActive(bool active) {
    std::lock_guard lock(mutex_);
    active_ = active;
    return {};
}

AudioSession::Category AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

AudioSession::Options AudioSession::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

}  // namespace media
