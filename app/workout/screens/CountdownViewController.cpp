/*
 * Runs the screen shown before a workout. loadView builds a navy page with the digit label and a
 * message, and viewDidLoad styles the digit and hides it. viewDidAppear either starts a one-second
 * main-queue timer or presents the workout at once. Each tick decrements duration and can vibrate;
 * once the count is below 1, it fades the digit and presents the workout screen. A mouse release
 * on the view skips straight there. presentWorkout loads the workout scene from the push-up
 * storyboard and succeeds at most once, and createdWorkout_ then makes the next appearance dismiss
 * this screen.
 */
#include "workout/screens/CountdownViewController.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/HapticManager.h"
#include "controls/ViewHelpers.h"
#include "dispatch/Queue.h"
#include "model/Preferences.h"
#include "support/LocalizedStrings.h"
#include "ui/Animator.h"
#include "ui/Resources.h"
#include "ui/Storyboard.h"
#include "workout/screens/PushUpStoryboard.h"

using Key = Preferences::PreferenceType;

CountdownViewController::CountdownViewController(Preferences& preferences, shell::HapticManager& haptics)
    : preferences_(preferences), haptics_(haptics) {}

CountdownViewController::~CountdownViewController() { invalidateTimer(); }

void CountdownViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName("countdownView");
    shell::fillNavy(root);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(32, 32, 32, 80);
    layout->addStretch(2);
    countdownLabel = new QLabel(root);
    countdownLabel->setObjectName("countdownLabel");
    countdownLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(countdownLabel);
    layout->addStretch(1);
    messageLabel = new QLabel(QString::fromStdString(LocalizedStrings::countdown_message()), root);
    messageLabel->setObjectName("messageLabel");
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    QFont messageFont = ui::systemFont(17);
    messageLabel->setFont(messageFont);
    messageLabel->setStyleSheet("color: rgb(200, 200, 205);");
    layout->addWidget(messageLabel);
    // The filter catches releases on the root so that a tap can skip the countdown.
    root->installEventFilter(this);
    setView(root);
}

void CountdownViewController::viewDidLoad() {
    countdownLabel->setFont(ui::fontOrBoldSystem("MONTSERRAT-BOLD", 150));
    countdownLabel->setText(QString::number(duration));
    countdownLabel->setStyleSheet("color: white;");
    // The digit stays hidden until startCountdown fades it in; with the countdown setting off it
    // never shows.
    ui::setAlpha(countdownLabel, 0);
}

void CountdownViewController::viewWillAppear(bool) {
    // Without the countdown the message is hidden too, so only the navy page is seen while the
    // workout is presented.
    if (!preferences_.boolValue(Key::countdownTimer)) ui::setAlpha(messageLabel, 0);
}

void CountdownViewController::viewDidAppear(bool) {
    if (createdWorkout_) {
        // The workout screen was shown and has gone: back to the start screen, once the workout screen's
        // dismissal has finished.
        dispatch::Queue::main()->async(this, [this] {
            // If another screen is still presented, the dismissal is skipped.
            if (!presentedViewController()) dismiss(true);
        });
        return;
    }
    if (preferences_.boolValue(Key::countdownTimer)) {
        startCountdown();
    } else {
        presentWorkout();
    }
}

void CountdownViewController::startCountdown() {
    // A second call while the timer runs does nothing, so two timers never count at once.
    if (timer) return;
    ui::Animator::animate(countdownLabel, "alpha", ui::alpha(countdownLabel), 1.0, 0.3,
                          [label = countdownLabel](const QVariant& v) { ui::setAlpha(label, v.toDouble()); });
    // The timer repeats every second on the main queue until invalidated.
    timer = dispatch::Timer::scheduled(1.0, true, dispatch::Queue::main(), this, [this] { update(); });
}

void CountdownViewController::update() {
    // Example: starting from 3, the ticks show 2 and then 1, and the third tick reaches 0, which
    // fades the digit and presents the workout about three seconds after the start.
    duration -= 1;
    if (preferences_.boolValue(Key::vibration)) haptics_.impactGenerator.impactOccurred();
    if (duration < 1) {
        ui::Animator::animate(countdownLabel, "alpha", ui::alpha(countdownLabel), 0.0, 0.3,
                              [label = countdownLabel](const QVariant& v) { ui::setAlpha(label, v.toDouble()); });
        presentWorkout();
    } else {
        countdownLabel->setText(QString::number(duration));
    }
}

void CountdownViewController::touchesEnded() {
    // A tap during or after the count presents at once; repeats do nothing once a workout has been
    // presented.
    invalidateTimer();
    presentWorkout();
}

bool CountdownViewController::eventFilter(QObject* watched, QEvent* event) {
    // Only releases delivered to the root view count, and the event still goes on to the base
    // filter.
    if (watched == viewIfLoaded() && event->type() == QEvent::MouseButtonRelease) touchesEnded();
    return ui::ViewController::eventFilter(watched, event);
}

void CountdownViewController::invalidateTimer() {
    // The timer is invalidated before the pointer is dropped so that a repeating timer stops; with
    // no timer, only the empty pointer is reset.
    if (timer) timer->invalidate();
    timer.reset();
}

void CountdownViewController::presentWorkout() {
    // The count stops first, so no later tick presents again.
    invalidateTimer();
    if (!createdWorkout_) {
        const auto board = ui::Storyboard::named(QString::fromLatin1(PushUpStoryboard::name));
        std::unique_ptr<ui::ViewController> workout =
            board ? board->instantiate(QString::fromLatin1(workoutSceneIdentifier)) : nullptr;
        // With no storyboard or no such scene, nothing is shown and createdWorkout_ stays false,
        // so a later tap retries.
        if (!workout) return;
        workout->setModalTransitionStyle(ui::TransitionStyle::crossDissolve);
        workout->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
        // While another screen is over the countdown the workout cannot be shown yet; a later tap tries again.
        if (isPresentingViewController || presentedViewController()) return;
        workoutViewController = present(std::move(workout), true);
        // createdWorkout_ is set only when present returned a controller; from then on
        // viewDidAppear dismisses this screen instead of counting again.
        createdWorkout_ = workoutViewController != nullptr;
        isPresentingViewController = createdWorkout_;
    }
}
