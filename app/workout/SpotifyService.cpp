/*
 * Spotify music service with no playback control. Authorizing, connecting and pausing open the
 * Spotify app link when the desktop can handle it; otherwise authorizing tries the store page and
 * then an alert. `make` builds the object in a `shared_ptr` first, registers an observer for the
 * app becoming active and asks whether other audio plays. Each answer is stored and passed on to
 * the delegate. Objects must come from `make`, because `refreshPlaying` relies on
 * `weak_from_this`.
 */
#include "SpotifyService.h"

#include "dispatch/Queue.h"
#include "music/OtherAudio.h"
#include "support/LocalizedStrings.h"

namespace workout {

std::shared_ptr<SpotifyService> SpotifyService::make() {
    return make(Services{music::DesktopUrls::shared(),
                         [](std::function<void(bool)> answer) { music::askIsOtherAudioPlaying(std::move(answer)); }});
}

std::shared_ptr<SpotifyService> SpotifyService::make(Services services) {
    // The constructor is private, so `make_shared` cannot reach it; the `shared_ptr` must exist
    // before `weak_from_this` or the weak capture can work.
    std::shared_ptr<SpotifyService> service(new SpotifyService(std::move(services)));
    // The weak capture keeps the observer from holding the service alive; once the service is
    // gone, the notification is ignored.
    std::weak_ptr<SpotifyService> weak = service;
    service->activeObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        applicationDidBecomeActive, nullptr, dispatch::Queue::main(), [weak](const core::Notification&) {
            if (auto self = weak.lock()) self->refreshPlaying();
        });
    service->refreshPlaying();
    return service;
}

SpotifyService::SpotifyService(Services services) : services_(std::move(services)) {}

bool SpotifyService::isAuthorized() const { return services_.urls.canOpen(appUrl); }

void SpotifyService::openApp() { services_.urls.open(appUrl); }

void SpotifyService::showStorePage(const MusicPresenterPtr& presenter) {
    // Opening is tried only when `canOpen` says yes, and a failed open also falls through to the
    // alert.
    if (services_.urls.canOpen(storeUrl) && services_.urls.open(storeUrl)) return;
    // Without a presenter nothing is shown at all.
    if (!presenter) return;
    MusicAlert alert;
    alert.title = "Spotify";
    alert.message = missingMessage;
    alert.actions.push_back({LocalizedStrings::ok(), true, {}});
    presenter->presentMusicAlert(std::move(alert));
}

void SpotifyService::requestAuthorization(MusicPresenterPtr presenter, std::function<void(bool)> completion) {
    if (isAuthorized()) {
        openApp();
    } else {
        showStorePage(presenter);
    }
    // The completion always receives false, even when the app was opened.
    if (completion) completion(false);
}

bool SpotifyService::isPlaying() const { return otherAudioPlaying_; }

void SpotifyService::refreshPlaying() {
    if (!services_.askOtherAudioPlaying) return;
    // Held weakly because the answer may arrive after the service is destroyed.
    std::weak_ptr<SpotifyService> weak = weak_from_this();
    services_.askOtherAudioPlaying([weak](bool playing) {
        auto self = weak.lock();
        if (!self) return;
        self->otherAudioPlaying_ = playing;
        if (auto d = self->delegate()) d->musicServicePlaybackStateDidChange();
    });
}

void SpotifyService::connect(MusicPresenterPtr, std::function<void()> completion) {
    refreshPlaying();
    if (isAuthorized()) openApp();
    if (completion) completion();
}

void SpotifyService::checkIsPlaying(std::function<void(bool)> completion) {
    // Always answers false, whatever the last stored `otherAudioPlaying_` answer was.
    if (completion) completion(false);
}

void SpotifyService::pause() {
    if (isAuthorized()) openApp();
}

}  // namespace workout
