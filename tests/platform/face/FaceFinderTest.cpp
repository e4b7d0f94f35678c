#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "FacePictures.h"
#include "face/FaceFinder.h"

using face::FaceFinder;
namespace fp = facepictures;

namespace {

std::shared_ptr<FaceFinder> finder() {
    auto loaded = FaceFinder::load();
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().localizedDescription);
    return loaded ? std::move(loaded).value() : nullptr;
}

}  // namespace

TEST(FaceFinder, TheEyesSeparationGivesTheDistanceThroughTheFieldOfView) {
    // 60 degrees over 640 pixels: a focal length of 554.26 pixels.
    const struct {
        float pixels;
        int width;
        float centimetres;
    } cases[] = {{139.67f, 640, 25.0f}, {87.29f, 640, 40.0f}, {43.65f, 320, 40.0f}, {0.0f, 640, 0.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(FaceFinder::distanceFor(c.pixels, c.width), c.centimetres, 0.01f) << c.pixels << " px";
    }
}

TEST(FaceFinder, MissingDetectionDataIsAnErrorThatNamesTheFile) {
    const auto loaded = FaceFinder::load("/nonexistent-folder");
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().localizedDescription.find("/nonexistent-folder/haarcascade_frontalface_default.xml"),
              std::string::npos);
}

TEST(FaceFinder, FramesGiveTheFacesDistanceOrNoFace) {
    auto f = finder();
    ASSERT_TRUE(f);
    const auto& photo = fp::photo(*f);
    ASSERT_TRUE(photo) << "no face found in " << fp::photoFile();

    // A face at several distances is measured within a few centimetres.
    for (const float cm : {24.0f, 30.0f, 40.0f, 50.0f}) {
        const auto m = f->find(fp::view(fp::faceAt(*photo, cm)));
        ASSERT_TRUE(m) << cm << " cm";
        EXPECT_NEAR(m->distanceCentimetres, cm, cm * 0.12f) << cm << " cm";
        EXPECT_EQ(m->faces, 1);
    }

    // Two faces: the nearer (larger) one counts.
    {
        cv::Mat near = fp::faceAt(*photo, 30.0f);
        cv::Mat far = fp::faceAt(*photo, 60.0f);
        cv::Mat both(fp::kHeight, fp::kWidth * 2, CV_8UC1);
        far.copyTo(both(cv::Rect(0, 0, fp::kWidth, fp::kHeight)));
        near.copyTo(both(cv::Rect(fp::kWidth, 0, fp::kWidth, fp::kHeight)));
        cv::resize(both, both, cv::Size(fp::kWidth * 2, fp::kHeight));
        const auto m = f->find(fp::view(both));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->faces, 2);
        // The frame is twice as wide for the same field of view: the nearer face measures as 60 cm.
        EXPECT_NEAR(m->distanceCentimetres, 60.0f, 7.0f);
    }

    // No face: an empty grey frame, noise, a frame of the photograph's background.
    cv::Mat grey(fp::kHeight, fp::kWidth, CV_8UC1, cv::Scalar(128));
    cv::Mat noise(fp::kHeight, fp::kWidth, CV_8UC1);
    cv::randu(noise, 0, 255);
    cv::Mat background;
    cv::resize(photo->grey(cv::Rect(0, 0, photo->grey.cols / 4, photo->grey.rows / 3)), background,
               cv::Size(fp::kWidth, fp::kHeight));
    // A face turned away: on its side, the eyes one above the other.
    cv::Mat turned;
    cv::rotate(fp::faceAt(*photo, 35.0f), turned, cv::ROTATE_90_CLOCKWISE);
    for (const auto& [name, frame] : {std::pair{"grey", grey}, std::pair{"noise", noise},
                                      std::pair{"background", background}, std::pair{"turned", turned}}) {
        EXPECT_FALSE(f->find(fp::view(frame))) << name;
    }

    // Nothing to look at is no face, not a crash.
    EXPECT_FALSE(f->find(face::GrayImage{}));
    EXPECT_FALSE(f->find(face::GrayImage{10, 10, 5, grey.ptr<std::uint8_t>(0)}));
}
