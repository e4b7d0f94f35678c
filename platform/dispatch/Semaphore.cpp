/*
 * Implements the counting semaphore: signal raises the count and wakes one waiter, and wait blocks
 * through the runtime's clock-aware wait until the count is positive, then takes one.
 */
#include "Semaphore.h"

#include "Clock.h"
#include "Runtime.h"

namespace dispatch {

void Semaphore::signal() {
    std::lock_guard lock(mutex_);
    ++value_;
    cv_.notify_one();
}

bool Semaphore::wait(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    const double deadline = timeoutSeconds < 0 ? -1 : Clock::current().uptime() + timeoutSeconds;
    if (!detail::waitUntil(lock, cv_, deadline, [&] { return value_ > 0; })) {
        return false;
    }
    --value_;
    return true;
}

}  // namespace dispatch
