/*
 * Shows a rest or an automatic pause as a dark overlay with a clock, ±15 s buttons and a stop
 * button, and reports to its delegate when it ends. `configure` picks the mode and the starting
 * count before the view appears, and `viewDidAppear` fades it in and starts a one-second
 * main-queue tick. In a rest the tick counts down, and reaching zero runs `stop`, which fades out
 * and then reports `restDidFinish(false)`. In a pause the tick counts up, and reaching
 * `automaticPauseLimit` reports `restDidFinish(true)` at once. `finished_` is shared by all paths
 * so that only the first of them acts; `cancel` sets it without reporting.
 */
#include "RestViewController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/CircleButton.h"
#include "controls/ViewHelpers.h"
#include "dispatch/Queue.h"
#include "model/Preferences.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"
#include "ui/Animator.h"
#include "ui/KeyboardFocus.h"
#include "ui/Resources.h"
#include "workout/PushUpWorkoutStats.h"

namespace workout {
namespace {

// Used only as the base of the ±15 buttons' pressed colour.
const QColor kBlue = ui::rgb(0, 94, 220);
const QColor kStopRed = ui::rgb(255, 0, 79);
// The dark backdrop behind the rest (it stands in for a dark blur of the workout screen).
const QColor kBackdrop = ui::rgb(0, 10, 24, 0.95);

// The rest's layout in full and in the window's smallest height (`shell::fullness`).
constexpr int kRestFullTopMargin = 120;
// `viewDidLayoutSubviews` passes each full/compact pair to `shell::between` with the window's
// fullness.
constexpr int kRestCompactTopMargin = 40;
constexpr int kRestFullBottomMargin = 90;
constexpr int kRestCompactBottomMargin = 40;
constexpr int kRestFullGap = 24;
constexpr int kRestCompactGap = 12;
constexpr int kRestFullTimeSize = 96;
constexpr int kRestCompactTimeSize = 76;

// The ±15 s buttons: clear, with a white ring.
class RingButton : public shell::CircleButton {
public:
    using CircleButton::CircleButton;

protected:
    // The base button paints first and the ring goes on top. The 1.5 inset is half the 3 px pen,
    // so the whole stroke stays inside the widget.
    void paintEvent(QPaintEvent* event) override {
        CircleButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 3));
        painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
};

// `ring` picks the ringed subclass. `side` is truncated to whole pixels for a square fixed size.
shell::CircleButton* makeButton(const QString& name, const QString& title, double side, QWidget* parent,
                                bool ring = false) {
    auto* button = ring ? new RingButton(parent) : new shell::CircleButton(parent);
    button->setObjectName(name);
    button->setText(title);
    button->setFixedSize(static_cast<int>(side), static_cast<int>(side));
    button->setFont(ui::fontOrBoldSystem("MONTSERRAT-BOLD", 22));
    return button;
}

}  // namespace

RestViewController::RestViewController(const Preferences& preferences) : preferences_(preferences) {}

// Stops the repeating tick before the members its callback reads are destroyed.
RestViewController::~RestViewController() {
    if (restTimer_) restTimer_->invalidate();
}

void RestViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName("RestViewController");
    view->setAttribute(Qt::WA_StyledBackground);
    // Laid over the workout's controls: while it shows, the keyboard reaches only its own.
    ui::KeyboardFocus::setKeepsKeyboard(*view);

    blurEffectView = new QWidget(view);
    blurEffectView->setObjectName("blurEffectView");
    blurEffectView->setAttribute(Qt::WA_StyledBackground);
    blurEffectView->setAutoFillBackground(true);
    QPalette palette = blurEffectView->palette();
    palette.setColor(QPalette::Window, kBackdrop);
    blurEffectView->setPalette(palette);

    titleLabel = new QLabel(view);
    titleLabel->setObjectName("titleLabel");
    titleLabel->setFont(ui::fontOrBoldSystem("MONTSERRAT-BOLD", 34));
    titleLabel->setStyleSheet("color: white;");
    titleIcon = new QLabel(view);
    titleIcon->setObjectName("titleIcon");
    // If the image is not found, the icon label stays empty.
    if (auto icon = ui::image("timer_icon", QSize(30, 30))) titleIcon->setPixmap(QPixmap::fromImage(*icon));

    restLabel = new QLabel(view);
    restLabel->setObjectName("restLabel");
    restLabel->setAlignment(Qt::AlignCenter);
    restLabel->setFont(ui::fontOrBoldSystem("MONTSERRAT-BOLD", kRestFullTimeSize));
    restLabel->setStyleSheet("color: white;");

    subtractButton = makeButton("subtractButton", QString::fromUtf8("\u221215"), 90, view, true);
    addButton = makeButton("addButton", "+15", 90, view, true);
    // Has no text; its icon and accessible name come from `showStopAction`.
    stopButton = makeButton("stopButton", QString(), 90, view);
    stopButton->setIconSize(QSize(32, 32));
    // Beneath the stop button, in an automatic pause: what it does there.
    stopLabel = new QLabel(view);
    stopLabel->setObjectName("stopLabel");
    stopLabel->setAlignment(Qt::AlignCenter);
    stopLabel->setFont(ui::fontOrBoldSystem("MONTSERRAT-BOLD", 15));
    stopLabel->setStyleSheet("color: white;");
    stopLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    stopLabel->hide();
    // Has to come after `stopLabel` is built, because it writes to that label; this sets the rest
    // look, which `configure` may replace.
    showStopAction(false);

    // The gaps added with `addSpacing` directly on this layout are fixed-height spacers, which
    // `viewDidLayoutSubviews` later finds and resizes. Spacing inside the row layouts is not
    // reached by that pass.
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, kRestFullTopMargin, 24, kRestFullBottomMargin);
    auto* titleRow = new QHBoxLayout;
    titleRow->addStretch();
    titleRow->addWidget(titleLabel);
    titleRow->addSpacing(8);
    titleRow->addWidget(titleIcon);
    titleRow->addStretch();
    layout->addLayout(titleRow);
    layout->addSpacing(kRestFullGap);
    layout->addWidget(restLabel);
    layout->addSpacing(kRestFullGap);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(subtractButton);
    buttons->addSpacing(60);
    buttons->addWidget(addButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    auto* stopRow = new QHBoxLayout;
    stopRow->addStretch();
    stopRow->addWidget(stopButton);
    stopRow->addStretch();
    layout->addLayout(stopRow);
    layout->addSpacing(6);
    layout->addWidget(stopLabel);
    setView(view);
}

