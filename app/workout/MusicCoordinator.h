#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppleMusicService.h"
#include "MusicCoordinating.h"
#include "MusicService.h"
#include "SpotifyService.h"
#include "dispatch/Queue.h"

class Preferences;

namespace workout {

// What the coordinator tells the workout screen, on the main thread.
class MusicCoordinatorDelegate {
public:
    virtual ~MusicCoordinatorDelegate() = default;
    virtual void nowPlayingDidChange(const std::optional<std::string>& artist,
                                     const std::optional<std::string>& title) = 0;
    virtual void musicServiceDidChange(MusicService& service) = 0;
    virtual void playbackStateDidChange() = 0;
};

// The workout's music: both back-ends, the current one from the setting `musicService` (1 Spotify, anything else
// the music library), switching on the user's choice, whether other audio played when the workout began, and
// the services' reports passed on to the screen. Main thread only. It lives with the workout screen and, after a
// workout with push-ups, with the summary.
class MusicCoordinator final : public ::MusicCoordinating,
                               public MusicServiceDelegate,
                               public std::enable_shared_from_this<MusicCoordinator> {
public:
    struct Services {
        std::shared_ptr<AppleMusicService> appleMusic;
        std::shared_ptr<SpotifyService> spotify;
        std::function<long long()> storedService;     // the setting `musicService`
        std::function<void(long long)> storeService;  // writes it
    };

    // With the process's music services, the choice of service kept in `preferences`; `dispatchQueue` is the
    // global queue of default priority. `openSettings` opens the app's permissions page (the music library's
    // "Open Permissions").
    static std::shared_ptr<MusicCoordinator> make(MusicCoordinatorDelegate* delegate, Preferences& preferences,
                                                  std::function<void()> openSettings);
    static std::shared_ptr<MusicCoordinator> make(MusicCoordinatorDelegate* delegate, Services services);
    ~MusicCoordinator() override;

    MusicService& musicService() const { return *musicService_; }
    const std::shared_ptr<MusicService>& currentService() const { return musicService_; }
    AppleMusicService& appleMusicService() const { return *services_.appleMusic; }
    SpotifyService& spotifyService() const { return *services_.spotify; }
    MusicCoordinatorDelegate* delegate() const { return delegate_; }
    // The holder clears it before it goes.
    void setDelegate(MusicCoordinatorDelegate* delegate) { delegate_ = delegate; }

    void switchToAppleMusic(MusicPresenterPtr presenter);
    void switchToSpotify(MusicPresenterPtr presenter);

    // The play/pause button: pauses what plays; else plays, asking for access first where the service needs it
    // (the question presented on `presenter`). `done` runs once the request is made, after the access question
    // when one was asked, whatever its answer, while the coordinator lives; the holder refreshes its picture
    // there. The analytics event ("pauseMusic" or "playMusic") is logged when the request is made.
    void playPause(MusicPresenterPtr presenter, std::function<void()> done);

    // The continuations of a play request.
    static void playAfterCheck(bool isPlaying, const std::weak_ptr<MusicService>& service, MusicPresenterPtr presenter);
    static void playAfterAuthorization(const std::weak_ptr<MusicService>& service);

    // MusicCoordinating
    bool wasOtherAudioPlayingOnStart() const override { return wasOtherAudioPlayingOnStart_; }
    bool isCurrentServiceAuthorized() const override { return musicService_->isAuthorized(); }
    void stopCurrentService() override { musicService_->stop(); }

    // MusicServiceDelegate
    void musicServicePlaybackStateDidChange() override;
    void musicServiceNowPlayingDidChange(MusicService& service, std::optional<std::string> artist,
                                         std::optional<std::string> title) override;

private:
    MusicCoordinator(MusicCoordinatorDelegate* delegate, Services services);
    void start();
    void handleInitialPlaybackState(bool wasPlaying);
    void switchTo(const std::shared_ptr<MusicService>& service, MusicPresenterPtr presenter);
    static void togglePlayback(const std::shared_ptr<MusicService>& service, const MusicPresenterPtr& presenter);

    Services services_;
    std::shared_ptr<MusicService> musicService_;
    MusicCoordinatorDelegate* delegate_ = nullptr;
    bool wasOtherAudioPlayingOnStart_ = false;
};

}  // namespace workout
