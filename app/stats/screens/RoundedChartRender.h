#pragma once

#include <QColor>
#include <optional>
#include <vector>

#include "stats/PeriodBars.h"

class QAbstractSeries;
class QChart;
class QGraphicsPathItem;

// Draws the bars of the period bar chart by hand: Qt Charts' bar series fills each category with a square
// bar, and the chart wants narrow bars (a quarter of a 3.5-unit slot) with rounded top corners. Each bar is a
// path item of the chart, placed through the chart's value-to-position mapping of `series` (which carries the
// chart's axes), so it follows every resize and axis change. The bars are drawn at their full height.
class RoundedChartRender {
public:
    RoundedChartRender(QChart& chart, QAbstractSeries& series);
    ~RoundedChartRender();
    RoundedChartRender(const RoundedChartRender&) = delete;
    RoundedChartRender& operator=(const RoundedChartRender&) = delete;

    // Draws the bars (the last first, as the chart library draws a data set) in `colour`, the selected one a
    // little lighter; call again after the plot area changed.
    void drawDataSet(const std::vector<PeriodBar>& bars, const QColor& colour, std::optional<int> selected);
    // The items drawn, in bar order (for tests).
    const std::vector<QGraphicsPathItem*>& items() const { return items_; }

private:
    QChart& chart_;
    QAbstractSeries& series_;
    std::vector<QGraphicsPathItem*> items_;
};
