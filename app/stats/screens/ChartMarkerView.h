#pragma once

#include <QColor>
#include <QGraphicsObject>
#include <QString>

// The marker the period bar chart shows at a selected bar: a rounded background in the theme colour (corner
// radius 8), the date over a divider over the push-up count. It is an item of the chart's scene, placed by
// the chart above the selected bar and kept inside the chart.
class ChartMarkerView : public QGraphicsObject {
public:
    explicit ChartMarkerView(QGraphicsItem* parent = nullptr);

    void setTexts(const QString& date, const QString& value);
    QString dateText() const { return date_; }
    QString valueText() const { return value_; }
    // The background takes the theme colour in force; called whenever the marker is shown.
    void refreshColour();
    // Centres the marker above `point` (chart coordinates), inside `bounds`.
    void placeAbove(const QPointF& point, const QRectF& bounds);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QString date_;
    QString value_;
    QColor background_;
    QSizeF size_{90, 60};
};
