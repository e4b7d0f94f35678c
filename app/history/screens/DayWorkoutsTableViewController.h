#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "controls/SelfIdentifiable.h"
#include "history/DayWorkoutViewModel.h"
#include "history/screens/DetailServices.h"
#include "ui/ViewController.h"

class QLabel;
class QListWidget;
class WorkoutContext;

namespace shell {
class PushUpButtonView;
}

namespace history {

// One workout of a day's list: a small counter with the workout's push-ups, its name and its time span, and
// a disclosure mark.
class DayWorkoutCell : public QWidget, public shell::SelfIdentifiable<DayWorkoutCell> {
public:
    explicit DayWorkoutCell(QWidget* parent = nullptr);
    void configure(const DayWorkoutViewModel& model);

    shell::PushUpButtonView* pushUpButtonView = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* subtitleLabel = nullptr;
    QLabel* accessoryLabel = nullptr;
};

// The workouts of a day with two or more, one row each in the order of `viewModels`. A tap on a row pushes
// that workout's detail page, built from the row's record, on the navigation stack that holds the list.
class DayWorkoutsTableViewController : public ui::ViewController,
                                       public shell::SelfIdentifiable<DayWorkoutsTableViewController> {
public:
    // `workouts`: the store the detail pages delete from (the shared one when null).
    explicit DayWorkoutsTableViewController(DetailServices services);

    std::vector<DayWorkoutViewModel> viewModels;
    QListWidget* tableView = nullptr;
    // Runs on the main queue once a workout deleted from one of the detail pages opened here has left the
    // store.
    std::function<void()> deletionHandler;

    // Shows `viewModels` anew.
    void reloadData();
    void didSelectRow(int row);
    // The height the rows need.
    int contentHeight() const;

protected:
    void loadView() override;

private:
    DetailServices services_;
};

}  // namespace history
