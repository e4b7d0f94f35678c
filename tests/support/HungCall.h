#pragma once

#include <atomic>
#include <future>
#include <memory>

namespace plimset::test {

// A plug-in object that hangs inside a call until the test lets it go, then tells whether it had been freed
// meanwhile. The object takes a `HungCall::Watch` as a member and calls `hang()` in the call: the watch notes the
// object's end, and `hang` keeps its own reference to the call, so nothing freed is touched to find out.
struct HungCall {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended{false};
    std::promise<bool> wokeAfterTheEnd;

    class Watch {
    public:
        explicit Watch(std::shared_ptr<HungCall> call) : call_(std::move(call)) {}
        ~Watch() { call_->ended = true; }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        void hang() const {
            const std::shared_ptr<HungCall> call = call_;
            call->released.wait();
            call->wokeAfterTheEnd.set_value(call->ended.load());
        }

    private:
        std::shared_ptr<HungCall> call_;
    };

    // Lets the call go on and waits until it has woken; true when its object had been freed by then.
    bool releaseAndWake() {
        std::future<bool> woke = wokeAfterTheEnd.get_future();
        release.set_value();
        return woke.get();
    }
};

}  // namespace plimset::test
