#pragma once

#include <mutex>

#include "core/Result.h"

namespace media {

// How the app's sound relates to other audio on the system. On this platform every stream is mixed by the
// sound server, so the session only keeps what the app asked for; nothing here can fail.
class AudioSession {
public:
    enum class Category { ambient, playback };
    enum class Mode { standard };
    struct Options {
        bool mixWithOthers = false;
    };

    static AudioSession& shared();

    core::Result<void> setCategory(Category category, Mode mode, Options options);
    core::Result<void> setActive(bool active);

    Category category() const;
    Options options() const;
    bool isActive() const;

private:
    mutable std::mutex mutex_;
    Category category_ = Category::ambient;
    Options options_;
    bool active_ = false;
};

}  // namespace media
