#pragma once

#include <QPointer>
#include <optional>
#include <vector>

#include "controls/SelfIdentifiable.h"
#include "core/Date.h"
#include "history/DayDetailModel.h"
#include "history/screens/DetailServices.h"
#include "shell/PushUpEntry.h"
#include "ui/ViewController.h"

class QLabel;
class QWidget;
class QScrollArea;
class QVBoxLayout;
class WorkoutContext;

namespace history {

class DaySummaryView;
class DayWorkoutsTableViewController;
class DayAggregateDataView;
class DaySetsView;
class WorkoutSummaryView;
class WorkoutTimeVsPushUpChartView;
class WorkoutPeakTroughVsPushUpChart;

// Told by a day page that the store changed under it.
class DayDetailCellViewControllerDelegate {
public:
    virtual ~DayDetailCellViewControllerDelegate() = default;
    // The page's workout (or one opened from its list) has been deleted from the store.
    virtual void dayDetailDidDeleteWorkout() = 0;
    // The manual entry opened from the page saved an entry.
    virtual void dayDetailDidSaveEntry() = 0;
};

// Where a page puts its bar buttons: the screen that hosts it (the day pager).
class DayDetailBarHost {
public:
    virtual ~DayDetailBarHost() = default;
    // Add always; share and delete only when `withWorkoutActions`. Their taps go to `page`.
    virtual void setRightBarButtonItems(class DayDetailCellViewController* page, bool withWorkoutActions) = 0;
    // The first of the bar buttons (add).
    virtual QWidget* firstRightBarButton() = 0;
};

// The page of one day: the day summary, then for a single workout that workout in full (summary, aggregate
// tiles, the charts that apply, the sets), for two or more the caption "Workouts" over the day's list, and for
// none nothing more. Everything comes from one read of the store (`loadDayPage`), handed over as plain values.
class DayDetailCellViewController : public ui::ViewController,
                                    public shell::PushUpEntryContainerViewControllerDelegate,
                                    public shell::SelfIdentifiable<DayDetailCellViewController> {
public:
    // `workouts`: the store the page reads and deletes from (the shared one when null).
    explicit DayDetailCellViewController(DetailServices services);
    ~DayDetailCellViewController() override;

    // Builds the page once for `day`, with the scroll view's top and bottom insets.
    void configure(core::Date day, int topInset, int bottomInset);
    // Puts this page's bar buttons on its host.
    void setupNavigationItems();
    void showWorkout(const DayWorkoutViewModel& model);

    // Actions of the bar buttons.
    void addData();
    void share();
    void deleteWorkout();

    void setDelegate(DayDetailCellViewControllerDelegate* delegate, QObject* owner);

    // shell::PushUpEntryContainerViewControllerDelegate
    void didAddPushUps(ui::ViewController& entryScreen, long long count) override;

    void viewDidAppear(bool animated) override;

    QScrollArea* scrollView = nullptr;
    QVBoxLayout* stackView = nullptr;
    DaySummaryView* daySummaryView = nullptr;
    QLabel* workoutsLabel = nullptr;
    DayWorkoutsTableViewController* workoutTableViewController = nullptr;
    // The single workout's views.
    WorkoutSummaryView* workoutSummaryView = nullptr;
    std::vector<DayAggregateDataView*> dayAggregateDataViews;
    WorkoutTimeVsPushUpChartView* timeVsPushUpChart = nullptr;
    WorkoutPeakTroughVsPushUpChart* peakTroughVsPushUpChart = nullptr;
    DaySetsView* daySetsView = nullptr;

    // The day's workouts, in start order.
    std::vector<DayWorkoutViewModel> workouts;
    DaySummaryValues summary;
    // The page's day at the time of day it was built.
    core::Date date;

protected:
    void loadView() override;

private:
    // The screen the page's alerts, sheets and the entry are presented from: the pager (the screen on the
    // navigation stack that holds the page), so that they are the screen in front.
    ui::ViewController* presenter();
    // Hands the entry screen its delegate (this page) and the page's day.
    void prepareEntry(ui::ViewController* destination);
    void tellDeleted();

    DetailServices services_;
    DayDetailCellViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateOwner_;
    bool configured_ = false;
};

}  // namespace history
