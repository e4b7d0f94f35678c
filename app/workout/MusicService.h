#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace workout {

class MusicService;

// An alert a music service shows over the screen that asked (the library's permission, the missing app).
struct MusicAlert {
    struct Action {
        std::string title;
        bool cancel = false;
        std::function<void()> handler;
    };
    std::string title;
    std::string message;
    std::vector<Action> actions;
};

// The screen a music service may show an alert on. Held by the service only for the call it was given to.
class MusicPresenter {
public:
    virtual ~MusicPresenter() = default;
    virtual void presentMusicAlert(MusicAlert alert) = 0;
};
using MusicPresenterPtr = std::shared_ptr<MusicPresenter>;

// What a music service reports to its owner, on the main thread.
class MusicServiceDelegate {
public:
    virtual ~MusicServiceDelegate() = default;
    virtual void musicServicePlaybackStateDidChange() = 0;
    virtual void musicServiceNowPlayingDidChange(MusicService& service, std::optional<std::string> artist,
                                                 std::optional<std::string> title) = 0;
};

// A music back-end of the workout screen's music strip: the music library with the app's player (0), or the
// Spotify app, which the app can only open (1).
class MusicService {
public:
    virtual ~MusicService() = default;

    virtual int serviceType() const = 0;
    // The name of its image among the resources.
    virtual std::string icon() const = 0;
    virtual bool isAuthorized() const = 0;
    virtual void requestAuthorization(MusicPresenterPtr presenter, std::function<void(bool)> completion) = 0;
    virtual bool isPlaying() const = 0;
    virtual std::optional<std::string> nowPlayingArtist() const = 0;
    virtual std::optional<std::string> nowPlayingTitle() const = 0;
    virtual void refreshNowPlaying() = 0;
    virtual void connect(MusicPresenterPtr presenter, std::function<void()> completion) = 0;
    virtual void disconnect() = 0;
    // Answers on the main queue (the library) or at once (Spotify).
    virtual void checkIsPlaying(std::function<void(bool)> completion) = 0;
    virtual void prepareQueue() = 0;
    virtual void startPlayback() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void play() = 0;
    virtual void skipToNext() = 0;
    virtual void skipToPrevious() = 0;

    // Held weakly: the owner outlives its services' reports or clears itself.
    void setDelegate(std::weak_ptr<MusicServiceDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<MusicServiceDelegate> delegate() const { return delegate_.lock(); }

private:
    std::weak_ptr<MusicServiceDelegate> delegate_;
};

}  // namespace workout
