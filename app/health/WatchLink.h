#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/Error.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "ports/Watch.h"
#include "watch/Session.h"

namespace health {

// The phone's side of the companion watch link over a watch session: sends the six kinds of message as
// one-entry dictionaries, holds them back (at most four) until the session is activated, retries a failed
// message once after a second, writes today's total into the application context, and posts
// "watchDidEndWorkout" when the watch ends the workout.
//
// Threads: `send` and `updateApplicationContext` may be called from any thread; the held-back messages, the
// flush and the retries belong to the link's serial queue; the session's call-backs arrive on its own queue.
class WatchLink final : public ::Watch, public watch::SessionDelegate, public std::enable_shared_from_this<WatchLink> {
public:
    // One held-back message.
    struct Batch {
        WatchNetwork message;
        nlohmann::json data;
    };

    static constexpr std::size_t kMaxHeldBack = 4;
    static constexpr double kRetryDelay = 1.0;
    static constexpr int kLastAttempt = 1;
    static constexpr const char* watchDidEndWorkout = "watchDidEndWorkout";

    using ErrorSink = std::function<void(const core::Error&)>;

    // Becomes the session's delegate and asks it to activate. The sink hears of every failed message (by
    // default the app's error sink).
    static std::shared_ptr<WatchLink> make(std::shared_ptr<watch::Session> session, ErrorSink errorSink = {},
                                           core::NotificationCenter* center = nullptr);

    void send(WatchNetwork kind, nlohmann::json payload) override;
    void updateApplicationContext(int pushUps, core::Date date) override;
    bool waitUntilActivated(double seconds) override;
    bool waitForReceived(WatchNetwork kind, int count, double seconds) override;

    // The sending step of `send`, the flush and the retry: attempt 0 and 1 go out, later ones do nothing.
    void sendNow(WatchNetwork kind, nlohmann::json payload, int attempt);

    // The messages waiting for activation, oldest first (read on the link's queue).
    std::vector<Batch> heldBack() const;
    const dispatch::QueuePtr& queue() const { return queue_; }

    void activationDidComplete(watch::Session& session, watch::ActivationState state,
                               const std::optional<core::Error>& error) override;
    void sessionDidDeactivate(watch::Session& session) override;
    void didReceiveMessage(watch::Session& session, const watch::Dictionary& message) override;

    // The message {raw kind: payload} in its wire types.
    static watch::Dictionary wireMessage(WatchNetwork kind, const nlohmann::json& payload);

private:
    WatchLink(std::shared_ptr<watch::Session> session, ErrorSink errorSink, core::NotificationCenter& center);
    bool activated() const;
    // On the queue.
    void holdBack(WatchNetwork kind, nlohmann::json payload);
    void flushBatch();

    std::shared_ptr<watch::Session> session_;
    ErrorSink errorSink_;
    core::NotificationCenter& center_;
    dispatch::QueuePtr queue_;
    std::vector<Batch> batch_;  // on queue_ only

    mutable std::mutex waitMutex_;
    std::condition_variable waitChanged_;
    bool everActivated_ = false;
    std::map<WatchNetwork, int> received_;
};

}  // namespace health
