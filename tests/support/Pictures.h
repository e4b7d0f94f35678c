#pragma once

// Reading a picture of a window the way a person looks at it: where a widget lies in it and how many of its
// pixels show a colour (the text of a label in its colour, a bar in its tint). For screen tests that write PNGs.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdlib>

namespace plimset::test {

// Where `widget` lies in `picture`, a picture of the top-level `window` (at the picture's own scale), clipped to
// the picture.
inline QRect areaIn(const QImage& picture, const QWidget* window, const QWidget* widget) {
    const double scale = window->width() > 0 ? double(picture.width()) / window->width() : 1.0;
    const QPoint origin = widget->mapTo(window, QPoint(0, 0));
    const QRect area(qRound(origin.x() * scale), qRound(origin.y() * scale), qRound(widget->width() * scale),
                     qRound(widget->height() * scale));
    return area.intersected(picture.rect());
}

// True when each channel of `a` is within `tolerance` of `b`'s.
inline bool looksLike(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of `area` of `picture` look like `colour`.
inline int pixelsLike(const QImage& picture, const QRect& area, QColor colour, int tolerance = 40) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (looksLike(picture.pixelColor(x, y), colour, tolerance)) ++count;
        }
    }
    return count;
}

// How many pixels of `widget`'s area in `picture` look like `colour`.
inline int pixelsLike(const QImage& picture, const QWidget* window, const QWidget* widget, QColor colour,
                      int tolerance = 40) {
    return pixelsLike(picture, areaIn(picture, window, widget), colour, tolerance);
}

}  // namespace plimset::test
