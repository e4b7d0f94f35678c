/*
 * Drives the music player from the library's shuffled songs and passes player changes on to the
 * MusicService delegate. make builds the service and registers it with the song store, whose
 * songsDidLoad callback sets the player's queue on the main queue and plays if a play request was
 * waiting. connect starts player notifications and two main-queue observers; disconnect and the
 * destructor undo them. Callbacks hold a weak pointer, so a destroyed service is skipped instead
 * of touched.
 */
#include "AppleMusicService.h"

#include "support/LocalizedStrings.h"

namespace workout {
namespace {

using music::AuthorizationStatus;
using music::PlaybackState;

bool authorized(AuthorizationStatus status) { return static_cast<int>(status) > 2; }

}  // namespace

std::shared_ptr<AppleMusicService> AppleMusicService::make(dispatch::QueuePtr queue,
                                                           std::function<void()> openSettings) {
    return make(std::move(queue), Services{AppleMusicSongStore::shared(), music::MusicPlayer::shared(),
                                           music::MusicLibrary::shared(), std::move(openSettings)});
}

std::shared_ptr<AppleMusicService> AppleMusicService::make(dispatch::QueuePtr queue, Services services) {
    // The object must be owned by a shared_ptr before addDelegate, so that the store's weak entry
    // and weak_from_this work.
    std::shared_ptr<AppleMusicService> service(new AppleMusicService(std::move(queue), std::move(services)));
    service->services_.store.addDelegate(service);
    return service;
}

AppleMusicService::AppleMusicService(dispatch::QueuePtr queue, Services services)
    : services_(std::move(services)), dispatchQueue_(std::move(queue)) {}

AppleMusicService::~AppleMusicService() {
    // Erases this entry and any expired ones; during destruction the weak entry for this object
    // has already expired, so it goes either way.
    services_.store.removeDelegate(this);
    // Balances the begin call made in connect when disconnect was not called first.
    if (isListeningToPlayer_) services_.player.endGeneratingPlaybackNotifications();
}

bool AppleMusicService::isAuthorized() const { return authorized(services_.library.authorizationStatus()); }

void AppleMusicService::requestAuthorization(MusicPresenterPtr presenter, std::function<void(bool)> completion) {
    std::weak_ptr<AppleMusicService> weak = weak_from_this();
    music::MusicLibrary& library = services_.library;
    library.requestAuthorization([weak, &library, presenter = std::move(presenter),
                                  completion = std::move(completion)](AuthorizationStatus status) {
        // All that follows runs on the main queue, where the alert is presented and the completion
        // is called.
        dispatch::Queue::main()->async([weak, &library, presenter, completion, status] {
            auto self = weak.lock();
            // Granted only while the service still exists and the library's current status counts
            // as authorized, so a destroyed service reports false.
            const bool granted = self && authorized(library.authorizationStatus());
            const auto finish = [completion, granted] {
                if (completion) completion(granted);
            };
            // Any answer but denied finishes at once. A denial shows an alert whose two actions
            // both call finish, one of them opening settings first. If the service is gone by
            // then, completion is not called.
            if (status != AuthorizationStatus::denied) {
                finish();
                return;
            }
            if (!self) return;
            MusicAlert alert;
            alert.title = LocalizedStrings::workout_enable_music_alert_title();
            alert.message = LocalizedStrings::workout_enable_music_alert_message();
            alert.actions.push_back({LocalizedStrings::ok(), true, finish});
            std::function<void()> openSettings = self->services_.openSettings;
            alert.actions.push_back({LocalizedStrings::open_settings(), false, [openSettings, finish] {
                                         if (openSettings) openSettings();
                                         finish();
                                     }});
            // With no presenter the alert is dropped and completion is not called.
            if (presenter) presenter->presentMusicAlert(std::move(alert));
        });
    });
}

bool AppleMusicService::isPlaying() const {
    if (!isAuthorized()) return false;
    switch (services_.player.playbackState()) {
        // Interrupted and seeking count as playing. Stopped and paused do not, and without
        // authorization the answer is always false.
        case PlaybackState::playing:
        case PlaybackState::interrupted:
        case PlaybackState::seekingForward:
        case PlaybackState::seekingBackward:
            return true;
        case PlaybackState::stopped:
        case PlaybackState::paused:
            break;
    }
    return false;
}

std::optional<std::string> AppleMusicService::nowPlayingArtist() const {
    auto item = services_.player.nowPlayingItem();
    return item ? item->artist : std::nullopt;
}

std::optional<std::string> AppleMusicService::nowPlayingTitle() const {
    auto item = services_.player.nowPlayingItem();
    return item ? item->title : std::nullopt;
}

void AppleMusicService::refreshNowPlaying() {
    if (auto d = delegate()) d->musicServiceNowPlayingDidChange(*this, nowPlayingArtist(), nowPlayingTitle());
}

void AppleMusicService::connect(MusicPresenterPtr, std::function<void()> completion) {
    // Disconnecting first makes connect repeatable: the old observers are released and the begin
    // and end notification calls stay paired.
    disconnect();
    services_.player.beginGeneratingPlaybackNotifications();
    isListeningToPlayer_ = true;
    std::weak_ptr<AppleMusicService> weak = weak_from_this();
    auto& center = core::NotificationCenter::defaultCenter();
    // The delegate is looked up at each notification, so a delegate set after connect still hears
    // the changes.
    stateObserver_ = center.addObserver(music::MusicPlayer::playbackStateDidChange, nullptr, dispatch::Queue::main(),
                                        [weak](const core::Notification&) {
                                            auto self = weak.lock();
                                            if (!self) return;
                                            if (auto d = self->delegate()) d->musicServicePlaybackStateDidChange();
                                        });
    itemObserver_ = center.addObserver(music::MusicPlayer::nowPlayingItemDidChange, nullptr, dispatch::Queue::main(),
                                       [weak](const core::Notification&) {
                                           auto self = weak.lock();
                                           if (!self) return;
                                           if (auto d = self->delegate()) {
                                               d->musicServiceNowPlayingDidChange(*self, self->nowPlayingArtist(),
                                                                                  self->nowPlayingTitle());
                                           }
                                       });
    // Called synchronously, before any notification arrives; the presenter is not used.
    if (completion) completion();
}

void AppleMusicService::disconnect() {
    if (isListeningToPlayer_) {
        services_.player.endGeneratingPlaybackNotifications();
        isListeningToPlayer_ = false;
    }
    stateObserver_.reset();
    itemObserver_.reset();
}

void AppleMusicService::checkIsPlaying(std::function<void(bool)> completion) {
    std::weak_ptr<AppleMusicService> weak = weak_from_this();
    // isPlaying is read on the service's queue and the answer is posted to the main queue; a
    // service that is gone answers false.
    dispatchQueue_->async([weak, completion = std::move(completion)] {
        auto self = weak.lock();
        const bool playing = self && self->isPlaying();
        self.reset();
        dispatch::Queue::main()->async([completion, playing] {
            if (completion) completion(playing);
        });
    });
}

void AppleMusicService::prepareQueue() {
    // Marks a queue as wanted before the early returns, so songsDidLoad from a load already
    // running in the store still sets the player's queue.
    isLoadingSongs_ = true;
    AppleMusicSongStore& store = services_.store;
    if (store.isLoadingSongs()) return;
    // Songs kept from an earlier workout are used at once, through the same path a fresh load
    // takes.
    if (auto stored = store.items(); stored && !stored->empty()) {
        songsDidLoad(stored);
        return;
    }
    // Loads on the service's queue with the cache allowed; when the load finishes, the store calls
    // songsDidLoad on every live registered service. The store is captured by reference, so it
    // must outlive the block.
    dispatchQueue_->async([&store] { store.loadSongs(true, {}); });
}

void AppleMusicService::playOrPrepare() {
    // Without access, or with songs already queued, this only plays; otherwise the request is
    // remembered so that songsDidLoad plays once the queue is set.
    if (!isAuthorized() || !services_.player.queue().empty()) {
        services_.player.play();
        return;
    }
    playWhenQueued_ = true;
    prepareQueue();
}

void AppleMusicService::startPlayback() { playOrPrepare(); }
void AppleMusicService::play() { playOrPrepare(); }

void AppleMusicService::pause() {
    // Clears a waiting play request so that a queue arriving later does not start playback.
    playWhenQueued_ = false;
    services_.player.pause();
}

void AppleMusicService::stop() {
    playWhenQueued_ = false;
    services_.player.stop();
}

void AppleMusicService::skipToNext() {
    services_.player.skipToNext();
    services_.player.play();
}

void AppleMusicService::skipToPrevious() { services_.player.skipToPrevious(); }

std::optional<SongList> AppleMusicService::items() const {
    std::lock_guard lock(itemsMutex_);
    return items_;
}

void AppleMusicService::songsDidLoad(const std::optional<SongList>& songs) {
    // A missing or empty list changes nothing and leaves isLoadingSongs_ set.
    if (!songs || songs->empty()) return;
    {
        std::lock_guard lock(itemsMutex_);
        items_ = songs;
    }
    // exchange lets only the first list after prepareQueue set the player's queue; lists from
    // other loads only update items_.
    if (isLoadingSongs_.exchange(false)) {
        std::weak_ptr<AppleMusicService> weak = weak_from_this();
        dispatch::Queue::main()->async([weak, songs = *songs] {
            auto self = weak.lock();
            if (!self) return;
            self->services_.player.setQueue(songs);
            if (auto d = self->delegate()) {
                // The delegate is given the new list's first song as now playing.
                d->musicServiceNowPlayingDidChange(*self, songs.front().artist, songs.front().title);
            }
            // Plays only if a play request is still waiting; a pause or stop in the meantime has
            // cleared it.
            if (self->playWhenQueued_) {
                self->playWhenQueued_ = false;
                self->services_.player.play();
            }
        });
    }
}

}  // namespace workout
