/*
 * Runs the block unless the item was cancelled first, and marks the item as run before calling it.
 */
#include "WorkItem.h"

namespace dispatch {

WorkItem::WorkItem(std::function<void()> block) : block_(std::move(block)) {}

void WorkItem::perform() {
    if (cancelled_.load()) {
        return;
    }
    ran_.store(true);
    if (block_) {
        block_();
    }
}

}  // namespace dispatch
