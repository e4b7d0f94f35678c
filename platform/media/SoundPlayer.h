#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace media {

// Plays named sound clips, one at a time. Clips mix with other audio (music keeps playing).
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Whether a clip of that name exists.
    virtual bool hasClip(const std::string& name) const = 0;
    // Starts the clip from its beginning. Empty on success (also when there is no audio device: the clip is
    // silent and that is logged); otherwise why the clip cannot be played.
    virtual std::optional<std::string> play(const std::string& name) = 0;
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
