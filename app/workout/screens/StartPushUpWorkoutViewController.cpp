/*
 * Builds and drives the start screen: a square area holding the drawn push-up counter with a
 * transparent start button over it, the four goal rows and the goal hint card. Loading wires the
 * button to its press animation and to the countdown segue, fills the screen, and subscribes to
 * goal and deletion notifications. Both notifications re-query the period totals from the store.
 * After each appearance it offers to restore a saved workout. A restore runs on the store context
 * and leads into the countdown; a failed one shows an error alert. Queued answers reach the screen
 * or its rows only through guards.
 */
#include "workout/screens/StartPushUpWorkoutViewController.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "controls/HapticManager.h"
#include "controls/PushUpButtonView.h"
#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "dispatch/Queue.h"
#include "history/GoalHelpers.h"
#include "history/screens/GoalHintView.h"
#include "history/screens/GoalProgressView.h"
#include "model/Preferences.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Animator.h"
#include "workout/screens/CountdownViewController.h"
#include "workout/screens/SummaryTableViewController.h"
#include "workout/screens/WorkoutRoutes.h"

using Key = Preferences::PreferenceType;

namespace {

// Full-height side of the square button area. The push-up counter and the start button inside it
// are sized to match.
constexpr int kButtonSide = 250;
// The screen's layout in full and in the window's smallest height (`shell::fullness`): the gaps close and the
// button is drawn smaller.
constexpr int kStartCompactButtonSide = 170;
constexpr int kStartFullTopMargin = 40;
constexpr int kStartCompactTopMargin = 16;
constexpr int kStartFullSpacing = 28;
constexpr int kStartCompactSpacing = 14;

// Ties each goal row to the period it queries and to the preference keys holding its goal and its
// on/off switch. The array order (day, week, month, year) is the index the answers switch on.
struct GoalRow {
    PeriodComponent component;
    Key goal;
    Key enabled;
};

const GoalRow kGoalRows[] = {
    {PeriodComponent::day, Key::dailyGoal, Key::dailyGoalEnabled},
    {PeriodComponent::weekOfYear, Key::weeklyGoal, Key::weeklyGoalEnabled},
    {PeriodComponent::month, Key::monthlyGoal, Key::monthlyGoalEnabled},
    {PeriodComponent::year, Key::yearlyGoal, Key::yearlyGoalEnabled},
};

}  // namespace

// workouts_ and preferences_ refer into services_, which is declared before them in the class and
// so is built first. Reordering those members would bind the references to an unbuilt object.
StartPushUpWorkoutViewController::StartPushUpWorkoutViewController(workout::StartScreenServices services)
    : services_(std::move(services)), workouts_(services_.workouts), preferences_(services_.preferences) {
    setTitle(QString::fromStdString(LocalizedStrings::start()));
}

StartPushUpWorkoutViewController::~StartPushUpWorkoutViewController() {
    // The card goes with the view, which a container may already have torn down.
    if (viewIfLoaded() && goalHintView) goalHintView->delegate = nullptr;
}

void StartPushUpWorkoutViewController::registerSegues(std::function<workout::StartScreenServices()> services) {
    // Each time the segue runs it calls `services` anew and builds a full-screen countdown from
    // that set's preferences and haptics.
    registerSegue<StartPushUpWorkoutViewController>(startCountdownSegue, ui::SegueKind::present, [services] {
        const workout::StartScreenServices made = services();
        auto countdown = std::make_unique<CountdownViewController>(made.preferences, made.haptics);
        countdown->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
        return countdown;
    });
}

void StartPushUpWorkoutViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName("startPushUpWorkoutView");
    shell::fillNavy(root);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(24, kStartFullTopMargin, 24, 24);
    layout->setSpacing(kStartFullSpacing);

    // The start button is created after the counter in the same area and given the same geometry.
    // It therefore lies on top and takes the clicks, while the counter is only drawn.
    buttonArea_ = new QWidget(root);
    buttonArea_->setFixedSize(kButtonSide, kButtonSide);
    pushUpButtonview = new shell::PushUpButtonView(buttonArea_);
    pushUpButtonview->setObjectName("pushUpButtonview");
    pushUpButtonview->setGeometry(0, 0, kButtonSide, kButtonSide);
    pushUpButtonview->setup();
    startButton = new QPushButton(buttonArea_);
    startButton->setObjectName("startButton");
    startButton->setFlat(true);
    startButton->setCursor(Qt::PointingHandCursor);
    startButton->setStyleSheet("QPushButton { background: transparent; border: none; }");
    startButton->setGeometry(0, 0, kButtonSide, kButtonSide);
    layout->addWidget(buttonArea_, 0, Qt::AlignHCenter);

    goalsProgressView = new GoalProgressView(root);
    layout->addWidget(goalsProgressView);
    goalHintView = new GoalHintView(root);
    layout->addWidget(goalHintView);
    // The stretch keeps the button, rows and card at the top of a tall window.
    layout->addStretch(1);
    setView(root);
}

void StartPushUpWorkoutViewController::viewDidLoad() {
    // Styling.
    startButton->setAccessibleName(QString::fromStdString(LocalizedStrings::lookup("Start Workout!")));
    goalHintView->delegate = this;

    // pressed shrinks the counter and released grows it back. Qt emits released before clicked, so
    // the counter is already returning to full size as the countdown segue starts.
    connect(startButton, &QPushButton::pressed, this, [this] { startButtonTouchDown(); });
    connect(startButton, &QPushButton::released, this, [this] { startButtonTouchCancel(); });
    connect(startButton, &QPushButton::clicked, this, [this] { performSegue(startCountdownSegue, startButton); });

    // The screen is filled here and again in viewWillAppear; warmUp runs once per load.
    refresh();
    warmUp();
    // A goal change re-checks the hint card and re-queries all four totals. The returned tokens
    // are held by the screen.
    goalsObserver_ = core::NotificationCenter::defaultCenter().addObserver(GoalHelpers::goalsDidChange, nullptr,
                                                                           nullptr, [this](const core::Notification&) {
                                                                               refresh();
                                                                               updateGoalProgress();
                                                                           });
    // A workout deleted from its summary leaves the store after this screen has appeared again.
    deletionObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        SummaryTableViewController::workoutDeletedNotification, nullptr, nullptr,
        [this](const core::Notification&) { updateGoalProgress(); });
}

void StartPushUpWorkoutViewController::viewWillAppear(bool) {
    refresh();
    updateGoalProgress();
}

void StartPushUpWorkoutViewController::viewDidAppear(bool) { offerRestore(); }

void StartPushUpWorkoutViewController::viewDidLayoutSubviews() {
    const double full = shell::fullness(view());
    // Margins, spacing and sizes are rebuilt only when fullness changes. placeButton still runs on
    // every pass, because the button area may have just been given a new size.
    if (full != fullness_) {
        fullness_ = full;
        auto* layout = static_cast<QVBoxLayout*>(view()->layout());
        // shell::between picks each margin, gap and side between its compact and full constant
        // according to `full`.
        layout->setContentsMargins(24, shell::between(kStartCompactTopMargin, kStartFullTopMargin, full), 24, 24);
        layout->setSpacing(shell::between(kStartCompactSpacing, kStartFullSpacing, full));
        const int side = shell::between(kStartCompactButtonSide, kButtonSide, full);
        buttonArea_->setFixedSize(side, side);
        startButton->setGeometry(0, 0, side, side);
        // Invalidating the layout makes the area's new fixed size take effect on the next layout
        // pass.
        layout->invalidate();
    }
    placeButton();
}

bool StartPushUpWorkoutViewController::canPerformUnwindSegue(const QString& identifier) const {
    // Only this screen's own unwind identifier is accepted.
    return identifier == unwindSegue;
}

// Coming back through the unwind re-queries the totals, so the workout just finished shows in the
// rows.
void StartPushUpWorkoutViewController::unwind(ui::Segue&, QObject*) { updateGoalProgress(); }

