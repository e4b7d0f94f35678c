#pragma once

#include <functional>
#include <memory>

#include "MusicService.h"
#include "core/NotificationCenter.h"
#include "music/DesktopUrls.h"

namespace workout {

// The Spotify back-end: no playback control, only the Spotify app, opened by its link ("spotify://app") when the
// desktop has a handler for it, else its page in the desktop's software centre, else an alert with its web
// address. "Playing" means another program on the session bus plays audio: the last answer to a question
// asked without blocking when the service is made, when it connects and each time the app becomes active (back
// from Spotify); each answer is kept and the delegate hears of a playback change when it arrives.
class SpotifyService final : public MusicService, public std::enable_shared_from_this<SpotifyService> {
public:
    static constexpr const char* appUrl = "spotify://app";
    static constexpr const char* redirectNotification = "spotify-redirect";
    // The software centre's page (AppStream) and the web page that stands in when no software centre answers.
    static constexpr const char* storeUrl = "appstream://com.spotify.Client";
    static constexpr const char* webUrl = "https://www.spotify.com/download/linux/";
    static constexpr const char* missingMessage =
        "Spotify is not installed. You can get it at https://www.spotify.com/download/linux/";
    // Posted by the screen layer when the app becomes active.
    static constexpr const char* applicationDidBecomeActive = "applicationDidBecomeActive";

    struct Services {
        music::DesktopUrls& urls;
        // Asks whether another program plays audio; the answer may come later, on the main thread.
        std::function<void(std::function<void(bool)>)> askOtherAudioPlaying;
    };

    // Over the desktop and the session bus.
    static std::shared_ptr<SpotifyService> make();
    static std::shared_ptr<SpotifyService> make(Services services);

    int serviceType() const override { return 1; }
    std::string icon() const override { return "Spotify_Icon"; }
    bool isAuthorized() const override;
    void requestAuthorization(MusicPresenterPtr presenter, std::function<void(bool)> completion) override;
    bool isPlaying() const override;
    std::optional<std::string> nowPlayingArtist() const override { return std::nullopt; }
    std::optional<std::string> nowPlayingTitle() const override { return std::nullopt; }
    void refreshNowPlaying() override {}
    void connect(MusicPresenterPtr presenter, std::function<void()> completion) override;
    void disconnect() override {}
    void checkIsPlaying(std::function<void(bool)> completion) override;
    // Asks again whether other audio plays.
    void refreshPlaying();
    void prepareQueue() override {}
    void startPlayback() override {}
    void pause() override;
    void stop() override {}
    void play() override {}
    void skipToNext() override {}
    void skipToPrevious() override {}

private:
    explicit SpotifyService(Services services);
    void openApp();
    void showStorePage(const MusicPresenterPtr& presenter);

    Services services_;
    bool otherAudioPlaying_ = false;  // the last answer (main thread)
    std::unique_ptr<core::ObserverToken> activeObserver_;
};

}  // namespace workout
