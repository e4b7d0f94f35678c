#include "FaceWireframe.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace workout {
namespace {

// The mesh in face units: one unit is the distance between the eyes, the origin lies between them, x to the
// face's right on the picture, y down.
using Polyline = std::vector<QPointF>;

Polyline ellipse(QPointF centre, double rx, double ry, int segments = 32) {
    Polyline p;
    for (int i = 0; i <= segments; ++i) {
        const double a = 2 * std::numbers::pi * i / segments;
        p.emplace_back(centre.x() + rx * std::cos(a), centre.y() + ry * std::sin(a));
    }
    return p;
}

constexpr double headCentreY = 0.55, headRx = 1.2, headRy = 1.75;

// A line across the head at height y, bulging downwards like a contour over a round surface.
Polyline row(double y) {
    const double dy = (y - headCentreY) / headRy;
    if (std::fabs(dy) >= 1) return {};
    const double half = headRx * std::sqrt(1 - dy * dy);
    Polyline p;
    for (int i = 0; i <= 12; ++i) {
        const double x = -half + 2 * half * i / 12.0;
        const double bulge = 0.12 * (1 - (x / half) * (x / half));
        p.emplace_back(x, y + bulge);
    }
    return p;
}

// A line down the head at x, bulging outwards.
Polyline column(double x) {
    const double dx = x / headRx;
    if (std::fabs(dx) >= 1) return {};
    const double half = headRy * std::sqrt(1 - dx * dx);
    Polyline p;
    for (int i = 0; i <= 16; ++i) {
        const double y = headCentreY - half + 2 * half * i / 16.0;
        const double t = (y - headCentreY) / half;
        p.emplace_back(x * (1 + 0.12 * (1 - t * t)), y);
    }
    return p;
}

std::vector<Polyline> mesh() {
    std::vector<Polyline> m;
    m.push_back(ellipse({0, headCentreY}, headRx, headRy));
    for (double y : {-0.8, -0.35, 0.35, 0.85, 1.35, 1.85}) m.push_back(row(y));
    for (double x : {-0.85, -0.45, 0.0, 0.45, 0.85}) m.push_back(column(x));
    m.push_back(ellipse({-0.5, 0}, 0.24, 0.12, 16));
    m.push_back(ellipse({0.5, 0}, 0.24, 0.12, 16));
    m.push_back({{-0.8, -0.3}, {-0.5, -0.38}, {-0.2, -0.3}});  // brows
    m.push_back({{0.2, -0.3}, {0.5, -0.38}, {0.8, -0.3}});
    m.push_back({{0, 0.05}, {0, 0.8}, {-0.18, 0.95}, {0, 1.0}, {0.18, 0.95}, {0, 0.8}});  // nose
    m.push_back(ellipse({0, 1.35}, 0.42, 0.12, 24));                                      // mouth
    return m;
}

}  // namespace

std::optional<QPointF> projectedEye(const face::Vector3& eye, QSizeF size) {
    const double depth = -eye.z;
    if (!(depth > 1e-3)) return std::nullopt;
    const double focal = size.width();
    // Mirrored, as a front camera's preview is: the viewer's right shows on the right.
    return QPointF(size.width() / 2 - focal * eye.x / depth, size.height() / 2 - focal * eye.y / depth);
}

std::vector<std::vector<QPointF>> faceWireframe(const face::EyePositions& eyes, QSizeF size) {
    const auto left = projectedEye(eyes.left, size);
    const auto right = projectedEye(eyes.right, size);
    if (!left || !right) return {};
    QPointF across = *right - *left;
    double unit = std::hypot(across.x(), across.y());
    if (unit < 1e-6) {
        // Both eyes on the axis (closer than half their distance): keep the size of a face at that depth.
        unit = size.width() * 0.063 / std::max(0.01, static_cast<double>(-eyes.left.z));
        across = QPointF(unit, 0);
    }
    if (across.x() < 0) across = -across;  // from the eye on the picture's left to the one on its right
    const double c = across.x() / unit, s = across.y() / unit;
    const QPointF centre = (*left + *right) / 2;
    std::vector<std::vector<QPointF>> out;
    for (const Polyline& line : mesh()) {
        if (line.empty()) continue;
        std::vector<QPointF> mapped;
        mapped.reserve(line.size());
        for (const QPointF& p : line) {
            mapped.emplace_back(centre.x() + unit * (p.x() * c - p.y() * s),
                                centre.y() + unit * (p.x() * s + p.y() * c));
        }
        out.push_back(std::move(mapped));
    }
    return out;
}

}  // namespace workout
