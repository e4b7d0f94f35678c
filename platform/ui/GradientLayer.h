#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>
#include <limits>
#include <vector>

namespace ui {

// A linear gradient drawn over its parent (mouse events pass through). Colours sit at `locations`
// (fractions along the line from `startPoint` to `endPoint`, in unit coordinates of the layer); locations may
// lie outside 0...1, as they do while they are animated: before the first the first colour holds, after the
// last the last one. Layers with a higher z position stay above their siblings.
class GradientLayer : public QWidget {
public:
    explicit GradientLayer(QWidget* parent = nullptr);

    void setColors(std::vector<QColor> colors);
    const std::vector<QColor>& colors() const { return colors_; }
    void setLocations(std::vector<double> locations);
    const std::vector<double>& locations() const { return locations_; }
    void setStartPoint(QPointF p);
    QPointF startPoint() const { return start_; }
    void setEndPoint(QPointF p);
    QPointF endPoint() const { return end_; }
    void setCornerRadius(double radius);
    double cornerRadius() const { return cornerRadius_; }
    void setZPosition(double z);
    double zPosition() const { return z_; }

    // The colour at fraction t along the gradient line.
    QColor colorAt(double t) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QColor> colors_;
    std::vector<double> locations_;
    QPointF start_{0.5, 0};
    QPointF end_{0.5, 1};
    double cornerRadius_ = 0;
    double z_ = 0;
};

}  // namespace ui
