#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Result.h"

namespace face {

// A grey picture (8 bits a pixel, rows `stride` bytes apart); the pixels belong to the caller.
struct GrayImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    const std::uint8_t* pixels = nullptr;
};

// Finds a face and both its eyes in a picture and measures how far the face is from the camera.
//
// The distance follows from the eyes' separation in pixels through the pinhole camera: with the picture's width
// W covering the camera's horizontal field of view, the focal length is f = (W / 2) / tan(fov / 2) pixels, and a
// face whose eyes are s pixels apart is f × kEyeSeparationCentimetres / s centimetres away.
//
// Of several faces, the largest counts (the nearest, the person doing the push-ups). A face counts only with both
// eyes found in its upper half, one on each side: a face turned away or seen from the side is no face.
//
// The detection data is OpenCV's (Debian's opencv-data). Not safe to share between threads: one finder per
// worker.
class FaceFinder {
public:
    // A built-in webcam's horizontal field of view; most laptop and desk cameras lie between 55 and 70 degrees.
    static constexpr float kHorizontalFieldOfViewDegrees = 60.0f;
    // The average distance between the pupils of adult eyes.
    static constexpr float kEyeSeparationCentimetres = 6.3f;

    struct Measure {
        float eyeSeparationPixels = 0;
        float distanceCentimetres = 0;
        float eyesX = 0;  // the point between the eyes, in pixels of the picture
        float eyesY = 0;
        int faces = 0;  // faces seen (the largest one measured)
    };

    // Loads the detection data from `folder` (default: `dataFolder()`); an error names the file.
    static core::Result<std::shared_ptr<FaceFinder>> load(const std::string& folder = {});
    // Where the detection data is read by default: where opencv-data puts it, unless set (empty: that again).
    static void setDataFolder(std::string folder);
    static std::string dataFolder();
    // Whether the detection data in `dataFolder()` can be read: without it nothing can be counted from
    // pictures. Read once per folder and remembered. Any thread.
    static bool hasData();
    ~FaceFinder();

    // The face's measure, or none when no face with both eyes is in the picture.
    std::optional<Measure> find(const GrayImage& image);

    // The distance for eyes `pixels` apart in a picture `width` pixels wide.
    static float distanceFor(float pixels, int width);

    struct Impl;

private:
    explicit FaceFinder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace face
