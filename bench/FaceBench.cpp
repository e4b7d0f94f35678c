// Face tracking from pictures: the cost of one picture through our analysis (the worker queue, the finder)
// against the same detection with OpenCV alone on the caller's thread, and the pictures a second the analysis
// sustains when pictures come faster than that (the surplus is dropped).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <thread>

#include "../tests/platform/face/FacePictures.h"
#include "BenchSupport.h"
#include "dispatch/Semaphore.h"
#include "face/FaceFinder.h"
#include "face/FrameAnalyzer.h"

namespace {

namespace fp = facepictures;
using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::shared_ptr<face::FaceFinder> finder() {
    auto loaded = face::FaceFinder::load();
    return loaded ? std::move(loaded).value() : nullptr;
}

// The same steps as the finder, written against OpenCV directly: the face in a copy 320 wide, the eyes in the
// upper part of the largest face at full size. Returns the eyes' separation in pixels, or 0.
struct OpenCvAlone {
    cv::CascadeClassifier faces{"/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"};
    cv::CascadeClassifier eyes{"/usr/share/opencv4/haarcascades/haarcascade_eye.xml"};
    cv::Mat small;

    float separation(const cv::Mat& grey) {
        const double scale = 320.0 / grey.cols;
        cv::resize(grey, small, cv::Size(), scale, scale, cv::INTER_AREA);
        cv::equalizeHist(small, small);
        std::vector<cv::Rect> found;
        faces.detectMultiScale(small, found, 1.1, 5, 0, cv::Size(40, 40));
        if (found.empty()) return 0;
        cv::Rect f =
            *std::max_element(found.begin(), found.end(), [](auto& a, auto& b) { return a.area() < b.area(); });
        f = cv::Rect(static_cast<int>(f.x / scale), static_cast<int>(f.y / scale), static_cast<int>(f.width / scale),
                     static_cast<int>(f.height / scale));
        const cv::Rect upper = cv::Rect(f.x, f.y, f.width, f.height * 6 / 10) & cv::Rect(0, 0, grey.cols, grey.rows);
        cv::Mat region;
        cv::equalizeHist(grey(upper), region);
        std::vector<cv::Rect> e;
        const int smallest = std::max(8, f.width / 10);
        eyes.detectMultiScale(region, e, 1.1, 3, 0, cv::Size(smallest, smallest), cv::Size(f.width / 2, f.width / 2));
        std::optional<cv::Rect> left, right;
        for (const auto& r : e) {
            auto& side = r.x + r.width / 2.0 < upper.width / 2.0 ? left : right;
            if (!side || side->area() < r.area()) side = r;
        }
        if (!left || !right) return 0;
        return static_cast<float>(std::hypot((left->x + left->width / 2.0) - (right->x + right->width / 2.0),
                                             (left->y + left->height / 2.0) - (right->y + right->height / 2.0)));
    }
};

void BM_FacePictureCost(benchmark::State& state) {
    auto f = finder();
    const auto* photo = f ? &fp::photo(*f) : nullptr;
    if (!photo || !*photo) {
        state.SkipWithError("no face in the sample photograph");
        return;
    }
    const cv::Mat frame = fp::faceAt(**photo, 35.0f);
    const camera::Picture picture = fp::picture(frame);
    OpenCvAlone alone;
    dispatch::Semaphore done(0);
    float measured = 0;
    face::FrameAnalyzer analyzer(finder(), [&](const camera::Picture&, std::optional<face::FaceFinder::Measure> m) {
        measured = m ? m->eyeSeparationPixels : 0;
        done.signal();
    });
    double ours = 0;
    double baseline = 0;
    double n = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        analyzer.submit(picture);
        done.wait();
        ours += since(t);
        t = Clock::now();
        const float separation = alone.separation(frame);
        baseline += since(t);
        if (measured <= 0 || std::abs(separation - measured) > 0.5f) {
            state.SkipWithError("the analysis and OpenCV alone measure different eyes");
            break;
        }
        n += 1;
    }
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["baseline_ms"] = baseline / n * 1e3;
    state.counters["ratio"] = ours / baseline;
}
BENCHMARK(BM_FacePictureCost)->Unit(benchmark::kMillisecond);

// A camera far faster than the analysis (a picture every millisecond) for a while: the pictures analysed a
// second, and what was dropped. What waits stays one picture.
void BM_FaceSustainedRate(benchmark::State& state) {
    auto f = finder();
    const auto* photo = f ? &fp::photo(*f) : nullptr;
    if (!photo || !*photo) {
        state.SkipWithError("no face in the sample photograph");
        return;
    }
    const camera::Picture picture = fp::picture(fp::faceAt(**photo, 35.0f));
    const double seconds = plimset::bench::smokeRun() ? 0.2 : 3.0;
    for (auto _ : state) {
        std::atomic<int> faces{0};
        face::FrameAnalyzer analyzer(f, [&](const camera::Picture&, std::optional<face::FaceFinder::Measure> m) {
            if (m) faces.fetch_add(1);
        });
        long held = 0;
        const auto start = Clock::now();
        while (since(start) < seconds) {
            analyzer.submit(picture);
            held = std::max(held, picture.pixels.use_count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        analyzer.cancel();
        const double elapsed = since(start);
        state.counters["frames_per_second"] = static_cast<double>(analyzer.analysed()) / elapsed;
        state.counters["dropped_share"] =
            static_cast<double>(analyzer.dropped()) / static_cast<double>(analyzer.analysed() + analyzer.dropped());
        state.counters["pictures_held_max"] = static_cast<double>(held - 1);
        if (faces.load() == 0 || held > 3) state.SkipWithError("no face measured, or pictures piled up");
    }
}
BENCHMARK(BM_FaceSustainedRate)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
