/*
 * A test player that answers from two fixed sets of names and plays nothing. Each accepted call is
 * recorded in the shared Recorder together with the volume at that moment.
 */
#include "RecordingSoundPlayer.h"

#include <algorithm>

namespace media {

RecordingSoundPlayer::RecordingSoundPlayer(std::shared_ptr<Recorder> recorder, std::set<std::string> clips,
                                           std::set<std::string> undecodable)
    : recorder_(std::move(recorder)), clips_(std::move(clips)), undecodable_(std::move(undecodable)) {}

bool RecordingSoundPlayer::hasClip(const std::string& name) const {
    // Undecodable clips still exist, so hasClip reports true for them and only play fails.
    return clips_.contains(name) || undecodable_.contains(name);
}

core::Result<void> RecordingSoundPlayer::play(const std::string& name) {
    // This set is checked first, so a name in both sets fails as unplayableClip. A failed play
    // records nothing.
    if (undecodable_.contains(name)) {
        return core::Error::make(errorDomain, unplayableClip, name + ": not a clip that can be decoded");
    }
    if (!clips_.contains(name)) {
        return core::Error::make(errorDomain, noSuchClip, name + ": no such clip");
    }
    recorder_->add({Recorder::Event::Kind::play, name, 0, volume_, {}});
    return {};
}

// A stop is recorded even when nothing is playing.
void RecordingSoundPlayer::stop() { recorder_->add({Recorder::Event::Kind::stop, {}, 0, volume_, {}}); }

void RecordingSoundPlayer::setVolume(float volume) {
    // The volume is clamped before it is recorded; for example, 2.0 is recorded as "volume 1.00".
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    recorder_->add({Recorder::Event::Kind::volume, {}, 0, volume_, {}});
}

float RecordingSoundPlayer::volume() const { return volume_; }

}  // namespace media
