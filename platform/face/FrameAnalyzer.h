#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "FaceFinder.h"
#include "camera/FrameSource.h"
#include "dispatch/Queue.h"

namespace face {

// Finds the face in pictures on a worker queue of its own, one picture at a time, never on the main thread.
//
// Pictures that come faster than they are analysed are dropped, not queued: while one is being analysed, one
// more waits, and a newer picture replaces the one waiting. So the analysis of a picture never waits behind
// older ones, and what is held stays one picture whatever the camera's pace.
class FrameAnalyzer {
public:
    // What one picture showed: the measure of its face, or none for no face. Runs on the worker queue.
    using Result = std::function<void(const camera::Picture&, std::optional<FaceFinder::Measure>)>;

    FrameAnalyzer(std::shared_ptr<FaceFinder> finder, Result result);
    ~FrameAnalyzer();
    FrameAnalyzer(const FrameAnalyzer&) = delete;
    FrameAnalyzer& operator=(const FrameAnalyzer&) = delete;

    // From any thread; returns at once.
    void submit(camera::Picture picture);
    // Drops the waiting picture and returns after the analysis in progress; no result runs afterwards.
    void cancel();

    unsigned long analysed() const { return analysed_.load(); }
    unsigned long dropped() const { return dropped_.load(); }

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::atomic<unsigned long> analysed_{0};
    std::atomic<unsigned long> dropped_{0};
};

}  // namespace face
