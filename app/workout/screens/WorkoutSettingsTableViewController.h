#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/ViewController.h"
#include "workout/PushUpWorkoutStats.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Preferences;

namespace workout {

// A stepper: "-" and "+" buttons that move a whole value by `step` within `minimum` to `maximum`. A step that
// would leave the range does nothing; `valueChanged` runs after each step that changes the value.
class RestTimerStepper : public QWidget {
public:
    explicit RestTimerStepper(QWidget* parent = nullptr);

    double value() const { return value_; }
    // Sets the value, clamped to the range; no `valueChanged`.
    void setValue(double value);
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    double stepValue() const { return step_; }
    void setRange(double minimum, double maximum);
    void setStepValue(double step) { step_ = step; }
    void setBackgroundColor(const QColor& colour);

    // One step down or up, as a tap on "-" or "+".
    void stepDown() { stepBy(-step_); }
    void stepUp() { stepBy(step_); }

    std::function<void()> valueChanged;

private:
    void stepBy(double delta);
    void update();

    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 100;
    double step_ = 1;
    QPushButton* minus_ = nullptr;
    QPushButton* plus_ = nullptr;
};

// The workout's own settings, a static table: section 0 the rest timer (row 0 Automatic or Custom, row 1 the
// custom time's stepper, collapsed while Automatic), section 1 automatic pause, section 2 the push-up bar mode
// of face tracking, section 3 the prevention of doubly counted push-ups. Every change is stored at once in
// `Preferences`; the screen keeps no state of its own. Pushed from the settings.
class WorkoutSettingsTableViewController : public ui::ViewController {
public:
    // The custom rest time is stored in steps of this many seconds.
    static constexpr int kRestStepSeconds = kCustomRestStepSeconds;
    // The stepper's range, in steps: 15 seconds to 10 minutes, the range a rest takes the stored value in.
    static constexpr int kMinimumRestSteps = kMinimumCustomRestSteps;
    static constexpr int kMaximumRestSteps = kMaximumCustomRestSteps;
    static constexpr int kSections = 4;

    explicit WorkoutSettingsTableViewController(Preferences& preferences);
    ~WorkoutSettingsTableViewController() override;

    // Outlets.
    QPointer<QButtonGroup> restTimerSegmentedControl;  // ids 0 (Automatic) and 1 (Custom)
    QPointer<QCheckBox> automaticPauseDetectionSwitch;
    QPointer<QCheckBox> pushUpBarModeSwitch;
    QPointer<QCheckBox> duplicatePushUpPreventionSwitch;
    QPointer<RestTimerStepper> restTimerStepper;
    QPointer<QLabel> restTimerValueLabel;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Actions.
    void restTimerModeChanged();
    void restTimerStepperChanged();
    void automaticPauseSwitched();
    void pushUpBarModeSwitched();
    void duplicatePushUpPreventionSwitched();

    // Table callbacks: a section's footer text and a row's height (0: collapsed).
    QString titleForFooterInSection(int section) const;
    int heightForRow(int section, int row) const;
    int selectedRestTimerSegment() const;

    // The rest time of `steps` steps as minutes and seconds ("01:15").
    static QString restTimeText(long long steps);

protected:
    void loadView() override;

private:
    void reloadData();

    Preferences& preferences_;
    std::vector<QLabel*> footers_;
    QWidget* stepperRow_ = nullptr;
    QList<QAbstractButton*> segments_;
};

}  // namespace workout
