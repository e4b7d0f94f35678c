/*
 * Paints a linear gradient that fills a rounded rectangle of the widget. Colours, with optional
 * locations, define the stops, and the start and end points are given as fractions of the widget's
 * width and height. colorAt interpolates the colour at any position, and paintEvent uses it to
 * build the gradient's stops.
 */
#include "GradientLayer.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ui {

GradientLayer::GradientLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void GradientLayer::setColors(std::vector<QColor> colors) {
    colors_ = std::move(colors);
    update();
}

void GradientLayer::setLocations(std::vector<double> locations) {
    locations_ = std::move(locations);
    update();
}

void GradientLayer::setStartPoint(QPointF p) {
    start_ = p;
    update();
}

void GradientLayer::setEndPoint(QPointF p) {
    end_ = p;
    update();
}

void GradientLayer::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

void GradientLayer::setZPosition(double z) {
    z_ = z;
    // Above every sibling with a lower z position.
    if (auto* p = parentWidget()) {
        for (QObject* o : p->children()) {
            auto* sibling = dynamic_cast<GradientLayer*>(o);
            if (sibling && sibling != this && sibling->z_ > z_) return;
        }
    }
    raise();
}

QColor GradientLayer::colorAt(double t) const {
    if (colors_.empty()) return Qt::transparent;
    const size_t n = colors_.size();
    std::vector<double> locs = locations_;
    if (locs.size() != n) {  // evenly spread when the locations do not match the colours
        locs.clear();
        // For example, three colours get locations 0, 0.5 and 1, and a single colour gets 0.
        for (size_t i = 0; i < n; ++i) locs.push_back(n == 1 ? 0.0 : static_cast<double>(i) / (n - 1));
    }
    if (t <= locs.front()) return colors_.front();
    if (t >= locs.back()) return colors_.back();
    for (size_t i = 1; i < n; ++i) {
        if (t <= locs[i]) {
            const double span = locs[i] - locs[i - 1];
            // Two equal locations give a span of 0 and f of 1, a hard step to the later colour.
            const double f = span > 0 ? (t - locs[i - 1]) / span : 1.0;
            const QColor a = colors_[i - 1], b = colors_[i];
            // Each channel, alpha included, is mixed linearly: at f 0.25, red going from 0 to 1
            // gives 0.25.
            return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * f),
                                    static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * f),
                                    static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * f),
                                    static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * f));
        }
    }
    return colors_.back();
}

void GradientLayer::paintEvent(QPaintEvent*) {
    if (colors_.empty() || width() == 0 || height() == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Start (0, 0) and end (0, 1) run top to bottom whatever the widget's size.
    const QPointF a(start_.x() * width(), start_.y() * height());
    const QPointF b(end_.x() * width(), end_.y() * height());
    QLinearGradient g(a, b);
    // Stops inside 0...1 only: the ends, and every location between them.
    g.setColorAt(0, colorAt(0));
    for (double l : locations_) {
        if (l > 0 && l < 1) g.setColorAt(l, colorAt(l));
    }
    g.setColorAt(1, colorAt(1));
    QPainterPath path;
    // A corner radius of 0 gives a plain rectangle.
    path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    p.fillPath(path, g);
}

}  // namespace ui
