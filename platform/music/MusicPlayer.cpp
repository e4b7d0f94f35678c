/*
 * Keeps the play queue, the current index and the playback state behind mutex_, and drives an
 * AudioOutput from them. Output calls are made while the lock is held. State changes and
 * notifications go out after it is released, through setState and postItemChange, which post only
 * while begin calls outnumber end calls. The output reports back through the handlers set in the
 * constructor: a finished song advances the queue when playing, and a failure keeps its reason,
 * which blocks play until a new queue is set.
 */
#include "MusicPlayer.h"

#include <QtGlobal>

#include "core/NotificationCenter.h"

namespace music {
namespace {

// Accepts every call and never reports a finished song or a failure.
class SilentOutput final : public AudioOutput {
public:
    void setSource(const std::filesystem::path&) override {}
    void play() override {}
    void pause() override {}
    void stop() override {}
};

}  // namespace

std::unique_ptr<AudioOutput> MusicPlayer::silentOutput() { return std::make_unique<SilentOutput>(); }

MusicPlayer& MusicPlayer::shared() {
    // Built on the first call, with the output chosen from the environment at that moment.
    static MusicPlayer player(multimediaOutput());
    return player;
}

MusicPlayer::MusicPlayer(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {
    // The handlers capture this and are cleared in the destructor.
    output_->setFinishedHandler([this] { finishedSong(); });
    output_->setFailedHandler([this](const std::string& reason) { cannotPlay(reason); });
}

MusicPlayer::~MusicPlayer() {
    // Cleared first so the output cannot call into a player being destroyed while output_ itself
    // is torn down.
    output_->setFinishedHandler({});
    output_->setFailedHandler({});
}

void MusicPlayer::setQueue(std::vector<MediaItem> items) {
    bool playing = false;
    {
        std::lock_guard lock(mutex_);
        queue_ = std::move(items);
        index_ = 0;
        cannotPlay_.reset();  // new songs get their own chance
        // The playing state is kept: when playing, the new first song starts at once, otherwise it
        // is only loaded.
        playing = state_ == PlaybackState::playing;
        if (queue_.empty()) {
            output_->stop();
        } else {
            output_->setSource(queue_.front().path);
            if (playing) output_->play();
        }
    }
    postItemChange();
    // The queue is read again after unlocking; an empty new queue while playing moves the state to
    // stopped.
    if (playing && queue().empty()) setState(PlaybackState::stopped);
}

std::vector<MediaItem> MusicPlayer::queue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

void MusicPlayer::play() {
    {
        std::lock_guard lock(mutex_);
        // An empty queue or a kept failure ignores the call without changing state; only setQueue
        // clears the failure.
        if (queue_.empty() || cannotPlay_) return;
        output_->play();
    }
    setState(PlaybackState::playing);
}

void MusicPlayer::pause() {
    {
        std::lock_guard lock(mutex_);
        // Only playing can pause; a paused or stopped player stays as it is.
        if (state_ != PlaybackState::playing) return;
        output_->pause();
    }
    setState(PlaybackState::paused);
}

void MusicPlayer::stop() {
    {
        std::lock_guard lock(mutex_);
        output_->stop();
    }
    setState(PlaybackState::stopped);
}

void MusicPlayer::skipToNext() {
    bool stopped = false;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        // From the last song it wraps to the first and stops: with 3 songs at index 2, the index
        // becomes 0, its source is loaded and output stops.
        if (index_ + 1 < queue_.size()) {
            ++index_;
        } else {
            index_ = 0;
            stopped = true;
        }
        output_->setSource(queue_[index_].path);
        if (stopped) {
            output_->stop();
        } else if (state_ == PlaybackState::playing) {
            output_->play();
        }
    }
    postItemChange();
    if (stopped) setState(PlaybackState::stopped);
}

void MusicPlayer::skipToPrevious() {
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        // At the first song the index stays and the song is reloaded, restarting it when playing.
        if (index_ > 0) --index_;
        output_->setSource(queue_[index_].path);
        if (state_ == PlaybackState::playing) output_->play();
    }
    postItemChange();
}

// The state is read under the lock and skipToNext is called after releasing it, since skipToNext
// takes the same non-recursive mutex.
void MusicPlayer::finishedSong() {
    bool playing = false;
    {
        std::lock_guard lock(mutex_);
        playing = state_ == PlaybackState::playing;
    }
    if (playing) skipToNext();
}

void MusicPlayer::cannotPlay(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        // Only the first reason since the last setQueue is logged; later ones silently replace the
        // kept reason.
        if (!cannotPlay_) qWarning("music: cannot play: %s", reason.c_str());
        cannotPlay_ = reason;
    }
    setState(PlaybackState::stopped);
}

std::optional<std::string> MusicPlayer::cannotPlayReason() const {
    std::lock_guard lock(mutex_);
    return cannotPlay_;
}

PlaybackState MusicPlayer::playbackState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<MediaItem> MusicPlayer::nowPlayingItem() const {
    std::lock_guard lock(mutex_);
    // The index is past the end only when the queue is empty.
    if (index_ >= queue_.size()) return std::nullopt;
    return queue_[index_];
}

void MusicPlayer::beginGeneratingPlaybackNotifications() {
    std::lock_guard lock(mutex_);
    ++notifying_;
}

void MusicPlayer::endGeneratingPlaybackNotifications() {
    std::lock_guard lock(mutex_);
    // Extra end calls are ignored, so the count never drops below zero.
    if (notifying_ > 0) --notifying_;
}

bool MusicPlayer::isGeneratingPlaybackNotifications() const {
    std::lock_guard lock(mutex_);
    return notifying_ > 0;
}

void MusicPlayer::setState(PlaybackState state) {
    bool notify = false;
    {
        std::lock_guard lock(mutex_);
        // An unchanged state posts nothing.
        if (state_ == state) return;
        state_ = state;
        notify = notifying_ > 0;
    }
    // Posted after unlocking so observers may call back into the player.
    if (notify) core::NotificationCenter::defaultCenter().post(playbackStateDidChange, this);
}

void MusicPlayer::postItemChange() {
    if (isGeneratingPlaybackNotifications())
        core::NotificationCenter::defaultCenter().post(nowPlayingItemDidChange, this);
}

}  // namespace music
