#include "Runtime.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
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
        return duration<double>(system_clock::now().time_since_epoch()).count() + wallOffset.load();
    }
    std::atomic<double> wallOffset{0.0};  // set by `setWallTime`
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
    std::deque<std::function<void()>> mainPending;  // before the application object exists
    long mainPosted = 0;                            // blocks handed to Qt's event queue that have not run yet
    const QCoreApplication* countedFor = nullptr;   // the application object whose queue `mainPosted` counts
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

void setWallTime(double secondsSince1970) {
    Runtime& rt = runtime();
    if (rt.manualMode.load()) {
        rt.manual.setWallTime(secondsSince1970);
        return;
    }
    rt.realClock.wallOffset.store(0.0);
    rt.realClock.wallOffset.store(secondsSince1970 - rt.realClock.wallTime());
}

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

namespace {

// Counts the events that the main thread's event queue delivers (queued calls, deletions, layout requests and
// events of our own) while a drain runs the event loop. Paints, update requests and timer ticks are not
// counted: an animation on Qt's own timers would otherwise keep a drain busy for as long as it runs.
class PostedActivity final : public QObject {
public:
    QObject sentinel;
    unsigned long long delivered = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &sentinel) {
            switch (event->type()) {
                case QEvent::MetaCall:
                case QEvent::DeferredDelete:
                case QEvent::LayoutRequest:
                case QEvent::PolishRequest:
                    ++delivered;
                    break;
                default:
                    if (event->type() >= QEvent::User && event->type() <= QEvent::MaxUser) ++delivered;
                    break;
            }
        }
        return false;
    }
};

// Runs Qt's event loop, as the running app does, until its queue holds nothing more to deliver: a sentinel goes
// to the back of the queue and comes round again for as long as anything else was delivered before it. True
// when anything was. Deferred deletions run in their place in the queue, as they do in the running app (the
// loop level makes them eligible), not all at once before or after the queued blocks.
bool runEventLoopUntilQuiet(QCoreApplication& app) {
    PostedActivity activity;
    app.installEventFilter(&activity);
    QEventLoop loop;
    unsigned long long seen = 0;
    std::function<void()> postSentinel;
    postSentinel = [&] {
        seen = activity.delivered;
        QMetaObject::invokeMethod(
            &activity.sentinel,
            [&] {
                if (activity.delivered == seen) {
                    loop.quit();
                } else {
                    postSentinel();
                }
            },
            Qt::QueuedConnection);
    };
    postSentinel();
    loop.exec();
    // Events of a lower priority than the sentinel's may have run after it in its last round.
    const bool quietAtEnd = activity.delivered == seen;
    app.removeEventFilter(&activity);
    return activity.delivered > 0 || !quietAtEnd;
}

// A main-queue block as a posted event of the application object, counted until it runs.
void postToEventQueue(Runtime& rt, QCoreApplication& app, std::function<void()> block);
// Blocks that were handed to the main queue before the application object existed go to its event queue, in
// their order, ahead of anything posted from now on.
void moveEarlierBlocksToTheEventQueue(Runtime& rt, QCoreApplication& app);

}  // namespace

void drain() {
    Runtime& rt = runtime();
    const bool onMain = isMainThread();
    for (;;) {
        QCoreApplication* app = onMain ? QCoreApplication::instance() : nullptr;
        bool ranMain = false;
        if (app != nullptr) {
            moveEarlierBlocksToTheEventQueue(rt, *app);
            ranMain = runEventLoopUntilQuiet(*app);
        } else if (onMain) {
            ranMain = detail::runMainPending();
        }
        std::unique_lock lock(rt.mutex);
        const auto mainWork = [&] {
            return onMain && (!rt.mainPending.empty() || (app != nullptr && rt.mainPosted > 0));
        };
        rt.idle.wait(lock, [&] { return rt.outstanding == 0 || mainWork(); });
        if (!ranMain && rt.outstanding == 0 && !mainWork()) {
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
    if (app == nullptr) {
        std::lock_guard lock(rt.mutex);
        rt.mainPending.push_back(std::move(block));
        rt.idle.notify_all();
        return;
    }
    // On either clock the block is a posted event of the application object, so that it runs in the order it
    // was posted among the other posted events (deferred deletions included), exactly as in the running app.
    moveEarlierBlocksToTheEventQueue(rt, *app);
    postToEventQueue(rt, *app, std::move(block));
}

}  // namespace detail

namespace {

void postToEventQueue(Runtime& rt, QCoreApplication& app, std::function<void()> block) {
    {
        std::lock_guard lock(rt.mutex);
        ++rt.mainPosted;
        if (rt.countedFor != &app) {
            // Blocks still posted when the application object goes are never delivered.
            rt.countedFor = &app;
            QObject::connect(&app, &QObject::destroyed, [] {
                Runtime& inner = runtime();
                std::lock_guard innerLock(inner.mutex);
                inner.mainPosted = 0;
                inner.countedFor = nullptr;
            });
        }
        rt.idle.notify_all();
    }
    QMetaObject::invokeMethod(
        &app,
        [b = std::move(block)] {
            {
                Runtime& inner = runtime();
                std::lock_guard lock(inner.mutex);
                --inner.mainPosted;
            }
            b();
        },
        Qt::QueuedConnection);
}

void moveEarlierBlocksToTheEventQueue(Runtime& rt, QCoreApplication& app) {
    std::deque<std::function<void()>> earlier;
    {
        std::lock_guard lock(rt.mutex);
        if (rt.mainPending.empty()) return;
        earlier.swap(rt.mainPending);
    }
    for (auto& block : earlier) postToEventQueue(rt, app, std::move(block));
}

}  // namespace
}  // namespace dispatch
