/*
 * Picks the workout's current music back-end from a stored integer, tells the screen's delegate,
 * registers itself weakly as delegate of both services, then asks the current one whether it plays
 * so it can record that and connect. Switching stops and disconnects the old service, then
 * connects the new one or asks for access, and stores its type. Play/pause goes through access
 * requests where needed. Callbacks capture weak pointers, so a destroyed coordinator or service
 * silently ends the chain. Construction must go through make, because start needs weak_from_this
 * on an object already owned by a shared_ptr.
 */
#include "MusicCoordinator.h"

#include "model/Preferences.h"
#include "support/AnalyticsEvent.h"

namespace workout {

// The two setting lambdas capture `preferences` by reference, so the Preferences object must
// outlive the coordinator.
std::shared_ptr<MusicCoordinator> MusicCoordinator::make(MusicCoordinatorDelegate* delegate, Preferences& preferences,
                                                         std::function<void()> openSettings) {
    using Type = Preferences::PreferenceType;
    Services services{
        AppleMusicService::make(dispatch::Queue::global(dispatch::QoS::defaultQoS), std::move(openSettings)),
        SpotifyService::make(),
        [&preferences] { return static_cast<long long>(preferences.integer(Type::musicService)); },
        [&preferences](long long value) { preferences.setInteger(value, Type::musicService); }};
    return make(delegate, std::move(services));
}

std::shared_ptr<MusicCoordinator> MusicCoordinator::make(MusicCoordinatorDelegate* delegate, Services services) {
    // The constructor is private, hence `new`. start runs only after the shared_ptr exists,
    // because weak_from_this inside the constructor would be empty and no service report or
    // playing check would ever reach the coordinator.
    std::shared_ptr<MusicCoordinator> coordinator(new MusicCoordinator(delegate, std::move(services)));
    coordinator->start();
    return coordinator;
}

MusicCoordinator::MusicCoordinator(MusicCoordinatorDelegate* delegate, Services services)
    : services_(std::move(services)), delegate_(delegate) {
    // A missing getter reads as 0. Only exactly 1 picks Spotify, so a stored 2 or -1 falls back to
    // the music library.
    const long long stored = services_.storedService ? services_.storedService() : 0;
    if (stored == 1) {
        musicService_ = services_.spotify;
    } else {
        musicService_ = services_.appleMusic;
    }
}

void MusicCoordinator::start() {
    if (delegate_ != nullptr) delegate_->musicServiceDidChange(*musicService_);
    services_.spotify->setDelegate(weak_from_this());
    services_.appleMusic->setDelegate(weak_from_this());
    std::weak_ptr<MusicCoordinator> weak = weak_from_this();
    // The weak capture means a coordinator destroyed before the answer arrives skips the initial
    // setup entirely.
    musicService_->checkIsPlaying([weak](bool playing) {
        if (auto self = weak.lock()) self->handleInitialPlaybackState(playing);
    });
}

// Only the current service is disconnected. The other one was disconnected when it was switched
// away from, or was never connected by this code.
MusicCoordinator::~MusicCoordinator() { musicService_->disconnect(); }

void MusicCoordinator::handleInitialPlaybackState(bool wasPlaying) {
    wasOtherAudioPlayingOnStart_ = wasPlaying;
    if (musicService_->isAuthorized()) {
        musicService_->refreshNowPlaying();
        // The queue is prepared only when nothing was playing, so a workout begun over other audio
        // does not replace it. connect then runs whether or not access was granted, with no
        // presenter and no completion.
        if (!wasPlaying) musicService_->prepareQueue();
    }
    musicService_->connect(nullptr, {});
}

void MusicCoordinator::switchToAppleMusic(MusicPresenterPtr presenter) {
    switchTo(services_.appleMusic, std::move(presenter));
}

void MusicCoordinator::switchToSpotify(MusicPresenterPtr presenter) {
    switchTo(services_.spotify, std::move(presenter));
}

void MusicCoordinator::switchTo(const std::shared_ptr<MusicService>& service, MusicPresenterPtr presenter) {
    // The old service stops and disconnects before the pointer moves, so its playback does not
    // carry on under the new choice.
    musicService_->stop();
    musicService_->disconnect();
    musicService_ = service;
    if (service->isAuthorized()) {
        std::weak_ptr<MusicCoordinator> weak = weak_from_this();
        service->connect(presenter, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // This reads the current service at completion time, which may differ from `service`
            // if the user switched again before the connect finished.
            self->musicService_->startPlayback();
            if (self->delegate_ != nullptr) {
                self->delegate_->nowPlayingDidChange(self->musicService_->nowPlayingArtist(),
                                                     self->musicService_->nowPlayingTitle());
            }
        });
    } else {
        std::weak_ptr<MusicService> weakService = service;
        // The answer is ignored: playback is started whatever it was, even if the coordinator is
        // gone by then.
        service->requestAuthorization(presenter, [weakService](bool) {
            if (auto s = weakService.lock()) s->startPlayback();
        });
    }
    // The delegate and the stored setting are updated at once, before any connect or access
    // callback, so the screen shows the new service even while access is pending or refused.
    if (delegate_ != nullptr) delegate_->musicServiceDidChange(*musicService_);
    if (services_.storeService) services_.storeService(musicService_->serviceType());
}

