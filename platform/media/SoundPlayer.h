#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/Result.h"

namespace media {

// The errors of playing a clip: domain `errorDomain`, the code says why, the description names the clip.
inline constexpr const char* errorDomain = "media";
enum ErrorCode : int {
    noSuchClip = 1,      // no clip of that name
    unplayableClip = 2,  // the clip cannot be decoded
};

// Plays named sound clips, one at a time. Clips mix with other audio (music keeps playing).
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Whether a clip of that name exists.
    virtual bool hasClip(const std::string& name) const = 0;
    // Starts the clip from its beginning. Succeeds also when there is no audio device (the clip is silent and
    // that is logged); fails with why the clip cannot be played.
    virtual core::Result<void> play(const std::string& name) = 0;
    // Stops the clip that is playing, if any.
    virtual void stop() = 0;
    // 0 (silent) to 1 (full), for the clips played from now on and the one playing.
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;

    // A player of the WAV clips in `folder` (`<name>.wav`) on the system's audio output.
    static std::unique_ptr<SoundPlayer> make(const std::filesystem::path& folder = soundsFolder());
    // The app's clips: `sounds/` in the resources folder ($PLIMSET_RESOURCES, else the source tree's).
    static std::filesystem::path soundsFolder();
};

}  // namespace media