void RestViewController::viewDidLoad() {
    QWidget* root = view();
    // Covers the whole view and goes to the bottom of the stacking order, so every other child
    // draws over the backdrop.
    shell::pinEdges(blurEffectView, root);
    blurEffectView->lower();

    // Clear fill, background and shadow leave the painted white ring as the only visible shape;
    // pressing tints it blue.
    for (shell::CircleButton* button : {addButton, subtractButton}) {
        button->color = QColor(Qt::transparent);
        button->setBackgroundColor(QColor(Qt::transparent));
        button->shadowColor = QColor(Qt::transparent);
        button->highlightedColor = shell::adjusted(kBlue, -0.03);
    }
    stopButton->color = kStopRed;
    stopButton->setBackgroundColor(kStopRed);
    stopButton->highlightedColor = shell::adjusted(kStopRed, -0.1);

    QObject::connect(addButton, &QPushButton::clicked, this, [this] { addTime(); });
    QObject::connect(subtractButton, &QPushButton::clicked, this, [this] { subtractTime(); });
    QObject::connect(stopButton, &QPushButton::clicked, this, [this] { stop(); });

    // Starts faded at once, with no animation, so the first `viewDidAppear` fades in from the
    // hidden level.
    setShown(false, 0);
}

void RestViewController::viewDidLayoutSubviews() {
    const double full = shell::fullness(view());
    // Changing the layout below triggers another layout pass. Returning when fullness is unchanged
    // ends that loop.
    if (full == fullness_) return;
    fullness_ = full;
    auto* layout = static_cast<QVBoxLayout*>(view()->layout());
    layout->setContentsMargins(24, shell::between(kRestCompactTopMargin, kRestFullTopMargin, full), 24,
                               shell::between(kRestCompactBottomMargin, kRestFullBottomMargin, full));
    // The two gaps around the time.
    const int gap = shell::between(kRestCompactGap, kRestFullGap, full);
    // Only top-level items are checked; stretches are not fixed-height, so they are left alone.
    for (int i = 0; i < layout->count(); ++i) {
        if (QSpacerItem* spacer = layout->itemAt(i)->spacerItem();
            spacer && spacer->sizePolicy().verticalPolicy() == QSizePolicy::Fixed) {
            // The vertical policy stays Fixed, so the same spacers are found again on the next
            // resize.
            spacer->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
        }
    }
    restLabel->setFont(
        ui::fontOrBoldSystem("MONTSERRAT-BOLD", shell::between(kRestCompactTimeSize, kRestFullTimeSize, full)));
    layout->invalidate();
}

void RestViewController::configure(bool inactive, double duration) {
    // Touches the view first so that its widgets exist before they are written.
    view();
    inactive_ = inactive;
    addButton->setVisible(!inactive);
    subtractButton->setVisible(!inactive);
    if (inactive) {
        titleLabel->setText(QString::fromStdString(LocalizedStrings::pause()));
        titleIcon->hide();
    } else {
        titleLabel->setText(QString::fromStdString(LocalizedStrings::rest()));
        titleIcon->show();
    }
    showStopAction(inactive);
    // The title's width follows its new text now, not on a later turn of the event loop.
    view()->layout()->invalidate();
    view()->layout()->activate();
    const Preferences& preferences = preferences_;
    using Type = Preferences::PreferenceType;
    // The starting count depends on the mode, the given duration and the custom rest timer
    // preferences. It counts down in a rest and up in a pause.
    currentRestTimeLeft_ = restStartValue(inactive, duration, preferences.boolValue(Type::customRestTimerEnabled),
                                          preferences.integer(Type::customRestTimerValue));
    showTime();
}