void StartPushUpWorkoutViewController::refresh() {
    const QString start = QString::fromStdString(LocalizedStrings::start());
    pushUpButtonview->setBorderColor(shell::themeColor());
    pushUpButtonview->setAccessibleName(start);
    pushUpButtonview->repLabel->setText(start);
    // The image is cleared so the round button shows only the word and a border in the theme
    // colour.
    pushUpButtonview->backgroundImageView->setImage(QImage());

    const Preferences& preferences = preferences_;
    const bool anyGoal =
        preferences.boolValue(Key::dailyGoalEnabled) || preferences.boolValue(Key::weeklyGoalEnabled) ||
        preferences.boolValue(Key::monthlyGoalEnabled) || preferences.boolValue(Key::yearlyGoalEnabled);
    // The card is only ever hidden here, never shown again. It goes once the user has dealt with
    // it or any one of the four goals is switched on.
    if (preferences.boolValue(Key::hasInteractedWithGoalHint) || anyGoal) goalHintView->setHidden(true);
}

void StartPushUpWorkoutViewController::updateGoalProgress() {
    const core::Date now = core::Date::now();
    // The answers hold the rows they fill, not the screen: the rows may go before the screen does (with a view
    // torn down by its container), and a guard on the screen stays set until its base class has finished.
    GoalProgressView* const goalRows = goalsProgressView;
    const dispatch::Guard rowsLive(goalRows);
    for (std::size_t index = 0; index < std::size(kGoalRows); ++index) {
        // All four queries start at once and may answer in any order. Each answer carries its own
        // row index rather than relying on arrival order.
        workouts_.fetchTotalPushUps(
            now, kGoalRows[index].component, [goalRows, rowsLive, index, &preferences = preferences_](int total) {
                const GoalRow& row = kGoalRows[index];
                const bool enabled = preferences.boolValue(row.enabled);
                const long long stored = preferences.integer(row.goal);
                // A disabled or negative goal becomes 0, and a stored value above the int range is
                // capped: 5,000,000,000 gives 2,147,483,647. The settings are read when the answer
                // arrives, not when the query was made.
                const int goal = enabled && stored >= 0 ? static_cast<int>(std::min<long long>(stored, INT32_MAX)) : 0;
                dispatch::Queue::main()->async(rowsLive, [goalRows, index, total, goal, enabled] {
                    GoalProgressView& rows = *goalRows;
                    // Index 3 falls to the default, the yearly row. The third argument is true
                    // when that goal is switched off.
                    switch (index) {
                        case 0:
                            rows.updateDaily(total, goal, !enabled);
                            break;
                        case 1:
                            rows.updateWeekly(total, goal, !enabled);
                            break;
                        case 2:
                            rows.updateMonthly(total, goal, !enabled);
                            break;
                        default:
                            rows.updateYearly(total, goal, !enabled);
                            break;
                    }
                });
            });
    }
}

void StartPushUpWorkoutViewController::warmUp() {
    // The impact generator is prepared before the first press. The companions' warm-up, when one
    // is given, runs on a utility-priority background queue so the screen is not held up.
    services_.haptics.impactGenerator.prepare();
    if (services_.warmUpCompanions) dispatch::Queue::global(dispatch::QoS::utility)->async(services_.warmUpCompanions);
}

