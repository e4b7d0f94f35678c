#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "controls/SelfIdentifiable.h"
#include "history/DayWorkoutViewModel.h"
#include "history/screens/DetailServices.h"
#include "shell/ShowsStoredWorkout.h"
#include "ui/ViewController.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class WorkoutContext;

namespace shell {
class PushUpButtonView;
}

namespace history {

class DayAggregateDataView;
class DaySetsView;
class WorkoutPeakTroughVsPushUpChart;
class WorkoutSummaryView;
class WorkoutTimeVsPushUpChartView;

// The page of one stored workout: a large counter with its push-ups, its summary, the aggregate tiles, the
// push-ups-over-time chart, the sets and the depth chart, with share and delete. Everything it shows comes
// from one `DayWorkoutViewModel`, handed over once with `configure`.
class DayWorkoutDetailViewController : public ui::ViewController,
                                       public shell::SelfIdentifiable<DayWorkoutDetailViewController>,
                                       public shell::ShowsStoredWorkout {
public:
    // `workouts`: the store the page deletes from and loads by start (the shared one when null).
    explicit DayWorkoutDetailViewController(DetailServices services);
    ~DayWorkoutDetailViewController() override;

    void configure(const DayWorkoutViewModel& model);
    // Asks for confirmation; "Delete" deletes the workout and leaves the page at once.
    void deleteButtonPressed();
    // Shares a card of the workout through the share service.
    void shareButtonPressed();
    // Runs on the main queue once a deletion made here has reached the store (the page may be gone by then):
    // the screens that list workouts reload there.
    void setDeletionHandler(std::function<void()> handler) { deletionHandler_ = std::move(handler); }

    std::optional<std::string> showStoredWorkout(core::Date start) override;

    QScrollArea* scrollView = nullptr;
    QVBoxLayout* stackView = nullptr;
    shell::PushUpButtonView* pushUpButtonView = nullptr;
    WorkoutSummaryView* workoutSummaryView = nullptr;
    WorkoutTimeVsPushUpChartView* timeVsPushUpChart = nullptr;
    std::vector<DayAggregateDataView*> dayAggregateDataViews;
    DaySetsView* daySetsView = nullptr;
    std::optional<core::Date> workoutStartDate;
    WorkoutPeakTroughVsPushUpChart* peakTroughVsPushUpChart = nullptr;
    std::optional<DayWorkoutViewModel> viewModel;
    QPushButton* shareButton = nullptr;
    QPushButton* deleteButton = nullptr;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void showAggregates(const DayAggregateDataViewModel& model);
    WorkoutContext& workouts() const;

    DetailServices services_;
    std::function<void()> deletionHandler_;
};

}  // namespace history
