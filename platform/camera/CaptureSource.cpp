/*
 * Delivers the default camera's pictures in grey to a FrameSource handler through Qt Multimedia. A
 * CaptureSource only sets or clears the handler on a shared Device and hands opening and closing
 * to the main thread, where the Device builds a camera, a video sink and a capture session joining
 * them. Each frame the sink shows is turned into a packed grey Picture and passed to the handler
 * while the Device's mutex is held. Camera errors and a missing camera reach the failure handler,
 * but only while a handler is set.
 */
#include <QCamera>
#include <QCameraDevice>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <cstring>
#include <mutex>

#include "FrameSource.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"

namespace camera {
namespace {

// The grey picture of a video frame: the brightness plane where the format has one, else Qt's conversion.
Picture greyPicture(QVideoFrame frame) {
    Picture picture;
    // The picture is stamped with the clock's uptime when it is converted, not with a time carried
    // by the frame.
    picture.timestamp = dispatch::Clock::current().uptime();
    // An invalid or unmappable frame gives a picture with no pixels, which the sink callback
    // drops.
    if (!frame.isValid() || !frame.map(QVideoFrame::ReadOnly)) return picture;
    const int width = frame.width();
    const int height = frame.height();
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * height);
    switch (frame.pixelFormat()) {
        // In each of these formats plane 0 is the full-size brightness plane, so its bytes are
        // already the grey picture.
        case QVideoFrameFormat::Format_NV12:
        case QVideoFrameFormat::Format_NV21:
        case QVideoFrameFormat::Format_YUV420P:
        case QVideoFrameFormat::Format_YUV422P:
        case QVideoFrameFormat::Format_YV12:
        case QVideoFrameFormat::Format_Y8: {
            const uchar* plane = frame.bits(0);
            const int stride = frame.bytesPerLine(0);
            // Rows are copied one by one because a row of the plane may be longer than the
            // picture; with width 640 and stride 704, row y is read from offset y*704 and written
            // at y*640.
            for (int y = 0; y < height; ++y) {
                std::memcpy(pixels->data() + static_cast<std::size_t>(y) * width,
                            plane + static_cast<qsizetype>(y) * stride, static_cast<std::size_t>(width));
            }
            frame.unmap();
            break;
        }
        default: {
            frame.unmap();
            const QImage grey = frame.toImage().convertToFormat(QImage::Format_Grayscale8);
            // A conversion that fails or changes the size gives no pixels, so that frame is
            // dropped.
            if (grey.isNull() || grey.width() != width || grey.height() != height) return picture;
            for (int y = 0; y < height; ++y) {
                std::memcpy(pixels->data() + static_cast<std::size_t>(y) * width, grey.constScanLine(y),
                            static_cast<std::size_t>(width));
            }
        }
    }
    picture.width = width;
    picture.height = height;
    picture.pixels = std::move(pixels);
    return picture;
}

// The camera's objects, made, used and destroyed on the main thread; the handler is guarded for `stop`.
struct Device {
    // Guards the handler and the failure handler, and is held through each handler call, so
    // clearing the handler waits for a call in progress to end.
    std::mutex mutex;
    FrameSource::Handler handler;
    std::function<void(std::string)> failed;
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QVideoSink> sink;
    std::unique_ptr<QMediaCaptureSession> session;

    void open() {
        // Already open: a second `start` without `stop` only replaces the handler.
        if (camera) return;
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) {
            fail("No camera is connected.");
            return;
        }
        camera = std::make_unique<QCamera>(device);
        QObject::connect(camera.get(), &QCamera::errorOccurred, camera.get(),
                         [this](QCamera::Error, const QString& text) { fail(text.toStdString()); });
        sink = std::make_unique<QVideoSink>();
        session = std::make_unique<QMediaCaptureSession>();
        session->setCamera(camera.get());
        session->setVideoSink(sink.get());
        // Runs the handler under the mutex, so `stop` cannot return while a picture is being
        // handed on.
        QObject::connect(sink.get(), &QVideoSink::videoFrameChanged, sink.get(), [this](const QVideoFrame& f) {
            std::lock_guard lock(mutex);
            if (!handler) return;
            Picture picture = greyPicture(f);
            if (picture.pixels) handler(std::move(picture));
        });
        camera->start();
    }
    void fail(const std::string& message) {
        std::function<void(std::string)> tell;
        {
            std::lock_guard lock(mutex);
            if (!handler) return;  // stopped: nobody waits for pictures
            // The failure handler is copied under the lock and called after it is released, so it
            // may call `stop` or `start`, which take the same mutex.
            tell = failed;
        }
        if (tell) tell(message.empty() ? std::string("The camera did not start.") : message);
    }
    void close() {
        if (camera) camera->stop();
        // The session goes first, so it never refers to a sink or camera already destroyed; with
        // all three reset, a later `open` builds them anew.
        session.reset();
        sink.reset();
        camera.reset();
    }
};

// Runs `work` on the main thread: at once when called there, else soon (never waiting, so a caller that holds
// another queue cannot deadlock with the main thread).
void onMain(std::function<void()> work) {
    if (dispatch::isMainThread()) {
        work();
    } else {
        dispatch::Queue::main()->async(std::move(work));
    }
}

class CaptureSource final : public FrameSource {
public:
    ~CaptureSource() override { stop(); }

    void start(Handler handler) override {
        {
            std::lock_guard lock(device_->mutex);
            device_->handler = std::move(handler);
        }
        // The lambda holds its own shared pointer, so the Device outlives a destroyed source until
        // the queued work has run.
        onMain([device = device_] { device->open(); });
    }

    void setFailureHandler(std::function<void(std::string)> failed) override {
        std::lock_guard lock(device_->mutex);
        device_->failed = std::move(failed);
    }

    void stop() override {
        {
            std::lock_guard lock(device_->mutex);
            // Clearing the handler first means frames and failures still arriving before `close`
            // runs are ignored.
            device_->handler = nullptr;
        }
        onMain([device = device_] { device->close(); });
    }

private:
    std::shared_ptr<Device> device_ = std::make_shared<Device>();
};

}  // namespace

std::unique_ptr<FrameSource> makeDefaultCameraSource() { return std::make_unique<CaptureSource>(); }

}  // namespace camera
