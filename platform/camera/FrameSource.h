#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace camera {

// One picture of a camera or a video, in grey (8 bits a pixel, rows packed), and the clock's uptime when it was
// taken. The pixels are shared, never changed once made: handing a picture on copies no pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    double timestamp = 0;
};

// Where pictures come from: the default camera, or a video file. `start` begins delivering pictures to the
// handler (on a thread of the source's choosing, one at a time); `stop` ends it and returns once no handler call
// runs any more. A source may be started again after `stop`.
class FrameSource {
public:
    using Handler = std::function<void(Picture)>;
    virtual ~FrameSource() = default;
    virtual void start(Handler handler) = 0;
    virtual void stop() = 0;
    // Told, with a message for the person, when pictures cannot come after `start` (the camera is gone or will
    // not start); on any thread. Set before `start`. A source that cannot fail ignores it.
    virtual void setFailureHandler(std::function<void(std::string message)> /*failed*/) {}
};

// The machine's default camera through Qt Multimedia (a capture session into a video sink). The camera runs on
// the main thread; each picture is made grey there (the brightness plane of the camera's own format, copied)
// and handed on. Pictures come only while an application object exists.
std::unique_ptr<FrameSource> makeDefaultCameraSource();

}  // namespace camera