void RestViewController::viewDidAppear(bool) {
    setShown(true, fadeDuration);
    // A rest that was stopped or cancelled before appearing still fades in but gets no tick.
    if (finished_) return;
    // Drops any earlier timer so that appearing twice does not tick twice a second.
    if (restTimer_) restTimer_->invalidate();
    restTimer_ = dispatch::Timer::scheduled(1.0, true, dispatch::Queue::main(), this, [this] { timerFired(); });
}

void RestViewController::timerFired() {
    if (finished_) return;
    // Rest mode. With 2 s left, one tick shows 1 and the next shows 0 and calls `stop`. If
    // `subtractTime` had left 0, the next tick reaches −1, which is clamped back to 0 before
    // `stop`.
    if (!inactive_) {
        --currentRestTimeLeft_;
        showTime();
        if (currentRestTimeLeft_ < 1) {
            currentRestTimeLeft_ = 0;
            showTime();
            stop();
        }
        return;
    }
    // Pause mode counts up. At the limit the clock resets to 0 and the delegate is told to end the
    // workout, without the fade that `stop` plays.
    ++currentRestTimeLeft_;
    showTime();
    if (currentRestTimeLeft_ >= automaticPauseLimit) {
        currentRestTimeLeft_ = 0;
        showTime();
        if (restTimer_) restTimer_->invalidate();
        restTimer_.reset();
        finished_ = true;
        if (delegate_ != nullptr) delegate_->restDidFinish(true);
    }
}

void RestViewController::addTime() {
    // No upper bound; each press adds `timeStep`.
    currentRestTimeLeft_ += timeStep;
    showTime();
}

void RestViewController::subtractTime() {
    // Clamped so the clock never shows a negative time.
    currentRestTimeLeft_ = std::max(0, currentRestTimeLeft_ - timeStep);
    showTime();
}

void RestViewController::stop() {
    // Makes `stop` run once, whether it is reached from the button, from a finished countdown, or
    // after `cancel`.
    if (finished_) return;
    finished_ = true;
    if (restTimer_) restTimer_->invalidate();
    restTimer_.reset();
    // The delegate hears about it only when the fade-out has finished, through a callback bound
    // with `dispatch::Guard` over this controller.
    setShown(false, fadeDuration, dispatch::Guard(this).bind([this] {
        if (delegate_ != nullptr) delegate_->restDidFinish(false);
    }));
}

void RestViewController::cancel() {
    // Ends silently, with no fade and no delegate call; afterwards `stop` and `timerFired` do
    // nothing.
    finished_ = true;
    if (restTimer_) restTimer_->invalidate();
    restTimer_.reset();
}

QString RestViewController::timeText(int seconds) {
    // Formats the count as minutes and seconds in the app's calendar.
    return QString::fromStdString(durationString(
        seconds, appCalendar(), core::DurationUnits{core::DurationUnit::minute, core::DurationUnit::second}));
}

void RestViewController::showStopAction(bool resumes) {
    // The workout's own stop picture would read as ending the workout; in an automatic pause the button resumes it,
    // and shows and says so.
    if (auto icon = ui::image(resumes ? "play" : "stop_icon", stopButton->iconSize())) {
        stopButton->setIcon(QIcon(QPixmap::fromImage(*icon)));
    }
    // The accessible name follows the mode; the caption under the button appears only in a pause.
    const std::string name = resumes ? LocalizedStrings::rest_resume() : LocalizedStrings::rest_stop_accessibility();
    stopButton->setAccessibleName(QString::fromStdString(name));
    stopLabel->setText(resumes ? QString::fromStdString(LocalizedStrings::rest_resume()) : QString());
    stopLabel->setVisible(resumes);
}

void RestViewController::showTime() { restLabel->setText(timeText(currentRestTimeLeft_)); }

void RestViewController::setShown(bool shown, double duration, std::function<void()> completion) {
    // Hidden means 0.1, not 0. The fade starts from `restLabel`'s current alpha, so a fade that is
    // interrupted carries on from where it was.
    const double target = shown ? 1.0 : 0.1;
    QWidget* faded[] = {titleLabel, titleIcon, restLabel, addButton, subtractButton, stopButton, stopLabel};
    const double from = ui::alpha(restLabel);
    ui::Animator::animate(
        view(), "restShown", from, target, duration,
        [this, faded, shown](const QVariant& value) {
            const double a = value.toDouble();
            for (QWidget* w : faded) ui::setAlpha(w, a);
            ui::setAlpha(blurEffectView, shown ? std::max(a, 0.0) : a);
        },
        {},
        [completion = std::move(completion)](bool) {
            // Runs whether or not the animation reports completion.
            if (completion) completion();
        });
}

}  // namespace workout
