#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dispatch/Queue.h"

namespace core {

// One posted notification: a name, the object it concerns (compared by address only, never dereferenced)
// and a JSON dictionary of details.
struct Notification {
    std::string name;
    const void* object = nullptr;
    nlohmann::json userInfo;
};

class NotificationCenter;

// Keeps an observer registered while it lives. Destroying it removes the observer: no call starts
// afterwards, and a call running on another thread is waited for (a call on this thread, from within the
// observer's own block, is not).
class ObserverToken {
public:
    ~ObserverToken();
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    struct Entry;

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<NotificationCenter> center, std::shared_ptr<Entry> entry);

    std::weak_ptr<NotificationCenter> center_;
    std::shared_ptr<Entry> entry_;
};

// Delivers named notifications to observers, in the order they registered. Posting from any thread is safe;
// an observer without a queue runs on the posting thread before `post` returns, one with a queue runs later on
// that queue (the main queue for screens). Observers may add or remove observers from within their block.
class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    static NotificationCenter& defaultCenter();
    static std::shared_ptr<NotificationCenter> make();

    void post(const std::string& name, const void* object = nullptr,
              nlohmann::json userInfo = nlohmann::json::object());

    // Observes notifications of `name`; only those about `object` when it is not null.
    [[nodiscard]] std::unique_ptr<ObserverToken> addObserver(std::string name, const void* object,
                                                             dispatch::QueuePtr queue,
                                                             std::function<void(const Notification&)> block);

    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    NotificationCenter() = default;
    friend class ObserverToken;
    void remove(const std::shared_ptr<ObserverToken::Entry>& entry);

    std::mutex mutex_;
    std::vector<std::shared_ptr<ObserverToken::Entry>> entries_;
};

}  // namespace core
