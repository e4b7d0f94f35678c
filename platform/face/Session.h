#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Frame.h"
#include "Recording.h"
#include "camera/FrameSource.h"
#include "core/Error.h"
#include "dispatch/Queue.h"

namespace face {

class FaceFinder;
class FrameAnalyzer;

// A face-tracking session. It plays its source back on a serial queue of its own (the frame thread): each
// sample is delivered when its time comes on the dispatch clock, so a manual clock drives it in tests. Frame
// and lost-face handlers run on that queue; they must not wait for the main queue.
//
// `start` begins, or resumes where `pause` left off; `stop` pauses and rewinds. `deliver` hands explicit samples
// to a running session at once (for scripts). After `pause`, `stop` or the destructor return, no handler runs
// any more.
class Session {
public:
    struct Handlers {
        std::function<void(const Frame&)> frame;
        // The face left the view: a "lost" sample, or the end of the recording after a tracked face.
        std::function<void()> faceLost;
        // Pictures cannot be had or read (the camera did not start, the detection data is unreadable): nothing
        // will be counted. With a message for the person.
        std::function<void(const std::string& message)> failed;
    };

    // Makes the source of pictures for a session (each session its own).
    using PictureSourceFactory = std::function<std::shared_ptr<camera::FrameSource>()>;

    // A session on the process's configured source (nothing is delivered when none is configured).
    Session();
    explicit Session(std::shared_ptr<const Recording> source);
    // A session on pictures: each one's face is found on a worker queue (see FrameAnalyzer) and delivered as a
    // frame whose eyes are at the measured distance; a picture without a face is a "lost" sample.
    explicit Session(const PictureSourceFactory& pictures);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The process's source, standing in for the front camera; face tracking is supported when one is set.
    // Until one is set, $PLIMSET_FACE_SOURCE names it (see Recording::fromSourceName); a bad name is logged and
    // leaves face tracking unsupported.
    static void configureSource(std::shared_ptr<const Recording> source);
    static std::shared_ptr<const Recording> configuredSource();
    // Pictures as the source: the default camera (supported only on a machine with one), or a video file (which
    // stands in for a camera).
    static void configurePictureSource(PictureSourceFactory pictures);
    // The source a name gives: "camera", "video:<file>", or a recording (Recording::fromSourceName). An error
    // says why the name gives none and changes nothing.
    static std::optional<core::Error> configureSourceNamed(std::string_view name);
    static bool isSupported();

    // Set before `start`; replacing them while running waits for the frame in progress.
    void setHandlers(Handlers handlers);
    void start();
    void pause();
    void stop();
    void deliver(std::vector<Sample> samples);
    // `deliver` to every running session of the process: how a script moves the face in front of the camera.
    static void deliverToRunningSessions(const std::vector<Sample>& samples);

    bool isRunning() const { return running_.load(); }
    // The frame thread's queue: work that must not race with frames runs here.
    const dispatch::QueuePtr& queue() const { return queue_; }

private:
    struct State;
    static void scheduleNext(const std::shared_ptr<State>& state, const dispatch::QueuePtr& queue);

    void startPictures();
    // Tells the failure handler, on the frame thread, while the session runs.
    static void reportFailure(const std::weak_ptr<State>& state, const std::weak_ptr<dispatch::Queue>& queue,
                              const std::string& message);
    void stopPictures();

    dispatch::QueuePtr queue_;
    std::shared_ptr<State> state_;  // touched only on queue_
    // The pictures and their analysis, when the source is pictures; started and stopped outside queue_.
    std::shared_ptr<camera::FrameSource> pictures_;
    std::shared_ptr<FaceFinder> finder_;
    std::unique_ptr<FrameAnalyzer> analyzer_;
    std::atomic<bool> running_{false};
};

}  // namespace face
