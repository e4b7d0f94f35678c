/*
 * Finds the nearest face and its eyes with two OpenCV cascades and turns the eye gap into a
 * distance. Faces are searched in a reduced, equalised copy. The largest face is mapped back to
 * full resolution, and its upper part is searched for the largest eye on each side. Each finder
 * loads its own cascades from a folder held in one locked process-wide setting, and hasData
 * remembers, per folder, whether loading worked.
 */
#include "FaceFinder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <vector>

#ifndef PLIMSET_FACE_DATA_FOLDER
#define PLIMSET_FACE_DATA_FOLDER "/usr/share/opencv4/haarcascades"
#endif

namespace face {
namespace {

constexpr const char* kFinderErrorDomain = "face.finder";
constexpr const char* kFaceData = "haarcascade_frontalface_default.xml";
constexpr const char* kEyeData = "haarcascade_eye.xml";
// Faces are looked for in a copy at most this wide: a face near enough to count fills a good part of the picture.
constexpr int kSearchWidth = 320;

// Fails with code 1, naming the path, both when the path is not a regular file and when OpenCV
// cannot read it.
core::Result<cv::CascadeClassifier> loadCascade(const std::filesystem::path& file) {
    cv::CascadeClassifier cascade;
    bool loaded = false;
    try {
        loaded = std::filesystem::is_regular_file(file) && cascade.load(file.string());
    } catch (const cv::Exception&) {
        loaded = false;
    }
    if (!loaded) return core::Error::make(kFinderErrorDomain, 1, "cannot read the detection data " + file.string());
    return cascade;
}

struct FinderDataState {
    std::mutex mutex;
    std::string folder;                    // empty: the default folder
    std::map<std::string, bool> readable;  // by folder, once read
};

FinderDataState& finderDataState() {
    static FinderDataState state;
    return state;
}

}  // namespace

void FaceFinder::setDataFolder(std::string folder) {
    FinderDataState& state = finderDataState();
    std::lock_guard lock(state.mutex);
    state.folder = std::move(folder);
}

std::string FaceFinder::dataFolder() {
    FinderDataState& state = finderDataState();
    std::lock_guard lock(state.mutex);
    return state.folder.empty() ? std::string(PLIMSET_FACE_DATA_FOLDER) : state.folder;
}

bool FaceFinder::hasData() {
    const std::string folder = dataFolder();
    FinderDataState& state = finderDataState();
    {
        std::lock_guard lock(state.mutex);
        if (auto known = state.readable.find(folder); known != state.readable.end()) return known->second;
    }
    // The load runs outside the lock, so other users of the setting are not held up while both
    // files are read. The key is the resolved folder, so the empty setting and the default folder
    // share one answer.
    const bool readable = load(folder).ok();
    std::lock_guard lock(state.mutex);
    state.readable[folder] = readable;
    return readable;
}

struct FaceFinder::Impl {
    cv::CascadeClassifier faces;
    cv::CascadeClassifier eyes;
    cv::Mat small;  // reused from frame to frame
    std::vector<cv::Rect> found;
    std::vector<cv::Rect> foundEyes;
};

FaceFinder::FaceFinder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FaceFinder::~FaceFinder() = default;

core::Result<std::shared_ptr<FaceFinder>> FaceFinder::load(const std::string& folder) {
    // An empty folder means dataFolder() as it stands at this call.
    const std::filesystem::path base = folder.empty() ? dataFolder() : folder;
    auto faces = loadCascade(base / kFaceData);
    if (!faces) return faces.error();
    auto eyes = loadCascade(base / kEyeData);
    if (!eyes) return eyes.error();
    auto impl = std::make_unique<Impl>();
    impl->faces = std::move(faces).value();
    impl->eyes = std::move(eyes).value();
    return std::shared_ptr<FaceFinder>(new FaceFinder(std::move(impl)));
}

// With width 640 and a 60-degree field, focal is 320 / tan 30° ≈ 554 pixels, so eyes 70 pixels
// apart give 554 × 6.3 / 70 ≈ 50 cm. Zero or negative input gives 0.
float FaceFinder::distanceFor(float pixels, int width) {
    if (pixels <= 0 || width <= 0) return 0;
    const float halfAngle = kHorizontalFieldOfViewDegrees * 0.5f * std::numbers::pi_v<float> / 180.0f;
    const float focal = static_cast<float>(width) * 0.5f / std::tan(halfAngle);
    return focal * kEyeSeparationCentimetres / pixels;
}

std::optional<FaceFinder::Measure> FaceFinder::find(const GrayImage& image) {
    // A stride below the width cannot hold a row, so such pictures, like empty ones, give no
    // measure.
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 || image.stride < image.width) {
        return std::nullopt;
    }
    Impl& d = *impl_;
    try {
        // The Mat wraps the caller's pixels without copying them; they are only read, so the
        // const_cast leads to no writes.
        const cv::Mat gray(image.height, image.width, CV_8UC1, const_cast<std::uint8_t*>(image.pixels),
                           static_cast<std::size_t>(image.stride));
        // A 640-wide picture gives scale 0.5 and a 320-wide search copy; narrower pictures are
        // copied unchanged.
        const double scale = image.width > kSearchWidth ? static_cast<double>(kSearchWidth) / image.width : 1.0;
        if (scale < 1.0) {
            cv::resize(gray, d.small, cv::Size(), scale, scale, cv::INTER_AREA);
        } else {
            gray.copyTo(d.small);
        }
        cv::equalizeHist(d.small, d.small);
        d.found.clear();
        // Uses a scale step of 1.1, needs five overlapping hits, and takes faces at least 40
        // pixels wide in the reduced copy.
        d.faces.detectMultiScale(d.small, d.found, 1.1, 5, 0, cv::Size(40, 40));
        if (d.found.empty()) return std::nullopt;
        const cv::Rect nearest = *std::max_element(
            d.found.begin(), d.found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });

