/*
 * Keeps one pending work item. Each call cancels it before scheduling the new action, and
 * destruction cancels it too, so at most one scheduled run stays live.
 */
#include "Debouncer.h"

Debouncer::Debouncer(double delay, dispatch::QueuePtr queue) : delay_(delay), queue_(std::move(queue)) {}

Debouncer::~Debouncer() {
    if (workItem_) {
        workItem_->cancel();
    }
}

void Debouncer::call(std::function<void()> action) {
    if (workItem_) {
        workItem_->cancel();
    }
    workItem_ = dispatch::makeWorkItem(std::move(action));
    queue_->asyncAfter(delay_, workItem_);
}

void Debouncer::call(dispatch::Guard guard, std::function<void()> action) { call(guard.bind(std::move(action))); }
