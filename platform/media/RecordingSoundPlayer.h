#pragma once

#include <memory>
#include <set>

#include "Recorder.h"
#include "SoundPlayer.h"

namespace media {

// A player for tests: knows a set of clips (and some that cannot be decoded) and records what it is asked.
class RecordingSoundPlayer final : public SoundPlayer {
public:
    RecordingSoundPlayer(std::shared_ptr<Recorder> recorder, std::set<std::string> clips,
                         std::set<std::string> undecodable = {});

    bool hasClip(const std::string& name) const override;
    core::Result<void> play(const std::string& name) override;
    void stop() override;
    void setVolume(float volume) override;
    float volume() const override;

private:
    std::shared_ptr<Recorder> recorder_;
    std::set<std::string> clips_;
    std::set<std::string> undecodable_;
    float volume_ = 1.0f;
};

}  // namespace media
