/*
 * Plays WAV clips from a folder through QSoundEffect. play validates the name and the file on the
 * caller's thread, then queues the actual playback onto the application thread. There the shared
 * Output holds the one effect playing, and every new play, every stop and the destructor release
 * it first. The volume lives in an atomic so any thread can read it, while queued blocks apply it
 * to the effect. Each queued block holds its own reference to the Output, so the Output lives
 * until the last of them has run.
 */
#include "QtSoundPlayer.h"

#include <QAudioDevice>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <algorithm>
#include <cstdlib>

#include "AppThread.h"
#include "WavFile.h"

Q_LOGGING_CATEGORY(lcSound, "plimset.media.sound")

namespace media {

struct QtSoundPlayer::Output {
    QSoundEffect* effect = nullptr;  // the clip playing; deleted through the event loop
    bool warnedSilent = false;

    ~Output() { release(); }
    // The effect is stopped before deleteLater so the clip goes quiet at once, even though the
    // object is deleted only when the event loop reaches it.
    void release() {
        if (effect != nullptr) {
            effect->stop();
            effect->deleteLater();
            effect = nullptr;
        }
    }
};

std::unique_ptr<SoundPlayer> SoundPlayer::make(const std::filesystem::path& folder) {
    return std::make_unique<QtSoundPlayer>(folder);
}

std::filesystem::path SoundPlayer::soundsFolder() {
    // An empty PLIMSET_RESOURCES counts as unset and falls back to the source tree.
    if (const char* resources = std::getenv("PLIMSET_RESOURCES"); resources != nullptr && *resources != '\0') {
        return std::filesystem::path(resources) / "sounds";
    }
    return std::filesystem::path(PLIMSET_SOURCE_RESOURCES) / "sounds";
}

QtSoundPlayer::QtSoundPlayer(std::filesystem::path folder)
    : folder_(std::move(folder)), output_(std::make_shared<Output>()) {}

QtSoundPlayer::~QtSoundPlayer() {
    // The output is released on the application thread (or here, when there is none).
    detail::onAppThread([output = std::move(output_)]() mutable { output.reset(); });
}

std::filesystem::path QtSoundPlayer::clipFile(const std::string& name) const { return folder_ / (name + ".wav"); }

bool QtSoundPlayer::hasClip(const std::string& name) const {
    // Names containing a slash or starting with a dot, such as "a/b" or "../x", are refused before
    // any file lookup.
    if (name.empty() || name.find('/') != std::string::npos || name.starts_with('.')) {
        return false;
    }
    std::error_code ec;
    // The error_code overload makes an inaccessible path report false instead of throwing.
    return std::filesystem::is_regular_file(clipFile(name), ec);
}

core::Result<void> QtSoundPlayer::play(const std::string& name) {
    if (!hasClip(name)) {
        return core::Error::make(errorDomain, noSuchClip, name + ": no such clip");
    }
    const std::filesystem::path file = clipFile(name);
    // The file is parsed here, so a bad clip fails this call with unplayableClip rather than going
    // silent later on the application thread.
    if (const WavResult wav = inspectWav(file); !wav) {
        return wav.error();
    }
    // The volume is captured at call time and given to the new effect.
    const float volume = volume_.load();
    const bool queued = detail::onAppThread([output = output_, file, volume] {
        // Releasing first means a new play cuts off the clip already playing, so only one clip
        // plays at a time.
        output->release();
        if (QMediaDevices::audioOutputs().isEmpty()) {
            if (!output->warnedSilent) {
                qCInfo(lcSound) << "no audio output: clips are silent";
                output->warnedSilent = true;
            }
            return;
        }
        // Resetting the flag lets the notice be logged again if the outputs later disappear once
        // more.
        output->warnedSilent = false;
        output->effect = new QSoundEffect;
        output->effect->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        output->effect->setVolume(volume);
        output->effect->play();
    });
    // A silent clip is still reported as success to the caller.
    if (!queued) {
        qCInfo(lcSound) << "no application object: clip" << QString::fromStdString(name) << "is silent";
    }
    return {};
}

void QtSoundPlayer::stop() {
    detail::onAppThread([output = output_] { output->release(); });
}

void QtSoundPlayer::setVolume(float volume) {
    // The volume is clamped before storing, so volume() reports the value actually used; for
    // example 1.5 becomes 1 and -0.2 becomes 0.
    const float v = std::clamp(volume, 0.0f, 1.0f);
    volume_.store(v);
    detail::onAppThread([output = output_, v] {
        if (output->effect != nullptr) {
            output->effect->setVolume(v);
        }
    });
}

float QtSoundPlayer::volume() const { return volume_.load(); }

}  // namespace media
