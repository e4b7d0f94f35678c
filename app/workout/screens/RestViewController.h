#pragma once

#include <memory>

#include "dispatch/Timer.h"
#include "ui/ViewController.h"

class QLabel;
class Preferences;
namespace shell {
class CircleButton;
}

namespace workout {

// Told when a rest is over; with `endWorkout` the workout must end too (an automatic pause of an hour).
class RestViewControllerDelegate {
public:
    virtual ~RestViewControllerDelegate() = default;
    virtual void restDidFinish(bool endWorkout) = 0;
};

// The overlay between sets. A planned rest counts down from its length, with buttons to add or take away 15
// seconds, and ends at zero; an automatic pause counts up the time without a push-up and ends the workout after
// an hour. The stop button ends either (in an automatic pause it shows and is named as resuming the workout, which
// is what it does there). The delegate hears of the end exactly once. While it shows, the keyboard
// reaches only its own buttons, never the workout's beneath.
class RestViewController : public ui::ViewController {
public:
    static constexpr int automaticPauseLimit = 3601;  // one hour and one second
    static constexpr int timeStep = 15;
    static constexpr double fadeDuration = 0.5;

    // The custom rest length comes from `preferences`, which must outlive the screen.
    explicit RestViewController(const Preferences& preferences);
    ~RestViewController() override;

    void setDelegate(RestViewControllerDelegate* delegate) { delegate_ = delegate; }

    // After the view is loaded: the mode, the labels and buttons for it and the starting value (see
    // `restStartValue`).
    void configure(bool inactive, double duration);

    void addTime();
    void subtractTime();
    void stop();
    void timerFired();
    // Stops the timer without telling the delegate (the workout screen ends the workout and closes the rest).
    void cancel();

    bool inactive() const { return inactive_; }
    int currentRestTimeLeft() const { return currentRestTimeLeft_; }
    bool isTimerRunning() const { return restTimer_ != nullptr; }
    // The text of a rest time ("01:30").
    static QString timeText(int seconds);

    QLabel* titleLabel = nullptr;
    QLabel* titleIcon = nullptr;
    QLabel* restLabel = nullptr;
    shell::CircleButton* addButton = nullptr;
    shell::CircleButton* subtractButton = nullptr;
    shell::CircleButton* stopButton = nullptr;
    // The stop button's caption, shown in an automatic pause (where the button resumes the workout).
    QLabel* stopLabel = nullptr;
    QWidget* blurEffectView = nullptr;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // Less tall than the workout's full column, the gaps close and the time is drawn smaller.
    void viewDidLayoutSubviews() override;

private:
    void showTime();
    // The stop button's picture, name and caption: the stop picture for a planned rest, the resume picture and
    // "Resume" for an automatic pause.
    void showStopAction(bool resumes);
    void setShown(bool shown, double duration, std::function<void()> completion = {});
    void finish();

    const Preferences& preferences_;
    RestViewControllerDelegate* delegate_ = nullptr;
    std::unique_ptr<dispatch::Timer> restTimer_;
    bool inactive_ = false;
    int currentRestTimeLeft_ = 0;
    bool finished_ = false;  // the delegate was told, or the rest was cancelled
    double fullness_ = 1.0;
};

}  // namespace workout
