#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Guard.h"
#include "WorkItem.h"

namespace dispatch {

enum class QoS { userInteractive, userInitiated, defaultQoS, utility, background };

class Queue;
using QueuePtr = std::shared_ptr<Queue>;

// A queue of work. The main queue runs on the Qt event loop (or, on the manual clock or before the
// application object exists, at each `drain`); serial queues run one block at a time in submission order on
// a thread of their own; global queues run blocks concurrently on a shared pool.
class Queue : public std::enable_shared_from_this<Queue> {
public:
    virtual ~Queue() = default;

    static QueuePtr main();
    static QueuePtr global(QoS qos = QoS::defaultQoS);
    static QueuePtr serial(std::string label, QoS qos = QoS::defaultQoS);

    virtual void async(std::function<void()> block) = 0;
    void async(const WorkItemPtr& item);
    // Runs the block unless the guarded object is gone by its turn (checked on this queue, right before).
    void async(Guard guard, std::function<void()> block);
    // Runs the item `seconds` after now on the clock in force.
    void asyncAfter(double seconds, const WorkItemPtr& item);
    void asyncAfter(double seconds, std::function<void()> block);
    // Runs the block `seconds` after now unless the guarded object is gone by then.
    void asyncAfter(double seconds, Guard guard, std::function<void()> block);
    // Runs the block and returns when it has run: after every earlier block of a serial queue, inline when
    // already on this queue.
    virtual void sync(const std::function<void()>& block) = 0;

    // True when the calling thread is running a block of this queue (or is the main thread, for main).
    virtual bool isCurrent() const = 0;
    const std::string& label() const { return label_; }

protected:
    explicit Queue(std::string label) : label_(std::move(label)) {}

private:
    std::string label_;
};

bool isMainThread();

}  // namespace dispatch
