/*
 * Feeds camera pictures to a face finder on one serial worker and keeps at most one picture
 * waiting, a newer one replacing it. Only one draining block is queued at a time; it empties the
 * slot and calls the result handler for each picture. cancel clears the handler and the slot, then
 * waits for the worker.
 */
#include "FrameAnalyzer.h"

#include <utility>

namespace face {

struct FrameAnalyzer::Shared {
    std::shared_ptr<FaceFinder> finder;  // worker queue only
    dispatch::QueuePtr worker = dispatch::Queue::serial("face.analysis", dispatch::QoS::userInteractive);
    std::mutex mutex;
    Result result;                           // guarded; cleared by cancel
    std::optional<camera::Picture> waiting;  // guarded
    bool busy = false;                       // guarded: a block is on the worker queue
};

FrameAnalyzer::FrameAnalyzer(std::shared_ptr<FaceFinder> finder, Result result) : shared_(std::make_shared<Shared>()) {
    shared_->finder = std::move(finder);
    shared_->result = std::move(result);
}

FrameAnalyzer::~FrameAnalyzer() { cancel(); }

void FrameAnalyzer::submit(camera::Picture picture) {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->result) return;
        // Replacing a picture the worker has not yet taken counts as one dropped.
        if (shared_->waiting) dropped_.fetch_add(1);
        shared_->waiting = std::move(picture);
        if (shared_->busy) return;
        shared_->busy = true;
    }
    // One block drains the slot; a picture that arrives meanwhile waits in the slot for it.
    shared_->worker->async([shared = shared_, this] {
        for (;;) {
            std::optional<camera::Picture> next;
            Result result;
            {
                std::lock_guard lock(shared->mutex);
                // busy is cleared under the same lock as submit's check, so a picture put in the
                // slot after this point schedules a new block.
                if (!shared->waiting || !shared->result) {
                    shared->busy = false;
                    return;
                }
                next = std::exchange(shared->waiting, std::nullopt);
                result = shared->result;
            }
            const camera::Picture& p = *next;
            std::optional<FaceFinder::Measure> measure;
            // A buffer holding fewer than width × height bytes skips the finder and reports no
            // measure; rows are taken as width bytes apart.
            if (p.pixels &&
                p.pixels->size() >= static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)) {
                measure = shared->finder->find(GrayImage{p.width, p.height, p.width, p.pixels->data()});
            }
            analysed_.fetch_add(1);
            result(p, measure);
        }
    });
}

void FrameAnalyzer::cancel() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->result = nullptr;
        shared_->waiting.reset();
    }
    // An empty sync on the serial worker returns after the block in flight, so no result call is
    // running once cancel returns, unless cancel is called from the worker itself.
    if (!shared_->worker->isCurrent()) shared_->worker->sync([] {});
}

}  // namespace face