        // The eyes, in the upper part of the face at full resolution.
        const cv::Rect face(static_cast<int>(nearest.x / scale), static_cast<int>(nearest.y / scale),
                            static_cast<int>(nearest.width / scale), static_cast<int>(nearest.height / scale));
        // Takes the top 60% of the face, clipped so that gray(upper) stays inside the picture. A
        // reduced face at (100, 50, 80, 80) with scale 0.5 gives (200, 100, 160, 96).
        const cv::Rect upper =
            cv::Rect(face.x, face.y, face.width, face.height * 6 / 10) & cv::Rect(0, 0, image.width, image.height);
        if (upper.empty()) return std::nullopt;
        cv::Mat region;
        cv::equalizeHist(gray(upper), region);
        d.foundEyes.clear();
        // Eyes are looked for between a tenth of the face width (at least 8 pixels) and half of
        // it: 16 to 80 pixels for a 160-wide face.
        const int smallest = std::max(8, face.width / 10);
        d.eyes.detectMultiScale(region, d.foundEyes, 1.1, 3, 0, cv::Size(smallest, smallest),
                                cv::Size(face.width / 2, face.width / 2));
        const float middle = static_cast<float>(upper.width) * 0.5f;
        std::optional<cv::Rect> left;
        std::optional<cv::Rect> right;
        for (const cv::Rect& eye : d.foundEyes) {
            const float centre = static_cast<float>(eye.x) + static_cast<float>(eye.width) * 0.5f;
            // Eyes are split at the region's middle; a centre exactly on it goes right, and the
            // largest eye on each side is kept.
            auto& side = centre < middle ? left : right;
            if (!side || side->area() < eye.area()) side = eye;
        }
        if (!left || !right) return std::nullopt;
        const cv::Point2f a(static_cast<float>(left->x) + static_cast<float>(left->width) * 0.5f,
                            static_cast<float>(left->y) + static_cast<float>(left->height) * 0.5f);
        const cv::Point2f b(static_cast<float>(right->x) + static_cast<float>(right->width) * 0.5f,
                            static_cast<float>(right->y) + static_cast<float>(right->height) * 0.5f);
        const float separation = std::hypot(a.x - b.x, a.y - b.y);
        if (separation < 1.0f) return std::nullopt;
        // Eye centres are in region coordinates, so the upper box's origin is added back to place
        // the point between them in the picture.
        return Measure{separation, distanceFor(separation, image.width),
                       static_cast<float>(upper.x) + (a.x + b.x) * 0.5f,
                       static_cast<float>(upper.y) + (a.y + b.y) * 0.5f, static_cast<int>(d.found.size())};
    } catch (const cv::Exception&) {
        return std::nullopt;  // a picture OpenCV cannot take counts as one without a face
    }
}

}  // namespace face