void StartPushUpWorkoutViewController::offerRestore() {
    const auto snapshot = services_.restore.loadRestorableWorkout();
    // No saved workout means no alert.
    if (!snapshot) return;
    auto alert = std::make_unique<ui::AlertController>(QString::fromUtf8(WorkoutRestoreService::kAlertTitle.data()),
                                                       QString::fromUtf8(WorkoutRestoreService::kAlertMessage.data()));
    const WorkoutRestoreService* service = &services_.restore;
    // Both actions are bound through a guard on the screen. Discarding asks the service to drop
    // the snapshot, then refreshes the goal rows through a second guard, so counts from the
    // discarded workout leave the rows.
    alert->addAction(
        QString::fromUtf8(WorkoutRestoreService::kDiscardTitle.data()), ui::AlertController::ActionStyle::destructive,
        dispatch::Guard(this).bind([this, service] {
            // What the discarded workout had counted leaves the goal rows too.
            service->discardRestorableWorkout(dispatch::Guard(this).bind([this] { updateGoalProgress(); }));
        }));
    // The snapshot is copied into the restore action, so it stays valid after offerRestore
    // returns.
    alert->addAction(QString::fromUtf8(WorkoutRestoreService::kRestoreTitle.data()),
                     ui::AlertController::ActionStyle::defaultStyle,
                     dispatch::Guard(this).bind([this, snapshot = *snapshot] { restore(snapshot); }));
    present(std::move(alert), true);
}

void StartPushUpWorkoutViewController::restore(const RestorableWorkout& snapshot) {
    // If a workout is already current, the screen goes straight to the countdown and the snapshot
    // is not restored over it.
    if (workouts_.hasCurrentWorkout()) {
        performSegue(startCountdownSegue, this);
        return;
    }
    // The store block captures the context by pointer and reaches the screen only through the
    // guard bound into `done`.
    WorkoutContext* workouts = &workouts_;
    // The completion runs on the main queue; the guard is checked there.
    auto done = dispatch::Guard(this).bind([this](RestoreOutcome outcome) {
        // workoutRunning is handled like success: either way there is a workout for the countdown
        // to lead into.
        if (outcome == RestoreOutcome::restored || outcome == RestoreOutcome::workoutRunning) {
            performSegue(startCountdownSegue, this);
            return;
        }
        // A snapshot that cannot make a sound workout: say so and leave everything as it is.
        auto alert =
            std::make_unique<ui::AlertController>(QString::fromStdString(LocalizedStrings::error_alert_title()),
                                                  QString::fromStdString(LocalizedStrings::error_alert_message()));
        alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
        present(std::move(alert), true);
    });
    // The restore itself runs inside the store context's perform, not on the calling thread.
    workouts_.context().perform(
        [workouts, snapshot, done = std::move(done)] { workouts->restoreWorkout(snapshot, done); });
}

void StartPushUpWorkoutViewController::startButtonTouchDown() { animateScale(0.9); }
void StartPushUpWorkoutViewController::startButtonDragEnter() { animateScale(0.9); }
void StartPushUpWorkoutViewController::startButtonTouchCancel() { animateScale(1.0); }
void StartPushUpWorkoutViewController::startButtonDragExit() { animateScale(1.0); }

void StartPushUpWorkoutViewController::animateScale(double to) {
    // The animation starts from the current scale, so a release in mid-shrink turns back from
    // wherever it got to. Each frame stores the value and re-places the counter.
    ui::Animator::animate(pushUpButtonview, "transform", scale_, to, 0.1, [this](const QVariant& value) {
        scale_ = value.toDouble();
        placeButton();
    });
}

void StartPushUpWorkoutViewController::placeButton() {
    // Before loadView has built the counter there is nothing to place.
    if (!pushUpButtonview) return;
    const int full = buttonArea_->width();
    // Example: an area 250 wide at scale 0.9 gives a side of 225 and an inset of (250 − 225) / 2 =
    // 12, with integer division dropping the half pixel.
    const int side = static_cast<int>(full * scale_);
    const int inset = (full - side) / 2;
    pushUpButtonview->setGeometry(inset, inset, side, side);
}

void StartPushUpWorkoutViewController::goalHintDidRequestGoals() {
    goalHintView->setHidden(true);
    // The card hides first; the goals screen opens only if a route to it has been set.
    if (WorkoutRoutes::openGoals()) WorkoutRoutes::openGoals()();
}

// Dismissing only hides the card for now. refresh keeps it hidden on later passes only once the
// interaction preference or a goal is set.
void StartPushUpWorkoutViewController::goalHintDidCancel() { goalHintView->setHidden(true); }
