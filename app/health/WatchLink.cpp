/*
 * Bridges the phone app to its companion watch through a watch session. `send` puts every message
 * on one process-wide serial queue. There it goes out at once if the session is activated, or
 * waits in `batch_` until `activationDidComplete` flushes it. Failed sends are reported to the
 * error sink and retried through `sendNow`'s attempt counter. Session call-backs update
 * `everActivated_` and the per-kind receive counts under `waitMutex_` and wake the blocking waits
 * through `waitChanged_`.
 */
#include "health/WatchLink.h"

#include <chrono>

#include "support/BackendHelper.h"

namespace health {

namespace {

// A JSON value as the property-list value it stands for.
watch::Value natural(const nlohmann::json& json) {
    // Maps each JSON kind to its nearest property-list kind, recursing through arrays and objects.
    // Null, and any other kind not listed, becomes a string value with no characters.
    switch (json.type()) {
        case nlohmann::json::value_t::string:
            return watch::Value(json.get<std::string>());
        case nlohmann::json::value_t::boolean:
            return watch::Value(json.get<bool>());
        case nlohmann::json::value_t::number_integer:
            return watch::Value(json.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            // Unsigned JSON numbers are stored as the signed 64-bit integer the value type holds.
            return watch::Value(static_cast<std::int64_t>(json.get<std::uint64_t>()));
        case nlohmann::json::value_t::number_float:
            return watch::Value(json.get<double>());
        case nlohmann::json::value_t::binary:
            return watch::Value(watch::Data{json.get_binary()});
        case nlohmann::json::value_t::array: {
            watch::Array array;
            for (const auto& item : json) array.push_back(natural(item));
            return watch::Value(std::move(array));
        }
        case nlohmann::json::value_t::object: {
            watch::Dictionary dictionary;
            for (const auto& [key, item] : json.items()) dictionary.emplace(key, natural(item));
            return watch::Value(std::move(dictionary));
        }
        default:
            return watch::Value(std::string());
    }
}

// The link's serial queue, kept for the life of the process: a block may hold the last reference to a link, and
// a queue cannot be destroyed from one of its own blocks.
const dispatch::QueuePtr& linkQueue() {
    // Allocated once and never freed, so the queue outlives every link that refers to it.
    static const auto* queue =
        new dispatch::QueuePtr(dispatch::Queue::serial("plimset.watch", dispatch::QoS::userInitiated));
    return *queue;
}

}  // namespace

// Two kinds get wire types of their own: a numeric start date becomes a date counted in seconds
// from 2001, and a string end payload becomes data. Any other pairing goes through `natural`, so a
// start date sent as a string stays a string.
watch::Dictionary WatchLink::wireMessage(WatchNetwork kind, const nlohmann::json& payload) {
    watch::Value value;
    if (kind == WatchNetwork::workoutStartDate && payload.is_number()) {
        value = watch::Value(core::Date::fromSecondsSince2001(payload.get<double>()));
    } else if (kind == WatchNetwork::workoutEnd && payload.is_string()) {
        value = watch::Value(watch::Data::fromString(payload.get<std::string>()));
    } else {
        value = natural(payload);
    }
    // The result always has exactly one entry, keyed by the kind's raw value.
    return {{std::string(rawValue(kind)), std::move(value)}};
}

std::shared_ptr<WatchLink> WatchLink::make(std::shared_ptr<watch::Session> session, ErrorSink errorSink,
                                           core::NotificationCenter* center) {
    // A missing sink is replaced, so later code can call `errorSink_` without checking it.
    if (!errorSink) errorSink = [](const core::Error& error) { BackendHelper::logError(error); };
    // Built with `new` because the constructor is private; owning it through a shared_ptr first is
    // what makes `weak_from_this` work in every later method.
    std::shared_ptr<WatchLink> link(new WatchLink(std::move(session), std::move(errorSink),
                                                  center ? *center : core::NotificationCenter::defaultCenter()));
    // The delegate is set before `activate`, so the activation's result has a link to reach.
    link->session_->setDelegate(link);
    link->session_->activate();
    return link;
}

WatchLink::WatchLink(std::shared_ptr<watch::Session> session, ErrorSink errorSink, core::NotificationCenter& center)
    : session_(std::move(session)), errorSink_(std::move(errorSink)), center_(center), queue_(linkQueue()) {}

bool WatchLink::activated() const { return session_->activationState() == watch::ActivationState::activated; }

void WatchLink::send(WatchNetwork kind, nlohmann::json payload) {
    // Decided on the queue, behind every earlier message, so that a message never overtakes one held back.
    queue_->async(weak_from_this(), [this, kind, payload = std::move(payload)]() mutable {
        // Held messages are flushed before this one is sent, so order is kept across an
        // activation.
        if (activated()) {
            flushBatch();
            sendNow(kind, std::move(payload), 0);
        } else {
            holdBack(kind, std::move(payload));
        }
    });
}

void WatchLink::holdBack(WatchNetwork kind, nlohmann::json payload) {
    // A fifth message drops the four before it.
    if (batch_.size() >= kMaxHeldBack) batch_.clear();
    batch_.push_back({kind, std::move(payload)});
    session_->activate();
}

void WatchLink::sendNow(WatchNetwork kind, nlohmann::json payload, int attempt) {
    // The counter makes the retry chain finite. Attempt 0 fails: the sink hears it and attempt 1
    // is scheduled a second later. Attempt 1 fails: the sink hears it again and attempt 2 is
    // scheduled, which returns here at once.
    if (attempt > kLastAttempt) return;
    std::weak_ptr<WatchLink> weak = weak_from_this();
    session_->sendMessage(wireMessage(kind, payload),
                          [weak, sink = errorSink_, kind, payload, attempt](const core::Error& error) {
                              sink(error);
                              const auto self = weak.lock();
                              // Once the link is gone, the error is still reported but no retry is
                              // scheduled.
                              if (!self) return;
                              self->queue_->asyncAfter(kRetryDelay, weak, [link = self.get(), kind, payload, attempt] {
                                  link->sendNow(kind, payload, attempt + 1);
                              });
                          });
}

void WatchLink::flushBatch() {
    if (batch_.empty()) return;
    // Taken out first: a message held back again while these go out waits for the next activation.
    std::vector<Batch> pending;
    pending.swap(batch_);
    for (auto& held : pending) {
        // Activation is checked for each held message. If the session drops mid-flush, the rest go
        // back into the fresh `batch_`, and `holdBack` asks the session to activate again.
        if (activated()) {
            sendNow(held.message, std::move(held.data), 0);
        } else {
            holdBack(held.message, std::move(held.data));
        }
    }
}

std::vector<WatchLink::Batch> WatchLink::heldBack() const {
    std::vector<Batch> out;
    // Copied on the link's queue, the only place `batch_` is touched.
    queue_->sync([&] { out = batch_; });
    return out;
}

void WatchLink::updateApplicationContext(int pushUps, core::Date date) {
    // Not held back, and no activation on its account.
    if (!activated()) return;
    // The count is widened to the 64-bit integer the context value holds.
    queue_->async(weak_from_this(), [this, pushUps, date] {
        // A failed write is not reported.
        (void)session_->updateApplicationContext(
            {{"pushUps", watch::Value(static_cast<std::int64_t>(pushUps))}, {"date", watch::Value(date)}});
    });
}

void WatchLink::activationDidComplete(watch::Session&, watch::ActivationState state,
                                      const std::optional<core::Error>&) {
    // Any other outcome leaves held messages waiting for a later activation.
    if (state != watch::ActivationState::activated) return;
    {
        std::lock_guard lock(waitMutex_);
        // Set under `waitMutex_`, so a waiter checking its condition cannot miss the change
        // between check and sleep.
        everActivated_ = true;
    }
    waitChanged_.notify_all();
    // The flush runs on the link's queue because `batch_` belongs to it.
    queue_->async(weak_from_this(), [this] { flushBatch(); });
}

// A deactivated session is activated again at once, so held messages keep a way out.
void WatchLink::sessionDidDeactivate(watch::Session& session) { session.activate(); }

void WatchLink::didReceiveMessage(watch::Session&, const watch::Dictionary& message) {
    // Any message that carries the end-workout key posts the notification, with this link as its
    // `::Watch` sender.
    if (message.contains(std::string(rawValue(WatchNetwork::watchEndWorkout)))) {
        center_.post(watchDidEndWorkout, static_cast<const ::Watch*>(this));
    }
    {
        std::lock_guard lock(waitMutex_);
        for (const auto& [key, value] : message) {
            // Every key that names a known kind is counted once per message; unknown keys are
            // ignored.
            if (const auto kind = watchNetworkFromRawValue(key)) ++received_[*kind];
        }
    }
    waitChanged_.notify_all();
}

bool WatchLink::waitUntilActivated(double seconds) {
    std::unique_lock lock(waitMutex_);
    // Waits until the session has reported an activation and is still activated, or until the time
    // runs out; it returns false when time runs out first.
    return waitChanged_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [this] { return everActivated_ && activated(); });
}

bool WatchLink::waitForReceived(WatchNetwork kind, int count, double seconds) {
    std::unique_lock lock(waitMutex_);
    return waitChanged_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [this, kind, count] { return received_[kind] >= count; });
}

}  // namespace health