void MusicCoordinator::playPause(MusicPresenterPtr presenter, std::function<void()> done) {
    // The copy pins the service, so a switch during the call does not change which service is
    // toggled.
    const std::shared_ptr<MusicService> service = musicService_;
    if (service->isAuthorized()) {
        togglePlayback(service, presenter);
        if (done) done();
        return;
    }
    std::weak_ptr<MusicCoordinator> weak = weak_from_this();
    std::weak_ptr<MusicService> weakService = service;
    // done runs only if both the coordinator and the asked service still live; otherwise it never
    // runs.
    service->requestAuthorization(presenter, [weak, weakService, presenter, done = std::move(done)](bool granted) {
        auto self = weak.lock();
        auto asked = weakService.lock();
        if (!self || !asked) return;
        // Refused (the denial's alert was answered): asking again would show the same alert once more.
        if (granted) togglePlayback(asked, presenter);
        if (done) done();
    });
}

void MusicCoordinator::togglePlayback(const std::shared_ptr<MusicService>& service,
                                      const MusicPresenterPtr& presenter) {
    // A playing service is paused. Otherwise an authorized one is checked before playing, and an
    // unauthorized one asks for access and then plays whatever the answer. The play event is
    // logged right away, before the asynchronous play happens.
    if (service->isPlaying()) {
        service->pause();
        AnalyticsEvent::log(AnalyticsEvent::pauseMusic);
        return;
    }
    const std::weak_ptr<MusicService> weak = service;
    if (service->isAuthorized()) {
        service->checkIsPlaying([weak, presenter](bool playing) { playAfterCheck(playing, weak, presenter); });
    } else {
        service->requestAuthorization(presenter, [weak](bool) { playAfterAuthorization(weak); });
    }
    AnalyticsEvent::log(AnalyticsEvent::playMusic);
}

void MusicCoordinator::playAfterCheck(bool isPlaying, const std::weak_ptr<MusicService>& service,
                                      MusicPresenterPtr presenter) {
    auto s = service.lock();
    if (!s) return;
    // When the check says nothing plays, access is requested once more, and play follows whatever
    // the answer.
    if (isPlaying) {
        s->play();
        return;
    }
    std::weak_ptr<MusicService> weak = s;
    s->requestAuthorization(std::move(presenter), [weak](bool) {
        if (auto again = weak.lock()) again->play();
    });
}

void MusicCoordinator::playAfterAuthorization(const std::weak_ptr<MusicService>& service) {
    if (auto s = service.lock()) s->play();
}

void MusicCoordinator::musicServicePlaybackStateDidChange() {
    // Unlike now-playing reports, playback-state reports are passed on from either service without
    // checking which one is current.
    if (delegate_ != nullptr) delegate_->playbackStateDidChange();
}

void MusicCoordinator::musicServiceNowPlayingDidChange(MusicService& service, std::optional<std::string> artist,
                                                       std::optional<std::string> title) {
    // Reports from a service that is no longer current are dropped, so it cannot overwrite what
    // the strip shows.
    if (&service != musicService_.get()) return;
    if (delegate_ != nullptr) delegate_->nowPlayingDidChange(artist, title);
}

}  // namespace workout
