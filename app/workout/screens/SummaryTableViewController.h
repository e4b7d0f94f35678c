#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "support/Debouncer.h"
#include "ui/ViewController.h"
#include "workout/MusicCoordinating.h"
#include "workout/SummaryPrompts.h"
#include "workout/SummaryViewModel.h"
#include "workout/screens/WorkoutScreenServices.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Preferences;
class WorkoutContext;
namespace core {
class SettingsSuite;
}
namespace ui {
class NavigationController;
}
namespace shell {
class BorderButton;
class ConfettiRefresh;
class ConfettiView;
}  // namespace shell

// The summary after a workout with push-ups: the workout's number, type, time, streak, push-ups, personal best,
// sets, calories, duration, today's push-ups and the daily goal, with confetti. On each appearance it makes the
// next of `SummaryPrompts` (the health records' permission, the voice assistant's, later a review). Save tells the
// watch and goes back to the start screen; delete removes the workout and goes back; "See More Details" opens the
// calendar; share offers a picture of the workout.
class SummaryTableViewController : public ui::ViewController {
public:
    static constexpr const char* unwindSegue = "unwindToStartPushUpWorkoutViewControllerWithSegue";
    // Posted on the main queue once the workout deleted from the summary has left the store's list, so that the
    // screen shown after it (the start screen's goals) counts without it.
    static constexpr const char* workoutDeletedNotification = "summaryWorkoutDeleted";
    static constexpr const char* hasPromptedHealthKitKey = SummaryPrompts::hasPromptedHealthKitKey;
    static constexpr const char* hasPromptedSiriAuthKey = SummaryPrompts::hasPromptedSiriAuthKey;

    explicit SummaryTableViewController(workout::WorkoutScreenServices services);
    ~SummaryTableViewController() override;

    // The summary in the navigation controller the workout screen presents.
    static std::unique_ptr<ui::NavigationController> makeInNavigationController(
        SummaryViewModel model, std::shared_ptr<MusicCoordinating> music, workout::WorkoutScreenServices services);

    // Set before the view loads.
    std::shared_ptr<MusicCoordinating> musicCoordinator;
    std::optional<SummaryViewModel> viewModel;

    // Outlets.
    QLabel* workoutCountLabel = nullptr;
    QLabel* goalTypeLabel = nullptr;
    QLabel* workoutTimeLabel = nullptr;
    QLabel* currentStreakLabel = nullptr;
    QLabel* pushUpsLabel = nullptr;
    QLabel* personalBestLabel = nullptr;
    QLabel* setsLabel = nullptr;
    QLabel* allSetsLabel = nullptr;
    QLabel* caloriesLabel = nullptr;
    QLabel* timeLabel = nullptr;
    QLabel* pushUpsTodayLabel = nullptr;
    QWidget* pushUpsTodayStackView = nullptr;
    QLabel* goalLabel = nullptr;
    QLabel* pushUpsCountLabel = nullptr;
    QLabel* personalBestCountLabel = nullptr;
    QLabel* setsCountLabel = nullptr;
    QLabel* allSetsCountsLabel = nullptr;
    QLabel* calorieCountLabel = nullptr;
    QLabel* timeValueLabel = nullptr;
    QLabel* pushUpsTodayValueLabel = nullptr;
    QLabel* goalValueLabel = nullptr;
    QLabel* newBestLabel = nullptr;
    shell::BorderButton* seeMoreDetailButton = nullptr;
    QWidget* buttonStackView = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* shareButton = nullptr;
    QPushButton* siriButton = nullptr;
    shell::BorderButton* deleteButton = nullptr;
    shell::ConfettiRefresh* customRefreshControl = nullptr;
    Debouncer confettiDebouncer;
    std::unique_ptr<QWidget> shareView;
    QPointer<shell::ConfettiView> confettiView;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Actions.
    void save();
    void seeMoreDetailButtonPressed();
    void confettiButtonPressed();
    void shareButtonPressed();
    void deleteWorkoutAlert();
    void addSiriShortcutButtonPressed();

    void startConfetti();
    void increaseConfetti();

    // The workout could not be written: the title says so instead of giving it a number (also when the view
    // loads later).
    void showWorkoutNotSaved();
    bool isWorkoutNotSaved() const { return workoutNotSaved_; }

    // The rows as the table shows them (for the appear animation and tests), top to bottom.
    const std::vector<QWidget*>& rows() const { return rows_; }

protected:
    void loadView() override;

private:
    // The parts of the view, made once by loadView.
    QWidget* makeBar(QWidget* root);
    void makeScrollArea(QWidget* root);
    QWidget* makeHeader(QWidget* content);
    QWidget* makeStatsSection(QWidget* content);
    void addFooter(QWidget* content, QVBoxLayout* contentLayout);
    void styleLabels();
    void fillLabels();
    void queryPushUpsToday();
    void queryPersonalBest();
    void setCalories(int calories);
    void runPrompts();
    void animateRows();
    void syncRowVisibility();

    workout::WorkoutScreenServices services_;
    WorkoutContext& workouts_;
    Preferences& preferences_;
    QScrollArea* scrollArea_ = nullptr;
    std::vector<QWidget*> rows_;
    bool rowsAnimated_ = false;
    bool workoutNotSaved_ = false;
};
