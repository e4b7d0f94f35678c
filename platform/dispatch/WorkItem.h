#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace dispatch {

// A cancellable unit of work. Cancelling before it runs keeps it from running; cancelling later is harmless.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> block);

    void perform();
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }
    bool hasRun() const { return ran_.load(); }

private:
    std::function<void()> block_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> ran_{false};
};

using WorkItemPtr = std::shared_ptr<WorkItem>;

inline WorkItemPtr makeWorkItem(std::function<void()> block) { return std::make_shared<WorkItem>(std::move(block)); }

}  // namespace dispatch
