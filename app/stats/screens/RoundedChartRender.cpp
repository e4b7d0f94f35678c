/*
 * Keeps one path item per bar, parented to the chart, and rebuilds their shapes on each draw.
 * drawDataSet first trims or grows the item list to the bar count. It then maps each bar's slot
 * edges and value to chart positions, lets RoundedBar fit the shape into that slot, and traces a
 * path with rounded top corners.
 */
#include "stats/screens/RoundedChartRender.h"

#include <QChart>
#include <QGraphicsPathItem>
#include <QPainterPath>
#include <QPen>

#include "stats/RoundedBar.h"

RoundedChartRender::RoundedChartRender(QChart& chart, QAbstractSeries& series) : chart_(chart), series_(series) {}

RoundedChartRender::~RoundedChartRender() = default;  // the items belong to the chart

void RoundedChartRender::drawDataSet(const std::vector<PeriodBar>& bars, const QColor& colour,
                                     std::optional<int> selected) {
    // Surplus items are removed from the back, so items_[n] stays the item of bars[n].
    while (items_.size() > bars.size()) {
        delete items_.back();
        items_.pop_back();
    }
    while (items_.size() < bars.size()) {
        auto* item = new QGraphicsPathItem(&chart_);
        item->setPen(Qt::NoPen);
        item->setZValue(10);
        items_.push_back(item);
    }
    for (std::size_t n = bars.size(); n-- > 0;) {
        const PeriodBar& bar = bars[n];
        // The bar always spans from zero to its value: y = -3 gives top 0 and bottom -3, and y = 5
        // gives top 5 and bottom 0.
        const double top = std::max(bar.y, 0);
        const double bottom = std::min(bar.y, 0);
        const QPointF topLeft = chart_.mapToPosition(QPointF(bar.x - RoundedBar::kSlotHalfWidth, top), &series_);
        const QPointF bottomRight = chart_.mapToPosition(QPointF(bar.x + RoundedBar::kSlotHalfWidth, bottom), &series_);
        const RoundedBar shape = RoundedBar::inSlot(topLeft.x(), bottomRight.x(), topLeft.y(), bottomRight.y());

        QPainterPath path;
        // A shape with no height or no width leaves the path empty, so the item stays but draws
        // nothing.
        if (shape.height > 0 && shape.width > 0) {
            // The corner radius is clamped to the height and to half the width: width 6, height 20
            // and radius 4 give r = 3, so the two corners meet at the middle of the top.
            const double r = std::min({shape.radius, shape.height, shape.width / 2});
            const double left = shape.left;
            const double right = shape.left + shape.width;
            const double y0 = shape.top;
            const double y1 = shape.top + shape.height;
            path.moveTo(left, y1);
            path.lineTo(left, y0 + r);
            path.quadTo(left, y0, left + r, y0);
            path.lineTo(right - r, y0);
            path.quadTo(right, y0, right, y0 + r);
            path.lineTo(right, y1);
            path.closeSubpath();
        }
        QGraphicsPathItem* item = items_[n];
        item->setPath(path);
        item->setBrush(selected && *selected == static_cast<int>(n) ? colour.lighter(140) : colour);
    }
}
