/*
 * Implements SoundPlayer without audio. Successful plays, stops and volume changes each become an
 * event on the shared Recorder, carrying the volume in force. Unknown or undecodable names fail
 * with an error and record nothing.
 */
#pragma once

// A player for tests: knows a set of clips (and some that cannot be decoded) and records what it is asked.

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "media/Recorder.h"
#include "media/SoundPlayer.h"

namespace media {

class RecordingSoundPlayer final : public SoundPlayer {
public:
    RecordingSoundPlayer(std::shared_ptr<Recorder> recorder, std::set<std::string> clips,
                         std::set<std::string> undecodable = {})
        : recorder_(std::move(recorder)), clips_(std::move(clips)), undecodable_(std::move(undecodable)) {}

    bool hasClip(const std::string& name) const override {
        // Undecodable clips count as present, so a hasClip check passes and the failure only
        // appears at play.
        return clips_.contains(name) || undecodable_.contains(name);
    }
    core::Result<void> play(const std::string& name) override {
        // Checked before clips_, so a name in both sets still fails as unplayable.
        if (undecodable_.contains(name)) {
            return core::Error::make(errorDomain, unplayableClip, name + ": not a clip that can be decoded");
        }
        if (!clips_.contains(name)) return core::Error::make(errorDomain, noSuchClip, name + ": no such clip");
        recorder_->add({Recorder::Event::Kind::play, name, 0, volume_, {}});
        return {};
    }
    void stop() override { recorder_->add({Recorder::Event::Kind::stop, {}, 0, volume_, {}}); }
    void setVolume(float volume) override {
        // A volume of 1.5 is stored as 1.0 and -0.2 as 0.0; the event and volume() both show the
        // clamped value.
        volume_ = std::clamp(volume, 0.0f, 1.0f);
        recorder_->add({Recorder::Event::Kind::volume, {}, 0, volume_, {}});
    }
    float volume() const override { return volume_; }

private:
    std::shared_ptr<Recorder> recorder_;
    std::set<std::string> clips_;
    std::set<std::string> undecodable_;
    float volume_ = 1.0f;
};

}  // namespace media
