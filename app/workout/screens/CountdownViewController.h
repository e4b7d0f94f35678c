#pragma once

#include <QPointer>
#include <memory>

#include "dispatch/Timer.h"
#include "ui/ViewController.h"

class Preferences;
class QLabel;
namespace shell {
class HapticManager;
}

// Counts 3, 2, 1 in big digits, one a second with a heavy haptic tick, then presents the workout screen full
// screen with a cross-dissolve; a tap skips the rest. With the setting `countdownTimer` off it presents the
// workout screen at once. When the workout screen has gone again, it dismisses itself.
class CountdownViewController : public ui::ViewController {
public:
    static constexpr const char* workoutSceneIdentifier = "PushUpWorkoutViewController";

    // The settings and the haptics must outlive the screen.
    CountdownViewController(Preferences& preferences, shell::HapticManager& haptics);
    ~CountdownViewController() override;

    QLabel* countdownLabel = nullptr;
    QLabel* messageLabel = nullptr;
    int duration = 3;
    std::unique_ptr<dispatch::Timer> timer;
    QPointer<ui::ViewController> workoutViewController;
    bool isPresentingViewController = false;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // One tick of the timer.
    void update();
    // A tap anywhere.
    void touchesEnded();
    void presentWorkout();

    // Whether the workout screen was made (it stays made even after it has gone).
    bool hasCreatedWorkout() const { return createdWorkout_; }

protected:
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startCountdown();
    void invalidateTimer();

    Preferences& preferences_;
    shell::HapticManager& haptics_;
    bool createdWorkout_ = false;
};
