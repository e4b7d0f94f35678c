/*
 * Draws the chart's marker: a rounded rectangle in the theme colour, with the date lines above a
 * thin rule and the bold value below it. `setTexts` measures both texts to fix the size that
 * `boundingRect`, `placeAbove` and `paint` then share, so placing uses the size from the last
 * `setTexts`.
 */
#include "stats/screens/ChartMarkerView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "controls/ThemeColor.h"
#include "ui/Resources.h"

namespace {

constexpr double kPadding = 8;
constexpr double kGap = 4;

QFont dateFont() { return ui::systemFont(12); }
QFont valueFont() { return ui::boldSystemFont(13); }

}  // namespace

ChartMarkerView::ChartMarkerView(QGraphicsItem* parent) : QGraphicsObject(parent) {
    // A z value of 20 draws the marker above sibling items with lower values.
    setZValue(20);
    refreshColour();
}

void ChartMarkerView::setTexts(const QString& date, const QString& value) {
    // The size changes below, so the scene is told before the bounding rectangle changes.
    prepareGeometryChange();
    date_ = date;
    value_ = value;
    const QFontMetricsF dateMetrics(dateFont());
    const QFontMetricsF valueMetrics(valueFont());
    double width = valueMetrics.horizontalAdvance(value_);
    const QStringList lines = date_.split('\n');
    for (const QString& line : lines) width = std::max(width, dateMetrics.horizontalAdvance(line));
    // The height adds the date lines, a gap on each side of the 1-point rule and the value line;
    // the padding is added next on every side.
    const double height =
        dateMetrics.lineSpacing() * static_cast<double>(lines.size()) + kGap * 2 + 1 + valueMetrics.lineSpacing();
    size_ = QSizeF(width + 2 * kPadding, height + 2 * kPadding);
    update();
}

void ChartMarkerView::refreshColour() {
    background_ = shell::themeColor();
    update();
}

void ChartMarkerView::placeAbove(const QPointF& point, const QRectF& bounds) {
    double x = point.x() - size_.width() / 2;
    double y = point.y() - size_.height() - 6;
    // The marker is kept inside the bounds; when it is wider than them, the upper limit falls back
    // to the left edge and the marker is pinned there.
    x = std::clamp(x, bounds.left(), std::max(bounds.left(), bounds.right() - size_.width()));
    y = std::clamp(y, bounds.top(), std::max(bounds.top(), bounds.bottom() - size_.height()));
    setPos(x, y);
}

QRectF ChartMarkerView::boundingRect() const { return QRectF(QPointF(0, 0), size_); }

void ChartMarkerView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(boundingRect(), 8, 8);
    painter->fillPath(background, background_);

    const QFontMetricsF dateMetrics(dateFont());
    const QFontMetricsF valueMetrics(valueFont());
    painter->setPen(Qt::white);
    painter->setFont(dateFont());
    double y = kPadding;
    for (const QString& line : date_.split('\n')) {
        painter->drawText(QRectF(0, y, size_.width(), dateMetrics.lineSpacing()), Qt::AlignCenter, line);
        y += dateMetrics.lineSpacing();
    }
    y += kGap;
    // The rule is white at an alpha of 110 and spans the width inside the padding.
    painter->fillRect(QRectF(kPadding, y, size_.width() - 2 * kPadding, 1), QColor(255, 255, 255, 110));
    y += 1 + kGap;
    painter->setFont(valueFont());
    painter->drawText(QRectF(0, y, size_.width(), valueMetrics.lineSpacing()), Qt::AlignCenter, value_);
}
