#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "music/MusicLibrary.h"

namespace workout {

using SongList = std::vector<music::MediaItem>;

class AppleMusicSongStoreDelegate {
public:
    virtual ~AppleMusicSongStoreDelegate() = default;
    virtual void songsDidLoad(const std::optional<SongList>& songs) = 0;
};

// The library's songs, loaded once, shuffled, and kept for the life of the process, so later workouts reuse
// them. Every registered service (held weakly) hears of each new list. Safe to use from any thread; a load
// runs on the caller's thread (a background queue).
class AppleMusicSongStore {
public:
    // All songs of the library; none when the query fails.
    using Query = std::function<std::optional<SongList>()>;
    using Shuffle = std::function<void(SongList&)>;

    // Over `music::MusicLibrary::shared()`, shuffled at random (`PLIMSET_MUSIC_SHUFFLE_SEED` fixes the order).
    static AppleMusicSongStore& shared();

    AppleMusicSongStore(Query query, Shuffle shuffle);

    void loadSongs(bool useCache, std::function<void(const std::optional<SongList>&)> completion);

    std::optional<SongList> items() const;
    bool isLoadingSongs() const;

    void addDelegate(const std::shared_ptr<AppleMusicSongStoreDelegate>& delegate);
    void removeDelegate(const AppleMusicSongStoreDelegate* delegate);

private:
    Query query_;
    Shuffle shuffle_;
    mutable std::mutex mutex_;
    std::optional<SongList> items_;
    bool isLoadingSongs_ = false;
    std::vector<std::weak_ptr<AppleMusicSongStoreDelegate>> delegates_;
};

}  // namespace workout
