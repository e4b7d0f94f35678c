#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "AppleMusicSongStore.h"
#include "MusicService.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "music/MusicLibrary.h"
#include "music/MusicPlayer.h"

namespace workout {

// The music library's back-end: the library's songs, shuffled, as the app's player's queue, and the player
// followed for its state and song. Made with `make` (it registers with the song store, weakly).
class AppleMusicService final : public MusicService,
                                public AppleMusicSongStoreDelegate,
                                public std::enable_shared_from_this<AppleMusicService> {
public:
    struct Services {
        AppleMusicSongStore& store;
        music::MusicPlayer& player;
        music::MusicLibrary& library;
        // Opens the app's page of the system settings (the "open_settings" action); may be empty.
        std::function<void()> openSettings;
    };

    // Over the process's store, player and library; `openSettings` as in `Services`.
    static std::shared_ptr<AppleMusicService> make(dispatch::QueuePtr queue, std::function<void()> openSettings);
    static std::shared_ptr<AppleMusicService> make(dispatch::QueuePtr queue, Services services);
    ~AppleMusicService() override;

    int serviceType() const override { return 0; }
    std::string icon() const override { return "Apple_Music_Icon"; }
    bool isAuthorized() const override;
    void requestAuthorization(MusicPresenterPtr presenter, std::function<void(bool)> completion) override;
    bool isPlaying() const override;
    std::optional<std::string> nowPlayingArtist() const override;
    std::optional<std::string> nowPlayingTitle() const override;
    void refreshNowPlaying() override;
    void connect(MusicPresenterPtr presenter, std::function<void()> completion) override;
    void disconnect() override;
    void checkIsPlaying(std::function<void(bool)> completion) override;
    void prepareQueue() override;
    void startPlayback() override;
    void pause() override;
    void stop() override;
    void play() override;
    void skipToNext() override;
    void skipToPrevious() override;

    void songsDidLoad(const std::optional<SongList>& songs) override;

    // True while a play request waits for the queue being prepared (main thread).
    bool isWaitingForQueue() const { return playWhenQueued_; }

    bool isLoadingSongs() const { return isLoadingSongs_.load(); }
    bool isListeningToPlayer() const { return isListeningToPlayer_; }
    std::optional<SongList> items() const;

private:
    AppleMusicService(dispatch::QueuePtr queue, Services services);
    // Plays the player's queue; with none yet (access granted after the workout began, or the library chosen
    // after starting on the other service) prepares it first and plays once it is set.
    void playOrPrepare();

    Services services_;
    dispatch::QueuePtr dispatchQueue_;
    // Set on the main thread, read and cleared on the store's loading thread.
    std::atomic<bool> isLoadingSongs_{false};
    bool isListeningToPlayer_ = false;
    bool playWhenQueued_ = false;
    mutable std::mutex itemsMutex_;
    std::optional<SongList> items_;
    std::unique_ptr<core::ObserverToken> stateObserver_;
    std::unique_ptr<core::ObserverToken> itemObserver_;
};

}  // namespace workout
