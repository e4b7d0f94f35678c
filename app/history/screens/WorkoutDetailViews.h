#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "controls/SelfIdentifiable.h"
#include "history/DayWorkoutViewModel.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace shell {
class PushUpButtonView;
}
namespace ui {
class AlertController;
}

namespace history {

// The heights of the time chart and the depth chart on the day page and the workout page.
inline constexpr int kTimeChartHeight = 350;
inline constexpr int kDepthChartHeight = 370;

// The header block of one workout: its kind, its time span and a location line.
class WorkoutSummaryView : public QWidget, public shell::SelfIdentifiable<WorkoutSummaryView> {
public:
    explicit WorkoutSummaryView(QWidget* parent = nullptr);
    void configure(const DayWorkoutViewModel& model);

    QLabel* workoutTypeLabel = nullptr;
    QLabel* timeLabel = nullptr;
    QLabel* locationLabel = nullptr;
};

// One tile of aggregate figures: a first figure and an optional second one, with an info button that shows
// an explanation when the first figure carries one.
class DayAggregateDataView : public QWidget, public shell::SelfIdentifiable<DayAggregateDataView> {
public:
    explicit DayAggregateDataView(QWidget* parent = nullptr);

    // The tiles of a record in display order: calories with push-ups per minute, sets with the highest set,
    // then the goal when there is one. Their figures are named "caloriesStatLabel", "pushUpsPerMinuteStatLabel",
    // "setsStatLabel", "highestRepStatLabel" and "goalStatLabel".
    static std::vector<DayAggregateDataView*> makeViews(const DayAggregateDataViewModel& model);
    void configure(const DayDataItem& first, const std::optional<DayDataItem>& second);
    // Shows the explanation alert over the screen in front.
    void infoButtonTapped();

    QLabel* titleLabel1 = nullptr;
    QLabel* statLabel1 = nullptr;
    QLabel* titleLabel2 = nullptr;
    QLabel* statLabel2 = nullptr;
    QPushButton* infoButton = nullptr;
    std::optional<std::string> infoTitle;
    std::optional<std::string> infoText;
};

// One set: a small counter with the set's push-ups and its duration.
class DaySetRow : public QWidget, public shell::SelfIdentifiable<DaySetRow> {
public:
    explicit DaySetRow(QWidget* parent = nullptr);
    shell::PushUpButtonView* pushUpButtonView = nullptr;
    QLabel* timeLabel = nullptr;
};

// The sets of a workout, one row each, earliest first. Row n (from 1) names its count "setRow<n>Count" and its
// duration "setRow<n>Time".
class DaySetsView : public QWidget, public shell::SelfIdentifiable<DaySetsView> {
public:
    explicit DaySetsView(QWidget* parent = nullptr);
    // Appends one row per record; rows added earlier stay.
    void configure(const std::vector<DaySetRowViewModel>& rows);
    std::vector<DaySetRow*> rows() const { return rows_; }

    QVBoxLayout* stackView = nullptr;

private:
    std::vector<DaySetRow*> rows_;
};

// The question before a workout is deleted, on the day page and the workout page alike: "Keep" cancels,
// "Delete" runs `deleteWorkout`.
std::unique_ptr<ui::AlertController> makeDeleteWorkoutAlert(std::function<void()> deleteWorkout);

}  // namespace history
