#pragma once

#include <QPointer>
#include <array>

#include "core/Date.h"
#include "stats/StatsFigures.h"
#include "stats/TimeRange.h"
#include "stats/screens/ChartCollectionViewController.h"
#include "ui/ViewController.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QWidget;
class User;
class WorkoutContext;

// The Stats tab's screen: for the chosen range (the segments Week, Month, Year, All), the totals, averages and
// streaks of a period above a pager of its bar charts; scrolling the charts moves the figures to the chart's
// period. The figures are computed on the store's queue; a label shows a spinner when its value takes longer
// than 0.3 seconds.
class StatsViewController : public ui::ViewController, public ChartCollectionViewControllerDelegate {
public:
    // The workout store and the user must outlive the screen and its queued loads.
    StatsViewController(WorkoutContext& workouts, User& user);
    ~StatsViewController() override;

    // Outlets.
    QLabel* pushUpsLabel = nullptr;
    QLabel* highestRepLabel = nullptr;
    QLabel* workoutCountLabel = nullptr;
    QLabel* lastWorkoutLabel = nullptr;
    QButtonGroup* timeRangeSegmentedControl = nullptr;
    QLabel* dateRangeLabel = nullptr;
    QLabel* averageDailyLabel = nullptr;
    QLabel* averageWorkoutLabel = nullptr;
    QLabel* averageSetLabel = nullptr;
    QLabel* currentStreakLabel = nullptr;
    QLabel* longestStreakLabel = nullptr;
    // The date whose period the figures show; the moment the screen was made until the pager reports.
    core::Date currentDate;
    ChartCollectionViewController* chartCollectionViewController = nullptr;

    TimeRange selectedTimeRange() const;
    // The figures of `timeRange`'s period that holds `date`.
    void reloadStats(TimeRange timeRange, core::Date date);
    void timeRangeSegmentControlDidChange();
    void didShowChart(core::Date date, int index) override;

    // A label's loading state: emptied, with a spinner that turns only after 0.3 seconds.
    static void startLoading(QLabel* label);
    static void finishLoading(QLabel* label, const QString& text);
    // Whether the label waits for its value (a spinner is attached, turning or not yet).
    static bool isLoading(const QLabel* label);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

protected:
    void loadView() override;

private:
    void showRange(TimeRange range);
    void styleSegments();

    WorkoutContext& workouts_;
    User& user_;
    QWidget* chartRow_ = nullptr;
    std::array<QAbstractButton*, 4> segments_{};
};
