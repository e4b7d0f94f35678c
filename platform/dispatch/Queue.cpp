#include "Queue.h"

#include <array>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Clock.h"
#include "Runtime.h"

namespace dispatch {
namespace {

// The queues whose blocks the calling thread is running, innermost first: a block that runs another queue's
// block inline (sync) still counts as being on both queues.
struct QueueFrame {
    const Queue* queue;
    const QueueFrame* outer;
};
thread_local const QueueFrame* tQueueFrames = nullptr;

bool runningOn(const Queue* queue) {
    for (const QueueFrame* frame = tQueueFrames; frame != nullptr; frame = frame->outer) {
        if (frame->queue == queue) {
            return true;
        }
    }
    return false;
}

class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const Queue* q) : frame_{q, tQueueFrames} { tQueueFrames = &frame_; }
    ~CurrentQueueScope() { tQueueFrames = frame_.outer; }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    QueueFrame frame_;
};

class MainQueue final : public Queue {
public:
    MainQueue() : Queue("main") {}
    void async(std::function<void()> block) override { detail::postMain(std::move(block)); }
    void sync(const std::function<void()>& block) override {
        if (isMainThread()) {
            block();
            return;
        }
        std::promise<void> done;
        detail::postMain([&] {
            block();
            done.set_value();
        });
        done.get_future().wait();
    }
    bool isCurrent() const override { return isMainThread(); }
};

// One worker thread running blocks in submission order.
class SerialQueue final : public Queue {
public:
    explicit SerialQueue(std::string label) : Queue(std::move(label)) {}
    ~SerialQueue() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        state_->cv.notify_all();
        if (worker_.joinable()) {
            if (worker_.get_id() == std::this_thread::get_id()) {
                worker_.detach();
            } else {
                worker_.join();
            }
        }
    }

    void async(std::function<void()> block) override {
        detail::taskSubmitted();
        {
            std::lock_guard lock(state_->mutex);
            state_->blocks.push_back(std::move(block));
            if (!worker_.joinable()) {
                worker_ = std::thread([this, state = state_] { run(this, state); });
            }
        }
        state_->cv.notify_one();
    }

    // Runs the block on the calling thread once every earlier block is done, holding the queue meanwhile: an
    // idle queue is taken at once, a busy one hands over when its worker reaches the turn. No thread switch.
    void sync(const std::function<void()>& block) override {
        if (isCurrent()) {
            block();
            return;
        }
        std::unique_lock lock(state_->mutex);
        if (!state_->running && !state_->heldBySync && state_->blocks.empty()) {
            state_->heldBySync = true;
            lock.unlock();
            runHeld(block);
            lock.lock();
            state_->heldBySync = false;
            state_->cv.notify_all();
            return;
        }
        // Queue a turn: the worker stops at it and waits while this thread runs the block.
        auto turn = std::make_shared<Turn>();
        detail::taskSubmitted();
        state_->blocks.push_back([this, turn] {
            std::unique_lock inner(state_->mutex);
            turn->reached = true;
            state_->cv.notify_all();
            state_->cv.wait(inner, [&] { return turn->done; });
        });
        if (!worker_.joinable()) {
            worker_ = std::thread([this, state = state_] { run(this, state); });
        }
        state_->cv.notify_all();
        state_->cv.wait(lock, [&] { return turn->reached; });
        lock.unlock();
        runHeld(block);
        lock.lock();
        turn->done = true;
        state_->cv.notify_all();
    }

    bool isCurrent() const override { return runningOn(this); }

private:
    // What the worker shares with the queue. The worker keeps it alive, so a queue whose last owner goes inside one
    // of its own blocks (the worker then detaches) leaves the worker a state to finish with.
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>> blocks;
        bool stopping = false;
        bool running = false;     // the worker runs a block
        bool heldBySync = false;  // a caller of sync runs a block on its own thread
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread worker_;

    struct Turn {
        bool reached = false;
        bool done = false;
    };

    void runHeld(const std::function<void()>& block) {
        CurrentQueueScope scope(this);
        block();
    }

    // The worker's loop; it reads only `state` (and `queue` as the current queue's identity, never through it).
    static void run(const Queue* queue, std::shared_ptr<State> state) {
        CurrentQueueScope scope(queue);
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->cv.wait(lock, [&] { return state->stopping || (!state->blocks.empty() && !state->heldBySync); });
            if (state->blocks.empty()) {
                return;
            }
            auto block = std::move(state->blocks.front());
            state->blocks.pop_front();
            state->running = true;
            lock.unlock();
            block();
            block = nullptr;
            detail::taskFinished();
            lock.lock();
            state->running = false;
            state->cv.notify_all();
        }
    }
};

// A pool of threads shared by the global queues; blocks run concurrently.
class Pool {
public:
    static Pool& shared() {
        static Pool* pool = new Pool;  // lives until exit; its threads may still be waiting then
        return *pool;
    }
    void submit(std::function<void()> block) {
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(block));
            if (threads_ < kMaxThreads && idle_ == 0) {
                ++threads_;
                std::thread([this] { run(); }).detach();
            }
        }
        cv_.notify_one();
    }

private:
    static constexpr int kMaxThreads = 8;
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            cv_.wait(lock, [&] { return !blocks_.empty(); });
            --idle_;
            auto block = std::move(blocks_.front());
            blocks_.pop_front();
            lock.unlock();
            block();
            block = nullptr;
            detail::taskFinished();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> blocks_;
    int threads_ = 0;
    int idle_ = 0;
};

class GlobalQueue final : public Queue {
public:
    explicit GlobalQueue(std::string label) : Queue(std::move(label)) {}
    void async(std::function<void()> block) override {
        detail::taskSubmitted();
        const Queue* self = this;
        Pool::shared().submit([self, b = std::move(block)] {
            CurrentQueueScope scope(self);
            b();
        });
    }
    void sync(const std::function<void()>& block) override {
        CurrentQueueScope scope(this);
        block();
    }
    bool isCurrent() const override { return runningOn(this); }
};

}  // namespace

QueuePtr Queue::main() {
    static QueuePtr* q = new QueuePtr(std::make_shared<MainQueue>());
    return *q;
}

QueuePtr Queue::global(QoS qos) {
    static std::array<QueuePtr, 5>* queues = new std::array<QueuePtr, 5>{
        std::make_shared<GlobalQueue>("global.userInteractive"), std::make_shared<GlobalQueue>("global.userInitiated"),
        std::make_shared<GlobalQueue>("global.default"), std::make_shared<GlobalQueue>("global.utility"),
        std::make_shared<GlobalQueue>("global.background")};
    return (*queues)[static_cast<std::size_t>(qos)];
}

QueuePtr Queue::serial(std::string label, QoS /*qos*/) { return std::make_shared<SerialQueue>(std::move(label)); }

void Queue::async(const WorkItemPtr& item) {
    async([item] { item->perform(); });
}

void Queue::async(Guard guard, std::function<void()> block) { async(guard.bind(std::move(block))); }

void Queue::asyncAfter(double seconds, Guard guard, std::function<void()> block) {
    asyncAfter(seconds, guard.bind(std::move(block)));
}

void Queue::asyncAfter(double seconds, const WorkItemPtr& item) {
    detail::schedule(Clock::current().uptime() + std::max(0.0, seconds), shared_from_this(), item);
}

void Queue::asyncAfter(double seconds, std::function<void()> block) {
    asyncAfter(seconds, makeWorkItem(std::move(block)));
}

}  // namespace dispatch
