/*
 * Gives one writer at a time a shared write turn, first come first served within two queues: light
 * writers, and writers that give way, which get a turn only when no light one waits or after
 * lightTurnsPerHeavy light grants in a row. Each waiter is a Waiter on the stack of its own
 * `enter`, queued by pointer and removed from its queue before it is woken, so no queue keeps it
 * after it returns. A waiter still queued guard_ after the later of its arrival and the last
 * `answered` is refused.
 */
#include "WriteLine.h"

#include <algorithm>
#include <map>

namespace backend {

struct WriteLine::Waiter {
    enum class State { waiting, granted, refused };
    Time since;
    State state = State::waiting;
    std::condition_variable turn;
};

WriteLine::WriteLine(std::chrono::milliseconds guard, std::function<Time()> manualNow)
    : guard_(guard), manualNow_(std::move(manualNow)) {}

// One line per path across the process; the weak_ptr lets a line be freed once no holder remains,
// and the next caller then makes a fresh one.
std::shared_ptr<WriteLine> WriteLine::ofFile(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<WriteLine>> lines;
    std::lock_guard lock(mutex);
    auto& slot = lines[path];
    auto line = slot.lock();
    if (!line) slot = line = std::make_shared<WriteLine>(writeGuard);
    return line;
}

WriteLine::Time WriteLine::now() const { return manualNow_ ? manualNow_() : std::chrono::steady_clock::now(); }

bool WriteLine::enter(bool givesWay) {
    std::unique_lock lock(mutex_);
    // Takes the turn at once only when nobody is queued, so a newcomer never overtakes a waiter.
    if (!held_ && light_.empty() && givingWay_.empty()) {
        held_ = true;
        return true;
    }
    Waiter me;
    me.since = now();
    (givesWay ? givingWay_ : light_).push_back(&me);
    while (me.state == Waiter::State::waiting) {
        if (manualNow_) {
            me.turn.wait(lock);
        } else if (me.turn.wait_until(lock, std::max(me.since, lastAnswer_) + guard_) == std::cv_status::timeout) {
            refuseOverdue(now());
        }
    }
    return me.state == Waiter::State::granted;
}

void WriteLine::answered() {
    const Time at = now();
    std::lock_guard lock(mutex_);
    // max keeps lastAnswer_ from going back when two threads read the clock in one order and take
    // the lock in the other.
    lastAnswer_ = std::max(lastAnswer_, at);
}

void WriteLine::leave() {
    std::lock_guard lock(mutex_);
    held_ = false;
    handOn();
}

std::size_t WriteLine::waiting() {
    std::lock_guard lock(mutex_);
    return light_.size() + givingWay_.size();
}

void WriteLine::timeMoved() {
    std::lock_guard lock(mutex_);
    refuseOverdue(now());
}

void WriteLine::refuseOverdue(Time now) {
    for (auto* queue : {&light_, &givingWay_}) {
        std::erase_if(*queue, [&](Waiter* waiter) {
            // Example: with arrival at 0, the last answer at 3000 ms and a guard of 5000 ms, the
            // waiter is refused from 8000 ms on.
            if (now < std::max(waiter->since, lastAnswer_) + guard_) return false;
            waiter->state = Waiter::State::refused;
            waiter->turn.notify_one();
            return true;
        });
    }
}

void WriteLine::handOn() {
    // A turn already granted stands; the holder's `leave` hands it on.
    if (held_) return;
    std::deque<Waiter*>* next = nullptr;
    if (!givingWay_.empty() && (light_.empty() || lightsAhead_ >= lightTurnsPerHeavy)) {
        next = &givingWay_;
        lightsAhead_ = 0;
    } else if (!light_.empty()) {
        next = &light_;
        // Light grants are counted only while a giving-way waiter waits, so a giving-way writer
        // that arrives later inherits no count from before it came.
        lightsAhead_ = givingWay_.empty() ? 0 : lightsAhead_ + 1;
    } else {
        return;
    }
    Waiter* waiter = next->front();
    next->pop_front();
    // The turn passes straight to the waiter and is never free in between, so a fresh `enter`
    // cannot take it first.
    held_ = true;
    waiter->state = Waiter::State::granted;
    waiter->turn.notify_one();
}

}  // namespace backend
