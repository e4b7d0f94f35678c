#pragma once

#include <atomic>
#include <memory>

#include "SoundPlayer.h"

namespace media {

// Plays `<folder>/<name>.wav` on the default audio output. Without an application object or an audio output
// the clip is silent and that is logged once; playing never blocks.
class QtSoundPlayer final : public SoundPlayer {
public:
    explicit QtSoundPlayer(std::filesystem::path folder);
    ~QtSoundPlayer() override;

    bool hasClip(const std::string& name) const override;
    core::Result<void> play(const std::string& name) override;
    void stop() override;
    void setVolume(float volume) override;
    float volume() const override;

    std::filesystem::path clipFile(const std::string& name) const;

private:
    struct Output;
    std::filesystem::path folder_;
    std::atomic<float> volume_{1.0f};
    std::shared_ptr<Output> output_;  // touched on the application thread only
};

}  // namespace media
