/*
 * Plays a video file as a picture source. open checks the file and reads its frame rate. start
 * begins a chain of steps on the source's queue; each reads a frame, turns it to greyscale, hands
 * it to the handler as a packed Picture, and schedules the next one interval later. A generation
 * counter in the shared State ends the chain: start and stop each bump it, and a step from an
 * older generation returns without reading.
 */
#include "VideoFileSource.h"

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "dispatch/Clock.h"

namespace face {
namespace {

constexpr const char* kVideoErrorDomain = "face.video";
// Used when the file reports no usable frame rate.
constexpr double kDefaultFramesPerSecond = 30.0;

}  // namespace

struct VideoFileSource::State {
    cv::VideoCapture capture;  // the source's queue only
    cv::Mat frame;
    cv::Mat grey;
    Handler handler;               // the source's queue only
    unsigned long generation = 0;  // the source's queue only: a stop makes pending frames stale
};

core::Result<std::shared_ptr<VideoFileSource>> VideoFileSource::open(const std::filesystem::path& file) {
    std::error_code error;
    // The error_code overload turns a missing or unexaminable path into false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(file, error)) {
        return core::Error::make(kVideoErrorDomain, 1, "cannot read " + file.string() + ": not a regular file");
    }
    auto state = std::make_shared<State>();
    try {
        // OpenCV may also throw while opening, so a false return and a cv::Exception both give the
        // same error, code 2.
        if (!state->capture.open(file.string(), cv::CAP_ANY) || !state->capture.isOpened()) {
            return core::Error::make(kVideoErrorDomain, 2, "cannot read " + file.string() + " as a video");
        }
    } catch (const cv::Exception&) {
        return core::Error::make(kVideoErrorDomain, 2, "cannot read " + file.string() + " as a video");
    }
    double fps = state->capture.get(cv::CAP_PROP_FPS);
    // Written as a negated comparison so NaN falls back too; e.g. a reported 0 or 5000 fps becomes
    // 30.
    if (!(fps > 0 && fps <= 1000)) fps = kDefaultFramesPerSecond;
    return std::shared_ptr<VideoFileSource>(new VideoFileSource(std::move(state), fps));
}

VideoFileSource::VideoFileSource(std::shared_ptr<State> state, double fps) : state_(std::move(state)), fps_(fps) {}

VideoFileSource::~VideoFileSource() { stop(); }

namespace {

// Reads the next picture when its time comes, hands it on and schedules the one after; stops at the end of the
// file, at a picture that cannot be read, and once the source was stopped (a newer generation).
void step(std::weak_ptr<VideoFileSource::State> weak, std::weak_ptr<dispatch::Queue> weakQueue,
          unsigned long generation, double interval);

}  // namespace

void VideoFileSource::start(Handler handler) {
    queue_->sync([this, &handler] {
        state_->handler = std::move(handler);
        // Bumping the generation ends any chain left from an earlier start, so starting twice
        // leaves a single chain.
        const unsigned long generation = ++state_->generation;
        std::weak_ptr<State> weak = state_;
        std::weak_ptr<dispatch::Queue> weakQueue = queue_;
        const double interval = 1.0 / fps_;
        queue_->async([weak, weakQueue, generation, interval] { step(weak, weakQueue, generation, interval); });
    });
}

namespace {

void step(std::weak_ptr<VideoFileSource::State> weak, std::weak_ptr<dispatch::Queue> weakQueue,
          unsigned long generation, double interval) {
    auto s = weak.lock();
    auto q = weakQueue.lock();
    if (!s || !q || s->generation != generation || !s->handler) return;
    try {
        // End of file or an unreadable frame ends the chain without calling the handler.
        if (!s->capture.read(s->frame) || s->frame.empty()) return;
        if (s->frame.channels() == 1) {
            // Mat assignment shares the pixels rather than copying them.
            s->grey = s->frame;
        } else {
            cv::cvtColor(s->frame, s->grey, cv::COLOR_BGR2GRAY);
        }
    } catch (const cv::Exception&) {
        return;
    }
    // Rows are copied one at a time because a Mat row may take more memory than its pixels; the
    // result is packed, e.g. 640×480 gives 307200 bytes.
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(s->grey.total()));
    for (int y = 0; y < s->grey.rows; ++y) {
        std::memcpy(pixels->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(s->grey.cols),
                    s->grey.ptr(y), static_cast<std::size_t>(s->grey.cols));
    }
    s->handler(camera::Picture{s->grey.cols, s->grey.rows, std::move(pixels), dispatch::Clock::current().uptime()});
    // The next read is scheduled interval seconds after the handler returns, so reading and
    // handling time add to each gap.
    q->asyncAfter(interval, [weak, weakQueue, generation, interval] { step(weak, weakQueue, generation, interval); });
}

}  // namespace

void VideoFileSource::stop() {
    // Runs on the queue where steps run, so once stop returns no step calls the old handler.
    queue_->sync([this] {
        ++state_->generation;
        state_->handler = nullptr;
    });
}

}  // namespace face
