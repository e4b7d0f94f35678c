#pragma once

#include <filesystem>
#include <memory>

#include "camera/FrameSource.h"
#include "core/Result.h"
#include "dispatch/Queue.h"

namespace face {

// The pictures of a video file, read with OpenCV, at the file's own pace on the dispatch clock (so the manual
// clock drives it in tests), on a serial queue of the source's own. The file plays once; `stop` holds the place
// and a later `start` goes on from there.
class VideoFileSource final : public camera::FrameSource {
public:
    // Only a regular file that OpenCV can read as a video with at least one picture; an error says why not.
    static core::Result<std::shared_ptr<VideoFileSource>> open(const std::filesystem::path& file);
    ~VideoFileSource() override;

    void start(Handler handler) override;
    void stop() override;

    double framesPerSecond() const { return fps_; }

    struct State;

private:
    VideoFileSource(std::shared_ptr<State> state, double fps);
    std::shared_ptr<State> state_;
    double fps_;
    dispatch::QueuePtr queue_ = dispatch::Queue::serial("face.video", dispatch::QoS::userInteractive);
};

}  // namespace face
