/*
 * Writes a grayscale MJPEG video of a face photo placed at scripted distances, then plays it
 * through face::VideoFileSource into FaceDetector. The first test checks that the count equals the
 * push-ups drawn and that nearly every picture with a face is measured. The second checks that
 * paths which are not videos are refused with the path named in the error. Counter counts frames
 * and push-ups under its own mutex, and the test takes that mutex before reading the results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <opencv2/videoio.hpp>
#include <vector>

#include "../../platform/face/FacePictures.h"
#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "face/Session.h"
#include "face/VideoFileSource.h"
#include "workout/FaceDetector.h"

namespace fp = facepictures;

namespace {

// The detector calls this delegate from its own thread, so both fields are written under the
// mutex.
class Counter final : public workout::ARFaceDetectionViewControllerDelegate {
public:
    void pushUpDetected(std::optional<float> lowest, std::optional<float> highest) override {
        std::lock_guard lock(mutex);
        pushUps.emplace_back(lowest.value_or(-1), highest.value_or(-1));
    }
    void stateUpdated(workout::PushUpState, workout::PushUpState, float, float) override {
        std::lock_guard lock(mutex);
        ++frames;
    }
    std::mutex mutex;
    std::vector<std::pair<float, float>> pushUps;
    int frames = 0;
};

// 15 frames a second, with the top at 45 cm and the bottom at 21 cm.
constexpr double kFramesPerSecond = 15;
constexpr float kTop = 45;
constexpr float kBottom = 21;

// The distances of a video: a person in the up position, `pushUps` times down and back up, a pause in the
// middle where the face leaves the picture, and a few dips that stop short of the bottom.
std::vector<std::optional<float>> script(int pushUps) {
    // Six frames at the top before the first push-up.
    std::vector<std::optional<float>> d(6, kTop);
    auto move = [&](float from, float to, int frames) {
        // Steps 1 to n, so the start value is not repeated and the end value is reached. For
        // example, move(45, 21, 8) gives 42, 39, 36, 33, 30, 27, 24, 21.
        for (int i = 1; i <= frames; ++i) d.push_back(from + (to - from) * static_cast<float>(i) / frames);
    };
    for (int i = 0; i < pushUps; ++i) {
        move(kTop, kBottom, 8);
        d.insert(d.end(), 2, kBottom);
        move(kBottom, kTop, 8);
        d.insert(d.end(), 2, kTop);
        // With 4 push-ups, i == 2, so the gap and the dip come after the third push-up.
        if (i == pushUps / 2) {
            d.insert(d.end(), 5, std::nullopt);  // the face leaves the picture for a moment
            move(kTop, 27, 4);                   // a dip that stops between the thresholds
            move(27, kTop, 4);
        }
    }
    return d;
}

}  // namespace

TEST(FaceVideo, AVideoOfAFaceCountsExactlyThePushUpsItShows) {
    // The face finder's data is needed to produce the photo, so the test stops if either fails to
    // load.
    auto finder = face::FaceFinder::load();
    ASSERT_TRUE(finder);
    const auto& photo = fp::photo(*finder.value());
    ASSERT_TRUE(photo);

    plimset::test::TemporaryFolder folder("plimset-face-video");
    const auto file = folder.path() / "push-ups.avi";
    constexpr int kPushUps = 4;
    const auto distances = script(kPushUps);
    {
        cv::VideoWriter writer(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFramesPerSecond,
                               cv::Size(fp::kWidth, fp::kHeight), false);
        ASSERT_TRUE(writer.isOpened());
        // Frames with no distance are flat gray, so no face can be found in them.
        const cv::Mat empty(fp::kHeight, fp::kWidth, CV_8UC1, cv::Scalar(128));
        for (const auto& d : distances) writer.write(d ? fp::faceAt(*photo, *d) : empty);
    }

    auto source = face::VideoFileSource::open(file);
    ASSERT_TRUE(source) << source.error().localizedDescription;
    EXPECT_NEAR(source.value()->framesPerSecond(), kFramesPerSecond, 0.01);
    auto shared = std::move(source).value();
    Counter counter;
    // The factory returns the same opened source every time it is called.
    workout::FaceDetector detector(std::make_unique<face::Session>([shared] { return shared; }));
    detector.setDelegate(&counter);
    detector.start();
    // Enough time for every frame plus two more. The script for 4 push-ups is 6 + 4 × 20 + 5 + 8 =
    // 99 frames, so (99 + 2) / 15 ≈ 6.7 s.
    dispatch::manualClock().advance((static_cast<double>(distances.size()) + 2) / kFramesPerSecond);
    dispatch::drain();
    detector.stop();

    std::lock_guard lock(counter.mutex);
    const auto measured =
        static_cast<int>(std::count_if(distances.begin(), distances.end(), [](auto d) { return d.has_value(); }));
    EXPECT_GE(counter.frames, measured - 2);  // every picture with a face is measured (a stray miss at most)
    ASSERT_EQ(counter.pushUps.size(), static_cast<std::size_t>(kPushUps));
    for (const auto& [lowest, highest] : counter.pushUps) {
        // The distance is measured from the picture, so a 3 cm tolerance around 21 cm is allowed.
        EXPECT_NEAR(lowest, kBottom, 3.0f);
        EXPECT_GT(highest, 29.0f);
    }
}

TEST(FaceVideo, AFileThatIsNoVideoIsRefusedWithAReason) {
    plimset::test::TemporaryFolder folder("plimset-face-video");
    const auto text = folder.path() / "notes.avi";
    std::ofstream(text) << "not a video";
    // A text file, a folder and a missing file are each refused.
    for (const auto& path : {text, folder.path(), folder.path() / "missing.avi"}) {
        const auto opened = face::VideoFileSource::open(path);
        ASSERT_FALSE(opened) << path;
        // Each error message names the path that was refused.
        EXPECT_NE(opened.error().localizedDescription.find(path.string()), std::string::npos);
    }
    // Named as the process's source, the same file is refused and changes nothing.
    const auto error = face::Session::configureSourceNamed("video:" + text.string());
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription.find("notes.avi"), std::string::npos);
}
