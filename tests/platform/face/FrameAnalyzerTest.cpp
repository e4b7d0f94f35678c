#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "FacePictures.h"
#include "dispatch/Clock.h"
#include "face/FrameAnalyzer.h"

using face::FaceFinder;
using face::FrameAnalyzer;
namespace fp = facepictures;

TEST(FrameAnalyzer, PicturesFasterThanTheAnalysisAreDroppedAndTheNewestIsAnalysedNext) {
    auto finder = FaceFinder::load();
    ASSERT_TRUE(finder);
    const auto& photo = fp::photo(*finder.value());
    ASSERT_TRUE(photo);

    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::vector<double> seen;  // time stamps of the pictures analysed, in order
    std::vector<bool> onMain;
    FrameAnalyzer analyzer(finder.value(), [&](const camera::Picture& p, std::optional<FaceFinder::Measure> m) {
        std::unique_lock lock(mutex);
        seen.push_back(p.timestamp);
        onMain.push_back(dispatch::isMainThread());
        EXPECT_TRUE(m);
        changed.notify_all();
        changed.wait(lock, [&] { return release; });  // the first analysis takes as long as the test wants
    });

    camera::Picture base = fp::picture(fp::faceAt(*photo, 35.0f));
    constexpr int kPictures = 200;
    base.timestamp = 0;
    analyzer.submit(base);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !seen.empty(); });
    }
    for (int i = 1; i < kPictures; ++i) {
        camera::Picture p = base;  // shares the pixels, as the camera's pictures do
        p.timestamp = i;
        analyzer.submit(p);
    }
    EXPECT_EQ(base.pixels.use_count(), 3);  // ours, the one being analysed, the one waiting: no queue grows
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    dispatch::drain();
    analyzer.cancel();

    EXPECT_EQ(seen, (std::vector<double>{0, kPictures - 1}));
    EXPECT_EQ(onMain, (std::vector<bool>{false, false}));
    EXPECT_EQ(analyzer.analysed(), 2u);
    EXPECT_EQ(analyzer.dropped(), static_cast<unsigned long>(kPictures - 2));

    // After cancel nothing more is analysed.
    analyzer.submit(base);
    dispatch::drain();
    EXPECT_EQ(analyzer.analysed(), 2u);
}
