#include "Runtime.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "Clock.h"

namespace dispatch {
namespace {

const std::thread::id gMainThreadId = std::this_thread::get_id();

class RealClock final : public Clock {
public:
    double uptime() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    double wallTime() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
};

struct TimerEntry {
    double deadline;
    unsigned long long sequence;
    QueuePtr queue;
    WorkItemPtr item;
};

// Process-wide state. Never destroyed, so that threads still running at exit find it intact.
struct Runtime {
    RealClock realClock;
    ManualClock manual;
    std::atomic<bool> manualMode{false};
    std::atomic<double> manualUptime{0.0};
    std::atomic<double> manualWallOffset{0.0};  // wall = uptime + offset

    std::mutex mutex;  // guards everything below
    std::condition_variable idle;
    long outstanding = 0;
    std::deque<std::function<void()>> mainPending;
    std::multimap<std::pair<double, unsigned long long>, std::pair<QueuePtr, WorkItemPtr>> timers;
    unsigned long long sequence = 0;
    std::condition_variable timerChanged;
    bool timerThreadStarted = false;

    std::mutex sleepersMutex;
    std::condition_variable sleepersChanged;
    std::size_t sleepers = 0;

    const Clock& current() const {
        return manualMode.load() ? static_cast<const Clock&>(manual) : static_cast<const Clock&>(realClock);
    }

    void startTimerThreadLocked() {
        if (timerThreadStarted) {
            return;
        }
        timerThreadStarted = true;
        std::thread([this] { timerLoop(); }).detach();
    }

    // Real clock: one thread hands due items to their queues.
    void timerLoop() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (timers.empty()) {
                timerChanged.wait(lock);
                continue;
            }
            auto first = timers.begin();
            const double now = realClock.uptime();
            if (first->first.first > now) {
                const auto wait = std::chrono::duration<double>(first->first.first - now);
                timerChanged.wait_for(lock, wait);
                continue;
            }
            auto [queue, item] = first->second;
            timers.erase(first);
            lock.unlock();
            queue->async(item);
            lock.lock();
        }
    }
};

Runtime& runtime() {
    static Runtime* instance = new Runtime;
    return *instance;
}

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == gMainThreadId; }

const Clock& Clock::current() { return runtime().current(); }

ManualClock& useManualClock(double secondsSince1970) {
    Runtime& rt = runtime();
    if (!rt.manualMode.load()) {
        rt.manualUptime.store(1000.0);
        rt.manualWallOffset.store(secondsSince1970 - 1000.0);
        rt.manualMode.store(true);
    }
    return rt.manual;
}

bool isManualClock() { return runtime().manualMode.load(); }

ManualClock& manualClock() {
    assert(isManualClock());
    return runtime().manual;
}

double ManualClock::uptime() const { return runtime().manualUptime.load(); }

double ManualClock::wallTime() const {
    Runtime& rt = runtime();
    return rt.manualUptime.load() + rt.manualWallOffset.load();
}

void ManualClock::setWallTime(double secondsSince1970) {
    Runtime& rt = runtime();
    rt.manualWallOffset.store(secondsSince1970 - rt.manualUptime.load());
}

void ManualClock::advance(double seconds) {
    assert(seconds >= 0);
    Runtime& rt = runtime();
    const double target = rt.manualUptime.load() + std::max(0.0, seconds);
    drain();
    for (;;) {
        QueuePtr queue;
        WorkItemPtr item;
        {
            std::lock_guard lock(rt.mutex);
            if (rt.timers.empty() || rt.timers.begin()->first.first > target) {
                break;
            }
            auto first = rt.timers.begin();
            if (first->first.first > rt.manualUptime.load()) {
                rt.manualUptime.store(first->first.first);
            }
            queue = first->second.first;
            item = first->second.second;
            rt.timers.erase(first);
        }
        queue->async(item);
        drain();
    }
    rt.manualUptime.store(target);
    drain();
}

void ManualClock::waitForBlockedWaiters(std::size_t count) const {
    Runtime& rt = runtime();
    std::unique_lock lock(rt.sleepersMutex);
    rt.sleepersChanged.wait(lock, [&] { return rt.sleepers >= count; });
}

void drain() {
    Runtime& rt = runtime();
    for (;;) {
        bool ranMain = false;
        if (isMainThread()) {
            ranMain = detail::runMainPending();
        }
        std::unique_lock lock(rt.mutex);
        rt.idle.wait(lock, [&] { return rt.outstanding == 0 || (isMainThread() && !rt.mainPending.empty()); });
        if (!ranMain && rt.outstanding == 0 && (rt.mainPending.empty() || !isMainThread())) {
            return;
        }
    }
}

namespace detail {

void taskSubmitted() {
    Runtime& rt = runtime();
    std::lock_guard lock(rt.mutex);
    ++rt.outstanding;
}

void taskFinished() {
    Runtime& rt = runtime();
    std::lock_guard lock(rt.mutex);
    if (--rt.outstanding == 0) {
        rt.idle.notify_all();
    }
}

void schedule(double deadline, QueuePtr queue, WorkItemPtr item) {
    Runtime& rt = runtime();
    std::lock_guard lock(rt.mutex);
    rt.timers.emplace(std::make_pair(deadline, rt.sequence++), std::make_pair(std::move(queue), std::move(item)));
    if (!rt.manualMode.load()) {
        rt.startTimerThreadLocked();
        rt.timerChanged.notify_all();
    }
}

bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
               const std::function<bool()>& ready) {
    Runtime& rt = runtime();
    if (deadline < 0) {
        cv.wait(lock, ready);
        return true;
    }
    if (!rt.manualMode.load()) {
        const double remaining = deadline - rt.realClock.uptime();
        if (remaining <= 0) {
            return ready();
        }
        return cv.wait_for(lock, std::chrono::duration<double>(remaining), ready);
    }
    {
        std::lock_guard sl(rt.sleepersMutex);
        ++rt.sleepers;
        rt.sleepersChanged.notify_all();
    }
    // A signal wakes the waiter at once; the manual clock's moves are noticed within a millisecond.
    while (!ready() && rt.manualUptime.load() < deadline) {
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    {
        std::lock_guard sl(rt.sleepersMutex);
        --rt.sleepers;
    }
    return ready();
}

bool runMainPending() {
    Runtime& rt = runtime();
    bool ran = false;
    for (;;) {
        std::function<void()> block;
        {
            std::lock_guard lock(rt.mutex);
            if (rt.mainPending.empty()) {
                return ran;
            }
            block = std::move(rt.mainPending.front());
            rt.mainPending.pop_front();
        }
        ran = true;
        block();
    }
}

void postMain(std::function<void()> block) {
    Runtime& rt = runtime();
    QCoreApplication* app = QCoreApplication::instance();
    if (!rt.manualMode.load() && app != nullptr) {
        std::deque<std::function<void()>> earlier;
        {
            std::lock_guard lock(rt.mutex);
            earlier.swap(rt.mainPending);
        }
        for (auto& e : earlier) {
            QMetaObject::invokeMethod(app, std::move(e), Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
        return;
    }
    std::lock_guard lock(rt.mutex);
    rt.mainPending.push_back(std::move(block));
    rt.idle.notify_all();
}

}  // namespace detail
}  // namespace dispatch
