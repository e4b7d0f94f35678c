#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>

#include "camera/FrameSource.h"
#include "face/FaceFinder.h"

// Pictures of a face at a chosen distance, made from a sample photograph of opencv-doc: the photograph is scaled
// so that the eyes lie as far apart as a camera sees them from that distance, and centred in a 640 x 480 frame.
namespace facepictures {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

inline std::filesystem::path photoFile() { return "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg"; }

inline face::GrayImage view(const cv::Mat& m) {
    return face::GrayImage{m.cols, m.rows, static_cast<int>(m.step[0]), m.ptr<std::uint8_t>(0)};
}

struct Photo {
    cv::Mat grey;
    face::FaceFinder::Measure measure;
};

// The photograph and its face's measure, or none when the photograph or its face cannot be had.
inline const std::optional<Photo>& photo(face::FaceFinder& finder) {
    static const std::optional<Photo> loaded = [&]() -> std::optional<Photo> {
        const cv::Mat colour = cv::imread(photoFile().string(), cv::IMREAD_COLOR);
        if (colour.empty()) return std::nullopt;
        Photo p;
        cv::cvtColor(colour, p.grey, cv::COLOR_BGR2GRAY);
        const auto m = finder.find(view(p.grey));
        if (!m) return std::nullopt;
        p.measure = *m;
        return p;
    }();
    return loaded;
}

// The photograph's face with its eyes as far apart as from `centimetres` away, in the middle of a frame.
inline cv::Mat faceAt(const Photo& p, float centimetres) {
    const float wanted = face::FaceFinder::distanceFor(1.0f, kWidth) / centimetres;  // eye separation in pixels
    const double scale = wanted / p.measure.eyeSeparationPixels;
    cv::Mat scaled;
    cv::resize(p.grey, scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
    // Shift so that the point between the eyes lands a little above the frame's centre.
    const double dx = kWidth * 0.5 - p.measure.eyesX * scale;
    const double dy = kHeight * 0.42 - p.measure.eyesY * scale;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat frame;
    cv::warpAffine(scaled, frame, shift, cv::Size(kWidth, kHeight), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(128));
    return frame;
}

inline camera::Picture picture(const cv::Mat& m) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>();
    pixels->reserve(m.total());
    for (int y = 0; y < m.rows; ++y)
        pixels->insert(pixels->end(), m.ptr<std::uint8_t>(y), m.ptr<std::uint8_t>(y) + m.cols);
    return camera::Picture{m.cols, m.rows, std::move(pixels), 0};
}

}  // namespace facepictures
