// The workout screen's per-frame cost in face-tracking mode, on the main thread: each tracked frame hands the
// screen the head's progress, the screen scales the counter to follow it, and the counter's area is drawn
// again. Each iteration times one such frame (the screen's report handler, then drawing the counter's host as
// the window would) and, in the same iteration, the baseline: drawing the same host again with nothing
// changed, the plain repaint of the counter at a fixed size. The ratio is frame / repaint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "BenchSupport.h"
#include "RecordingSoundPlayer.h"
#include "RecordingSpeechSynthesizer.h"
#include "camera/CameraAccess.h"
#include "controls/PushUpButtonView.h"
#include "dispatch/Clock.h"
#include "face/Recording.h"
#include "face/Session.h"
#include "media/Recorder.h"
#include "model/Preferences.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "workout/FaceDetector.h"
#include "workout/PushUpState.h"
#include "workout/screens/PushUpWorkoutViewController.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The window with the workout screen presented in face-tracking mode; the recording never plays (the clock
// stays put), so only the frames the benchmark hands in reach the screen.
struct Scene {
    std::unique_ptr<ui::Window> window;
    workout::PushUpWorkoutViewController* screen = nullptr;
    QWidget* host = nullptr;

    Scene() {
        using Type = Preferences::PreferenceType;
        Preferences::shared().setString("faceDetection", Type::pushUpDetectionMethod);
        Preferences::shared().setBool(false, Type::sound);
        Preferences::shared().setBool(false, Type::automaticPauseDetection);
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::make_unique<ui::ViewController>());
        window->makeKeyAndVisible();
        dispatch::drain();

        auto recorder = std::make_shared<media::Recorder>();
        workout::PushUpWorkoutViewController::Dependencies made;
        made.soundPlayer = std::make_unique<media::RecordingSoundPlayer>(recorder, std::set<std::string>{});
        made.synthesizer = std::make_shared<media::RecordingSpeechSynthesizer>(recorder);
        auto recording = std::make_shared<const face::Recording>(face::Recording::synthetic(face::PushUpProfile{}));
        made.makeFaceDetector = [recording] {
            return std::make_unique<workout::FaceDetector>(std::make_unique<face::Session>(recording));
        };
        auto owned = std::make_unique<workout::PushUpWorkoutViewController>(workout::WorkoutScreenServices::process(),
                                                                            std::move(made));
        owned->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
        screen = owned.get();
        window->rootViewController()->present(std::move(owned), false);
        dispatch::drain();
        host = screen->pushUpButtonView->parentWidget();
    }
};

// Draws the counter's host into `target`, the way the window's repaint of that area draws it.
void repaint(QWidget* host, QImage& target) {
    target.fill(Qt::transparent);
    host->render(&target);
}

// Made by the first run and destroyed by main while the application object still exists: its widgets cannot
// outlive it.
std::unique_ptr<Scene>& theScene() {
    static std::unique_ptr<Scene> scene;
    return scene;
}

void BM_FaceFrame(benchmark::State& state) {
    if (!theScene()) theScene() = std::make_unique<Scene>();
    Scene& scene = *theScene();
    QImage target(scene.host->size(), QImage::Format_ARGB32_Premultiplied);
    repaint(scene.host, target);
    double frame = 0;
    double baseline = 0;
    int step = 0;
    for (auto _ : state) {
        // The head between the top and half-way down: every frame a different scale.
        const float progress = static_cast<float>(step++ % 20) / 40.0f;
        auto t = Clock::now();
        scene.screen->stateUpdated(workout::PushUpState::up, workout::PushUpState::up, 0.4f, progress);
        dispatch::drain();
        repaint(scene.host, target);
        frame += since(t);

        t = Clock::now();
        repaint(scene.host, target);
        baseline += since(t);
        benchmark::DoNotOptimize(target.constBits());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["frame_us"] = frame / n * 1e6;
    state.counters["repaint_us"] = baseline / n * 1e6;
    state.counters["ratio"] = frame / baseline;
    state.counters["paths_per_frame"] =
        static_cast<double>(scene.screen->pushUpButtonView->pathComputations()) / (n + 1.0);
}
BENCHMARK(BM_FaceFrame)->Iterations(plimset::bench::sized(600, 3))->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    plimset::bench::makeDataFolder("plimset-bench-counter");
    dispatch::useManualClock(1709647629.0);
    QApplication app(argc, argv);
    camera::CameraAccess::setStatus(camera::CameraAccess::Status::authorized);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theScene().reset();
    return 0;
}
