#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MusicLibrary.h"

namespace music {

// The states of the system's music player, numbered as the app stores and compares them.
enum class PlaybackState {
    stopped = 0,
    playing = 1,
    paused = 2,
    interrupted = 3,
    seekingForward = 4,
    seekingBackward = 5
};

// Where the sound goes: one file at a time. `finished` is called (on any thread) when the file played to its
// end.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual void setSource(const std::filesystem::path& file) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    void setFinishedHandler(std::function<void()> handler) { finished_ = std::move(handler); }

protected:
    void finished() const {
        if (finished_) finished_();
    }

private:
    std::function<void()> finished_;
};

// The music player of the app: a queue of songs, the playing position in it and the playback state. It lives
// with the process (`shared()`), so music it plays goes on after the screens that started it are gone. The
// state is the player's own, kept here, so it answers at once and the same on every thread; the sound goes to
// its `AudioOutput` (Qt Multimedia in the app, nothing in tests).
//
// While notifications are being generated, every change of state posts `playbackStateDidChange` and every
// change of the playing song `nowPlayingItemDidChange` on `core::NotificationCenter::defaultCenter()`, with the
// player as object, on the thread that made the change.
class MusicPlayer {
public:
    static constexpr const char* playbackStateDidChange = "MusicPlayerPlaybackStateDidChange";
    static constexpr const char* nowPlayingItemDidChange = "MusicPlayerNowPlayingItemDidChange";

    static MusicPlayer& shared();
    // An output that plays nothing.
    static std::unique_ptr<AudioOutput> silentOutput();
    // Qt Multimedia's player on the application object's thread (silent without an application object).
    static std::unique_ptr<AudioOutput> multimediaOutput();

    explicit MusicPlayer(std::unique_ptr<AudioOutput> output);
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // The queue starts over at its first song; a playing player plays it.
    void setQueue(std::vector<MediaItem> items);
    std::vector<MediaItem> queue() const;
    void play();
    void pause();
    // Stops and goes back to the start of the song.
    void stop();
    // The next song; past the last one the player stops at the first.
    void skipToNext();
    // The song before (the first one starts over); the state stays.
    void skipToPrevious();

    PlaybackState playbackState() const;
    std::optional<MediaItem> nowPlayingItem() const;

    // Nested: each begin needs its end.
    void beginGeneratingPlaybackNotifications();
    void endGeneratingPlaybackNotifications();
    bool isGeneratingPlaybackNotifications() const;

private:
    void setState(PlaybackState state);  // with the lock not held
    void postItemChange();
    void finishedSong();

    mutable std::mutex mutex_;
    std::unique_ptr<AudioOutput> output_;
    std::vector<MediaItem> queue_;
    std::size_t index_ = 0;
    PlaybackState state_ = PlaybackState::stopped;
    int notifying_ = 0;
};

}  // namespace music
