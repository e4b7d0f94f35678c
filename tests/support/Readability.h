#pragma once

// How readable a drawn text is, from the pixels of a picture of the window: the text's colour against what lies
// behind it, as a luminance contrast (1: the same, 21: black on white). Ordinary text wants 4.5 or more, large
// figures 3 or more.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>

namespace plimset::test {

// The relative luminance of an sRGB colour: 0 for black, 1 for white.
inline double luminance(const QColor& c) {
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

inline double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What `widget` shows in `image`, a picture of `window` at any scale: the colour most of its pixels have (what
// lies behind the text) and, of the others, the one farthest from it in luminance (the text's core). `keep`
// narrows the look to the middle part of the widget (0.5: the middle half of its width and height), for a text
// framed by something drawn over its edges, such as a counter's ring.
struct DrawnText {
    QColor background;
    QColor ink;
    double contrast = 1.0;
};

inline DrawnText drawnText(const QImage& image, const QWidget* window, const QWidget* widget, double keep = 1.0) {
    const double scale = static_cast<double>(image.width()) / window->width();
    const QRect whole = widget->contentsRect();
    const QSize kept(qRound(whole.width() * keep), qRound(whole.height() * keep));
    const QRect local(whole.center() - QPoint(kept.width() / 2, kept.height() / 2), kept);
    const QPoint origin = widget->mapTo(window, local.topLeft());
    const QRect area = QRect(QPoint(qRound(origin.x() * scale), qRound(origin.y() * scale)),
                             QSize(qRound(local.width() * scale), qRound(local.height() * scale)))
                           .intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    }
    DrawnText drawn;
    if (counts.empty()) return drawn;
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    drawn.background = QColor::fromRgb(most->first);
    drawn.ink = drawn.background;
    const double behind = luminance(drawn.background);
    double farthest = 0;
    for (const auto& [rgb, count] : counts) {
        const double distance = std::abs(luminance(QColor::fromRgb(rgb)) - behind);
        if (distance > farthest) {
            farthest = distance;
            drawn.ink = QColor::fromRgb(rgb);
        }
    }
    drawn.contrast = contrast(drawn.background, drawn.ink);
    return drawn;
}

}  // namespace plimset::test
