/*
 * Holds one shuffled song list per process, loaded on demand through an injected query and
 * shuffle, and tells the registered delegates of each new list. One mutex guards the list, the
 * loading flag and the delegates; the query, the shuffle and the delegate calls run outside it.
 * loadSongs returns early while another load runs and serves the cached list when allowed.
 */
#include "AppleMusicSongStore.h"

#include <algorithm>
#include <cstdlib>

namespace workout {

AppleMusicSongStore& AppleMusicSongStore::shared() {
    static AppleMusicSongStore store(
        []() -> std::optional<SongList> { return music::MusicLibrary::shared().songs(); },
        [engine = std::make_shared<std::mt19937>([] {
             // A non-empty seed variable fixes the shuffle order, and strtoul gives 0 for text
             // without leading digits; otherwise random_device seeds the engine.
             if (const char* seed = std::getenv("PLIMSET_MUSIC_SHUFFLE_SEED"); seed != nullptr && *seed != '\0') {
                 return static_cast<std::mt19937::result_type>(std::strtoul(seed, nullptr, 10));
             }
             return static_cast<std::mt19937::result_type>(std::random_device{}());
         }())](SongList& songs) { std::shuffle(songs.begin(), songs.end(), *engine); });
    return store;
}

AppleMusicSongStore::AppleMusicSongStore(Query query, Shuffle shuffle)
    : query_(std::move(query)), shuffle_(std::move(shuffle)) {}

std::optional<SongList> AppleMusicSongStore::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

bool AppleMusicSongStore::isLoadingSongs() const {
    std::lock_guard lock(mutex_);
    return isLoadingSongs_;
}

void AppleMusicSongStore::addDelegate(const std::shared_ptr<AppleMusicSongStoreDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegates_.push_back(delegate);
}

void AppleMusicSongStore::removeDelegate(const AppleMusicSongStoreDelegate* delegate) {
    std::lock_guard lock(mutex_);
    // Expired entries are dropped along with the one given.
    std::erase_if(delegates_, [delegate](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong.get() == delegate;
    });
}

void AppleMusicSongStore::loadSongs(bool useCache, std::function<void(const std::optional<SongList>&)> completion) {
    std::optional<SongList> cached;
    {
        // Taking the flag and reading the cache is one step, so two callers never both load.
        std::lock_guard lock(mutex_);
        // A second caller during a load returns without its completion being called.
        if (isLoadingSongs_) return;
        if (useCache && items_ && !items_->empty()) {
            cached = items_;
        } else {
            isLoadingSongs_ = true;
        }
    }
    if (cached) {
        if (completion) completion(cached);
        return;
    }
    // The flag goes down on every way out, a throwing query or delegate included.
    struct Done {
        AppleMusicSongStore& store;
        ~Done() {
            std::lock_guard lock(store.mutex_);
            store.isLoadingSongs_ = false;
        }
    } done{*this};

    // With no query, or a failed one, the caller gets none and the previous list stays.
    std::optional<SongList> songs = query_ ? query_() : std::nullopt;
    if (!songs) {
        if (completion) completion(std::nullopt);
        return;
    }
    if (shuffle_) shuffle_(*songs);
    std::vector<std::shared_ptr<AppleMusicSongStoreDelegate>> delegates;
    {
        std::lock_guard lock(mutex_);
        // Delegates are locked into strong pointers under the mutex and called after it is
        // released, so a delegate may call back into the store.
        items_ = songs;
        for (const auto& weak : delegates_) {
            if (auto delegate = weak.lock()) delegates.push_back(std::move(delegate));
        }
    }
    for (const auto& delegate : delegates) delegate->songsDidLoad(songs);
    if (completion) completion(songs);
}

}  // namespace workout
