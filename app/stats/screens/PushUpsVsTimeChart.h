#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "core/Date.h"
#include "stats/PeriodBars.h"
#include "stats/TimeRange.h"
#include "support/Debouncer.h"

class ChartMarkerView;
class QChart;
class QButtonGroup;
class QChartView;
class QGraphicsSimpleTextItem;
class QPushButton;
class QScatterSeries;
class QValueAxis;
class RoundedChartRender;
class WorkoutContext;
namespace ui {
class ActivityIndicator;
}

// The push-ups of one period as bars: a bar per day of the week, per day of the month, or per month of the
// year. Each page of the chart pager holds one. It builds its bars on the store's queue, shows a spinner only
// when that takes longer than 0.3 seconds, drops a result for a date it no longer shows, and shows a marker
// with the bar's date and count when a bar with push-ups is tapped. Each bar has a transparent button over its
// column ("chartBar1", ...), so a tap or a script selects it.
class PushUpsVsTimeChart : public QWidget {
public:
    // The workout store must outlive the chart and its queued loads.
    PushUpsVsTimeChart(WorkoutContext& workouts, QWidget* parent);
    ~PushUpsVsTimeChart() override;

    // Shows the period of `timeRange` that holds `date` (main thread).
    void configure(TimeRange timeRange, core::Date date);
    // Empties the chart, hides the marker and forgets the date, so that a load under way is dropped.
    void reset();
    // The value-selected call-back: selects the bar at `index` (from 0) and shows or hides the marker.
    void selectBar(int index);

    TimeRange currentTimeRange = TimeRange::week;
    std::optional<core::Date> currentDate;
    ui::ActivityIndicator* activityIndicator = nullptr;

    const std::vector<PeriodBar>& bars() const { return bars_; }
    QChart* chart();
    ChartMarkerView* markerView();
    bool isMarkerShown() const;
    std::optional<int> selectedBar() const { return selected_; }
    // The x-axis labels shown, in order.
    QStringList axisLabels() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void makeChart();
    void updateChart(TimeRange timeRange, std::vector<PeriodBar> bars);
    void fetchEntries(TimeRange timeRange, core::Date date);
    void applyEntries(std::vector<PeriodBar> bars, core::Date date, TimeRange timeRange);
    void layoutBars();

    WorkoutContext& workouts_;
    Debouncer activityDebouncer_;
    QChartView* chartView_ = nullptr;
    QChart* chart_ = nullptr;
    QValueAxis* xAxis_ = nullptr;
    QValueAxis* yAxis_ = nullptr;
    QScatterSeries* series_ = nullptr;
    std::unique_ptr<RoundedChartRender> renderer_;
    ChartMarkerView* marker_ = nullptr;
    std::vector<QGraphicsSimpleTextItem*> labels_;
    std::vector<QPushButton*> hitAreas_;
    QButtonGroup* barGroup_ = nullptr;
    std::vector<PeriodBar> bars_;
    TimeRange shownRange_ = TimeRange::week;
    std::optional<int> selected_;
    bool updating_ = false;
};
