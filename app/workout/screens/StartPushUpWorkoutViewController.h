#pragma once

#include <QPointer>
#include <memory>

#include "core/NotificationCenter.h"
#include "history/screens/GoalHintViewDelegate.h"
#include "ui/ViewController.h"
#include "workout/screens/WorkoutScreenServices.h"

class GoalHintView;
class GoalProgressView;
class Preferences;
class QPushButton;
class WorkoutContext;
namespace shell {
class PushUpButtonView;
}

// The PushUp tab's first screen: the round "Start" button, the goal rows for today, this week, month and year,
// and the card that invites the user to set goals. The button runs "startCountdownSegue"; after it has
// appeared the screen offers to restore an unfinished workout of this app version.
class StartPushUpWorkoutViewController : public ui::ViewController, public GoalHintViewDelegate {
public:
    static constexpr const char* startCountdownSegue = "startCountdownSegue";
    static constexpr const char* unwindSegue = "unwindToStartPushUpWorkoutViewControllerWithSegue";

    // The services' store, settings and haptics must outlive the screen and the store queries it starts.
    explicit StartPushUpWorkoutViewController(workout::StartScreenServices services);
    ~StartPushUpWorkoutViewController() override;

    // Registers the segue to the countdown, made over `services` (done by the "PushUp" interface file).
    static void registerSegues(std::function<workout::StartScreenServices()> services);

    // Outlets.
    GoalProgressView* goalsProgressView = nullptr;
    GoalHintView* goalHintView = nullptr;
    shell::PushUpButtonView* pushUpButtonview = nullptr;
    QPushButton* startButton = nullptr;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool canPerformUnwindSegue(const QString& identifier) const override;
    void unwind(ui::Segue& segue, QObject* sender) override;

    // The button's press animation (touch down / drag enter, touch cancel / drag exit).
    void startButtonTouchDown();
    void startButtonDragEnter();
    void startButtonTouchCancel();
    void startButtonDragExit();
    // The counter's current scale (1 at rest, 0.9 pressed).
    double pushUpButtonScale() const { return scale_; }

    void goalHintDidRequestGoals() override;
    void goalHintDidCancel() override;

    // Asks the store for the four period totals; the rows update on the main queue.
    void updateGoalProgress();

protected:
    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void refresh();
    void warmUp();
    void offerRestore();
    void restore(const RestorableWorkout& snapshot);
    void animateScale(double to);
    void placeButton();

    workout::StartScreenServices services_;
    WorkoutContext& workouts_;
    Preferences& preferences_;
    // The goals screen may close without this screen leaving the window (a sheet over it).
    std::unique_ptr<core::ObserverToken> goalsObserver_;
    std::unique_ptr<core::ObserverToken> deletionObserver_;
    QWidget* buttonArea_ = nullptr;
    double scale_ = 1.0;
    double fullness_ = 1.0;
    // Lets queued answers find out that the screen is gone.
};
