#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/Date.h"
#include "stats/ChartPager.h"
#include "stats/TimeRange.h"
#include "support/Debouncer.h"
#include "ui/ViewController.h"

class PushUpsVsTimeChart;
class QScrollArea;
class WorkoutContext;

// Told the date of the chart now wholly on screen and its index.
class ChartCollectionViewControllerDelegate {
public:
    virtual ~ChartCollectionViewControllerDelegate() = default;
    virtual void didShowChart(core::Date date, int index) = 0;
};

// One page of the pager: a cell holding one period bar chart, made on first use and kept through reuse.
class ChartCollectionViewCell : public QWidget {
public:
    explicit ChartCollectionViewCell(WorkoutContext& workouts, QWidget* parent = nullptr);
    void configure(TimeRange timeRange, core::Date date);
    void prepareForReuse();
    PushUpsVsTimeChart* chart = nullptr;
    std::optional<int> index;

private:
    WorkoutContext& workouts_;
};

// The statistics screen's row of period bar charts: one chart per week, month or year from the period of the
// first workout up to the running one, side by side, one filling the view at a time, paged by dragging (or
// the horizontal wheel). A chart that comes wholly on screen is reported to the delegate 0.05 seconds after
// the last scroll; a reload returns to the chart last shown for the range, or to the newest. Only the cells on
// screen exist (at most two while scrolling), reused as pages come and go.
class ChartCollectionViewController : public ui::ViewController {
public:
    // The workout store must outlive the pager and its queued loads.
    explicit ChartCollectionViewController(WorkoutContext& workouts);
    ~ChartCollectionViewController() override;

    ChartCollectionViewControllerDelegate* delegate = nullptr;
    std::vector<core::Date> chartDates;
    TimeRange timeRange = TimeRange::week;

    // Rebuilds `chartDates` on the store's queue for the current range, then (main queue) lays the pages out
    // again and runs `completion`.
    void reloadChartDates(std::function<void()> completion = {});
    // Shows the chart remembered for the range, else the newest.
    void scrollToSavedChart();
    // The page now at the left edge of the view.
    int currentPage() const;
    // Scrolls to a page without animation (keys, tests).
    void scrollToPage(int index);
    const ChartPager& pager() const { return pager_; }
    // The cells on screen, in page order.
    std::vector<ChartCollectionViewCell*> visibleCells() const;

protected:
    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void layoutPages(bool reconfigure);
    void willDisplayCell();
    void reportVisibleChart();
    int pageWidth() const;

    WorkoutContext& workouts_;
    Debouncer chartScrollingDebouncerFunction_;
    ChartPager pager_;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<ChartCollectionViewCell*> cells_;
    // The page width and the offset of the last layout (0 before the first).
    int laidOutWidth_ = 0;
    int laidOutOffset_ = 0;
};
