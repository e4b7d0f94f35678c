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
// end; `failed` when the output cannot play, with the reason.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual void setSource(const std::filesystem::path& file) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    void setFinishedHandler(std::function<void()> handler) { finished_ = std::move(handler); }
    void setFailedHandler(std::function<void(const std::string&)> handler) { failed_ = std::move(handler); }

protected:
    void finished() const {
        if (finished_) finished_();
    }
    void failed(const std::string& reason) const {
        if (failed_) failed_(reason);
    }

private:
    std::function<void()> finished_;
    std::function<void(const std::string&)> failed_;
};

// The music player of the app: a queue of songs, the playing position in it and the playback state. It lives
// with the process (`shared()`), so music it plays goes on after the screens that started it are gone. The
// state is the player's own, kept here, so it answers at once and the same on every thread; the sound goes to
// its `AudioOutput` (Qt Multimedia in the app, nothing in tests).
//
// While notifications are being generated, every change of state posts `playbackStateDidChange` and every
// change of the playing song `nowPlayingItemDidChange` on `core::NotificationCenter::defaultCenter()`, with the
// player as object, on the thread that made the change.
//
// When the output cannot play (the media back-end lacks what the file needs, or cannot run at all), the player
// says "cannot play" in the log with the reason, stops, and stays stopped; whatever started the music goes on.
class MusicPlayer {
public:
    static constexpr const char* playbackStateDidChange = "MusicPlayerPlaybackStateDidChange";
    static constexpr const char* nowPlayingItemDidChange = "MusicPlayerNowPlayingItemDidChange";

    static MusicPlayer& shared();
    // An output that plays nothing.
    static std::unique_ptr<AudioOutput> silentOutput();
    // Qt Multimedia's player on the application object's thread (silent without an application object). Before
    // the first song it asks `plimset-media-probe` (PLIMSET_MEDIA_PROBE, else beside this program) whether the
    // back-end plays that file: a back-end that crashes for want of its plug-ins takes down the probe, and the
    // output reports that it cannot play instead of loading the back-end into the app.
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
    // Why the output cannot play, once it said so; until the next queue, `play` leaves the player stopped.
    std::optional<std::string> cannotPlayReason() const;
    std::optional<MediaItem> nowPlayingItem() const;

    // Nested: each begin needs its end.
    void beginGeneratingPlaybackNotifications();
    void endGeneratingPlaybackNotifications();
    bool isGeneratingPlaybackNotifications() const;

private:
    void setState(PlaybackState state);  // with the lock not held
    void postItemChange();
    void finishedSong();
    void cannotPlay(const std::string& reason);

    mutable std::mutex mutex_;
    std::unique_ptr<AudioOutput> output_;
    std::vector<MediaItem> queue_;
    std::size_t index_ = 0;
    PlaybackState state_ = PlaybackState::stopped;
    int notifying_ = 0;
    std::optional<std::string> cannotPlay_;
};

}  // namespace music
