/*
 * Keeps observers as shared entries in a mutex-guarded list and delivers each post either inline
 * or through the observer's queue. A post copies the matching entries under the lock and calls
 * them only after releasing it, so blocks may add or remove observers. Each entry has an active
 * flag and a recursive mutex held across its block. A token's destructor clears the flag, unlinks
 * the entry through its weak pointer to the center, then takes that mutex to wait for a running
 * call.
 */
#include "NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace core {

struct ObserverToken::Entry {
    std::string name;
    const void* object = nullptr;
    dispatch::QueuePtr queue;
    std::function<void(const Notification&)> block;
    std::atomic<bool> active{true};
    // Held while the block runs, so that removal from another thread waits for a running call.
    std::recursive_mutex calling;

    void deliver(const Notification& notification) {
        // Recursive, so a block that posts a notification reaching itself, or destroys its own
        // token, on this thread does not deadlock.
        std::lock_guard lock(calling);
        // Checked under the lock, so a token destroyed before this call got the lock stops it from
        // running.
        if (active.load()) {
            block(notification);
        }
    }
};

ObserverToken::ObserverToken(std::weak_ptr<NotificationCenter> center, std::shared_ptr<Entry> entry)
    : center_(std::move(center)), entry_(std::move(entry)) {}

ObserverToken::~ObserverToken() {
    entry_->active.store(false);
    // The center may already be gone; then there is no list to leave.
    if (auto center = center_.lock()) {
        center->remove(entry_);
    }
    // Waits for a call running on another thread; a call on this thread holds the lock already.
    std::lock_guard wait(entry_->calling);
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static const std::shared_ptr<NotificationCenter> center = make();
    return *center;
}

std::shared_ptr<NotificationCenter> NotificationCenter::make() {
    return std::shared_ptr<NotificationCenter>(new NotificationCenter());
}

void NotificationCenter::post(const std::string& name, const void* object, nlohmann::json userInfo) {
    std::vector<std::shared_ptr<ObserverToken::Entry>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            // An observer with a null object matches every object; otherwise the addresses must be
            // equal.
            if (entry->name == name && (entry->object == nullptr || entry->object == object)) {
                matching.push_back(entry);
            }
        }
    }
    if (matching.empty()) {
        return;
    }
    // Made once and shared by every queued delivery, so userInfo is moved in rather than copied
    // for each observer.
    const auto notification = std::make_shared<const Notification>(Notification{name, object, std::move(userInfo)});
    for (const auto& entry : matching) {
        if (!entry->active.load()) {
            continue;
        }
        if (entry->queue) {
            // The lambda keeps the entry and the notification alive until the queued call runs,
            // even if the token is destroyed first.
            entry->queue->async([entry, notification] { entry->deliver(*notification); });
        } else {
            entry->deliver(*notification);
        }
    }
}

std::unique_ptr<ObserverToken> NotificationCenter::addObserver(std::string name, const void* object,
                                                               dispatch::QueuePtr queue,
                                                               std::function<void(const Notification&)> block) {
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->queue = std::move(queue);
    entry->block = std::move(block);
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    return std::unique_ptr<ObserverToken>(new ObserverToken(weak_from_this(), std::move(entry)));
}

void NotificationCenter::remove(const std::shared_ptr<ObserverToken::Entry>& entry) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
}

}  // namespace core
