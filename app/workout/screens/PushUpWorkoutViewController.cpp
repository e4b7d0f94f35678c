#include "PushUpWorkoutViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "DeviceProximity.h"
#include "PushUpStoryboard.h"
#include "SoundWaveView.h"
#include "SummaryTableViewController.h"
#include "core/Analytics.h"
#include "core/Date.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "face/CameraAccess.h"
#include "history/GoalHelpers.h"
#include "shell/AnalyticsEvent.h"
#include "shell/BackendHelper.h"
#include "shell/LocalizedStrings.h"
#include "shell/Preferences.h"
#include "shell/PushUp.h"
#include "shell/Watch.h"
#include "shell/WatchSummaryInfo.h"
#include "shell/WorkoutContext.h"
#include "shell/controls/CircleButton.h"
#include "shell/controls/ConfettiView.h"
#include "shell/controls/HapticManager.h"
#include "shell/controls/PushUpButtonView.h"
#include "shell/controls/ViewHelpers.h"
#include "store/Context.h"
#include "ui/AlertController.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "ui/Storyboard.h"

namespace workout {
namespace {

using Type = Preferences::PreferenceType;

const QColor kNavy = ui::rgb(0, 18, 41);
const QColor kSetBlue = ui::rgb(0, 94, 220);
const QColor kEndRed = ui::rgb(255, 46, 85);
const QColor kTotalYellow = ui::rgb(236, 183, 0);
const QColor kCalorieRed = ui::rgb(255, 0, 79);
const QColor kClockOrange = ui::rgb(255, 134, 0);

constexpr double kCounterSide = 290;
constexpr double kTapScale = 0.75;
constexpr double kFaceShrink = 0.8;
constexpr int kWaveHeight = 130;

std::function<void()>& workoutSync() {
    static std::function<void()> sync;
    return sync;
}

QColor themeColour() {
    const RGBAColor c = Preferences::shared().themeColor();
    return QColor(c.red, c.green, c.blue, c.alpha);
}

QFont semiBold(double size) {
    if (auto font = ui::font("Montserrat-SemiBold", size)) return *font;
    return ui::systemFont(size, QFont::DemiBold);
}

QLabel* makeLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QString text(const std::string& s) { return QString::fromStdString(s); }

void successHaptic() {
    shell::HapticManager::shared().generator.notificationOccurred(ui::NotificationFeedbackGenerator::Type::success);
}

}  // namespace

// ---- Creation

PushUpWorkoutViewController::PushUpWorkoutViewController() : PushUpWorkoutViewController(Dependencies{}) {}

PushUpWorkoutViewController::PushUpWorkoutViewController(Dependencies dependencies)
    : proximityDevice_(dependencies.proximityDevice != nullptr ? *dependencies.proximityDevice
                                                               : DeviceProximity::shared()),
      proximitySensor_(proximityDevice_),
      soundManager_(
          dependencies.soundPlayer ? std::move(dependencies.soundPlayer) : media::SoundPlayer::make(),
          dependencies.synthesizer ? std::move(dependencies.synthesizer) : media::SpeechSynthesizer::shared(),
          [](const std::string& error) {
              BackendHelper::logError(core::Error("SoundManager", 1, error), nlohmann::json::object(), __FILE__,
                                      __LINE__);
          },
          [] { return Preferences::shared().string(Type::voiceIdentifier); }),
      makeFaceDetector_(dependencies.makeFaceDetector ? std::move(dependencies.makeFaceDetector)
                                                      : [] { return std::make_unique<FaceDetector>(); }),
      inactivityDebouncer_(inactivityDelay, dispatch::Queue::main()),
      pushUpDebouncer_(duplicatePreventionDelay, dispatch::Queue::main()),
      isDuplicatePushUpPreventionEnabled_(Preferences::shared().boolValue(Type::duplicatePushUpPrevention)) {}

PushUpWorkoutViewController::~PushUpWorkoutViewController() {
    // Nothing reports from the frame thread once this returns; then the rest goes with the members.
    if (arFaceDetection_ != nullptr) {
        arFaceDetection_->setDelegate(nullptr);
        arFaceDetection_->stop();
    }
    proximitySensor_.setDelegate(nullptr);
    proximitySensor_.stop();
    if (restViewController_ != nullptr) restViewController_->setDelegate(nullptr);
    if (stats_) stats_->setDelegate(nullptr);
}

void PushUpWorkoutViewController::setWorkoutSync(std::function<void()> sync) { workoutSync() = std::move(sync); }

// ---- The view

void PushUpWorkoutViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName("PushUpWorkoutViewController");
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, kNavy);
    view->setPalette(palette);

    soundWaveView = new SoundWaveView(view);

    stackView = new QWidget(view);
    stackView->setObjectName("stackView");
    auto* column = new QVBoxLayout(stackView);
    column->setContentsMargins(16, 48, 16, kWaveHeight - 4);
    column->setSpacing(0);

    timeTitleLabel = makeLabel("timeTitleLabel", ui::fontOrBoldSystem("MONTSERRAT-BOLD", 25), kClockOrange, view);
    timeLabel = makeLabel("timeLabel", semiBold(55), Qt::white, view);
    column->addWidget(timeTitleLabel);
    column->addWidget(timeLabel);
    column->addSpacing(14);

    auto* statsRow = new QHBoxLayout;
    const auto addColumn = [&](QLabel*& count, QLabel*& caption, const QString& countName, const QString& captionName,
                               const QColor& colour) {
        auto* box = new QVBoxLayout;
        box->setSpacing(0);
        count = makeLabel(countName, semiBold(40), colour, view);
        caption = makeLabel(captionName, ui::fontOrBoldSystem("MONTSERRAT-BOLD", 15), Qt::white, view);
        box->addWidget(count);
        box->addWidget(caption);
        statsRow->addLayout(box, 1);
    };
    addColumn(setCountLabel, setTextLabel, "setCountLabel", "setTextLabel", kSetBlue);
    addColumn(totalRepsCountLabel, totalRepsTextLabel, "totalRepsCountLabel", "totalRepsTextLabel", kTotalYellow);
    addColumn(calorieCountLabel, calorieTextLabel, "calorieCountLabel", "calorieTextLabel", kCalorieRed);
    column->addLayout(statsRow);
    column->addStretch(1);

    counterHost_ = new QWidget(view);
    counterHost_->setObjectName("counterHost");
    counterHost_->setFixedSize(static_cast<int>(kCounterSide), static_cast<int>(kCounterSide));
    pushUpButtonView = new shell::PushUpButtonView(counterHost_);
    pushUpButtonView->setObjectName("pushUpButtonView");
    pushUpButtonView->setup();
    pushUpButtonView->installEventFilter(this);
    pushUpButtonView->setCursor(Qt::PointingHandCursor);
    column->addWidget(counterHost_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(24, 0, 24, 0);
    auto* newSetBox = new QVBoxLayout;
    newSetBox->setSpacing(6);
    newSetButton = new shell::CircleButton(view);
    newSetButton->setObjectName("newSetButton");
    newSetButton->setFixedSize(76, 76);
    if (auto icon = ui::image("pause_icon", QSize(30, 30))) {
        newSetButton->setIcon(QIcon(QPixmap::fromImage(*icon)));
        newSetButton->setIconSize(QSize(30, 30));
    }
    newSetLabel = makeLabel("newSetLabel", ui::fontOrBoldSystem("MONTSERRAT-BOLD", 15), Qt::white, view);
    newSetBox->addWidget(newSetButton, 0, Qt::AlignHCenter);
    newSetBox->addWidget(newSetLabel);
    buttonRow->addLayout(newSetBox);
    buttonRow->addStretch(1);

    faceTrackingButton = new QPushButton(view);
    faceTrackingButton->setObjectName("faceTrackingButton");
    faceTrackingButton->setFlat(true);
    faceTrackingButton->setFixedSize(64, 64);
    faceTrackingButton->setStyleSheet("QPushButton { border: none; background: transparent; padding-right: 20px; }");
    if (auto icon = ui::image("face", QSize(34, 48))) {
        faceTrackingButton->setIcon(QIcon(QPixmap::fromImage(*icon)));
        faceTrackingButton->setIconSize(QSize(34, 48));
    }
    buttonRow->addWidget(faceTrackingButton, 0, Qt::AlignVCenter);
    buttonRow->addStretch(1);

    auto* endBox = new QVBoxLayout;
    endBox->setSpacing(6);
    endButton = new shell::CircleButton(view);
    endButton->setObjectName("endButton");
    endButton->setFixedSize(76, 76);
    if (auto icon = ui::image("stop_icon", QSize(28, 28))) {
        endButton->setIcon(QIcon(QPixmap::fromImage(*icon)));
        endButton->setIconSize(QSize(28, 28));
    }
    endBox->addWidget(endButton, 0, Qt::AlignHCenter);
    // The end button's caption keeps the two buttons level.
    auto* endSpacer = new QWidget(view);
    endSpacer->setFixedHeight(newSetLabel->sizeHint().height());
    endBox->addWidget(endSpacer);
    buttonRow->addLayout(endBox);
    column->addLayout(buttonRow);

    setView(view);
}

void PushUpWorkoutViewController::viewDidLoad() {
    configureDetection();
    stats_ = std::make_unique<PushUpWorkoutStats>(this);
    applyStyle();
    timeLabel->setText("00:00:00");
    faceTrackingButton->setAccessibleName(text(LocalizedStrings::workout_face_tracking_accessibility()));

    QObject::connect(newSetButton, &QPushButton::clicked, this, [this] { newSetButtonPressed(); });
    QObject::connect(endButton, &QPushButton::clicked, this, [this] { endWorkoutButtonPressed(); });
    QObject::connect(faceTrackingButton, &QPushButton::clicked, this, [this] { faceTrackingButtonPressed(); });

    // The music strip and the start-workout user activity join here.

    std::weak_ptr<bool> alive = alive_;
    watchEndObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        watchDidEndWorkout, nullptr, dispatch::Queue::main(), [this, alive](const core::Notification&) {
            if (!alive.expired()) endWorkout();
        });
    Watch::shared()->send(WatchNetwork::startButtonPressed, "");
    updateLabels();
}

void PushUpWorkoutViewController::applyStyle() {
    timeTitleLabel->setText(text(LocalizedStrings::workout_time()));
    setTextLabel->setText(text(LocalizedStrings::sets()));
    totalRepsTextLabel->setText(text(LocalizedStrings::push_ups()));
    calorieTextLabel->setText(text(LocalizedStrings::calories()));
    newSetLabel->setText(text(LocalizedStrings::rest()));
    calorieCountLabel->setText("0");
    // Digits of one width, so the clock does not jitter: the fonts in use draw their figures tabular.

    newSetButton->color = kSetBlue;
    newSetButton->setBackgroundColor(kSetBlue);
    newSetButton->highlightedColor = shell::adjusted(kSetBlue, -0.1);
    endButton->color = kEndRed;
    endButton->setBackgroundColor(kEndRed);
    endButton->highlightedColor = shell::adjusted(kEndRed, -0.1);

    // The theme's custom counter picture joins here.
    pushUpButtonView->setThemedBorderWidth(13);
    pushUpButtonView->setBorderColor(themeColour());
    pushUpButtonView->update();
}

void PushUpWorkoutViewController::viewDidLayoutSubviews() {
    QWidget* root = view();
    stackView->setGeometry(root->rect());
    // The wave fills the bottom below the buttons, so the blue new-set button never sits on the blue wave.
    const int waveHeight = std::min(kWaveHeight, root->height() / 6);
    const QRect waveFrame(0, root->height() - waveHeight, root->width(), waveHeight);
    const bool waveResized = soundWaveView->size() != waveFrame.size();
    soundWaveView->setGeometry(waveFrame);
    soundWaveView->lower();
    // A wave already shown takes the new size (before the first appearance there is none to reshape).
    if (waveResized && !soundWaveView->path().empty()) soundWaveView->showWave(QRectF(soundWaveView->rect()));
    layoutCounter();
    if (restViewController_ != nullptr) restViewController_->view()->setGeometry(root->rect());
    if (confettiView_ != nullptr) confettiView_->setGeometry(root->rect());
}

void PushUpWorkoutViewController::layoutCounter() {
    const double side = kCounterSide * counterScale_;
    const double origin = (kCounterSide - side) / 2;
    pushUpButtonView->setGeometry(QRectF(origin, origin, side, side).toRect());
    // A new size lays the ring out full again: today's progress goes back on.
    pushUpButtonView->layoutIfNeeded();
    if (goalFraction_) pushUpButtonView->setProgress(*goalFraction_);
}

void PushUpWorkoutViewController::setCounterScale(double scale) {
    counterScale_ = scale;
    layoutCounter();
}

// ---- Appearing

void PushUpWorkoutViewController::viewWillAppear(bool) {
    configureDetection();
    startDetection();
    updateNewSetButtonState();
}

void PushUpWorkoutViewController::viewDidAppear(bool) {
    soundWaveView->showWave(QRectF(soundWaveView->rect()));
    if (auto* app = ui::Application::shared()) app->setIdleTimerDisabled(true);
    if (detectionMethod() == PushUpDetectionMethod::faceDetection && state_ != State::ended) {
        brightnessService_.increaseBrightness();
    }
    presentCameraDeniedAlertIfNeeded();
}

void PushUpWorkoutViewController::viewWillDisappear(bool) {
    stopDetection();
    if (auto* app = ui::Application::shared()) app->setIdleTimerDisabled(false);
}

// ---- Detection

PushUpDetectionMethod PushUpWorkoutViewController::detectionMethod() const {
    return PushUpDetectionMethod::fromRawValue(Preferences::shared().string(Type::pushUpDetectionMethod).value_or(""))
        .value_or(PushUpDetectionMethod::none);
}

void PushUpWorkoutViewController::configureDetection() {
    switch (detectionMethod()) {
        case PushUpDetectionMethod::proximitySensor:
            faceTrackingButton->hide();
            proximitySensor_.setDelegate(this);
            break;
        case PushUpDetectionMethod::faceDetection: {
            faceTrackingButton->show();
            std::weak_ptr<bool> alive = alive_;
            dispatch::Queue::main()->async([this, alive] {
                if (!alive.expired() && arFaceDetection_ == nullptr) ui::setAlpha(faceTrackingButton, 0.1);
            });
            face::CameraAccess::requestAccess([this, alive](bool granted) {
                // The answer comes on another queue; the screen acts on it on the main queue.
                dispatch::Queue::main()->async([this, alive, granted] {
                    if (alive.expired() || state_ == State::ended) return;
                    if (granted) {
                        addFaceDetector();
                        if (state_ == State::counting && isAppeared()) startDetection();
                    } else {
                        cameraDenied_ = true;
                        presentCameraDeniedAlertIfNeeded();
                    }
                });
            });
            break;
        }
        case PushUpDetectionMethod::none:
            faceTrackingButton->hide();
            break;
    }
}

void PushUpWorkoutViewController::presentCameraDeniedAlertIfNeeded() {
    // Once per screen, and only while it is on screen: an answer that comes while the screen is not shown
    // waits for its next appearance.
    if (!cameraDenied_ || cameraDeniedAlertShown_ || !isAppeared() || presentedViewController() != nullptr) return;
    auto alert = std::make_unique<ui::AlertController>(text(LocalizedStrings::camera_access_denied_title()),
                                                       text(LocalizedStrings::camera_access_denied_message()));
    alert->addAction(text(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
    // The app's settings page is the settings subsystem's to open.
    alert->addAction(text(LocalizedStrings::open_settings()), ui::AlertController::ActionStyle::defaultStyle);
    alert->setModalPresentationStyle(ui::PresentationStyle::overFullScreen);
    if (present(std::move(alert), true) != nullptr) cameraDeniedAlertShown_ = true;
}

void PushUpWorkoutViewController::addFaceDetector() {
    if (arFaceDetection_ != nullptr) return;
    hasFaceAnimator_ = true;
    auto detector = std::make_unique<ARFaceDetectionViewController>(false, makeFaceDetector_());
    detector->setDelegate(this);
    auto* added = static_cast<ARFaceDetectionViewController*>(addChild(std::move(detector)));
    added->view()->setParent(view());
    added->view()->hide();
    arFaceDetection_ = added;
}

void PushUpWorkoutViewController::startDetection() {
    if (state_ != State::counting) return;
    switch (detectionMethod()) {
        case PushUpDetectionMethod::proximitySensor:
            proximitySensor_.start();
            break;
        case PushUpDetectionMethod::faceDetection:
            if (arFaceDetection_ != nullptr && !arFaceDetection_->isActive()) arFaceDetection_->start();
            break;
        case PushUpDetectionMethod::none:
            break;
    }
}

void PushUpWorkoutViewController::stopDetection() {
    switch (detectionMethod()) {
        case PushUpDetectionMethod::proximitySensor:
            proximitySensor_.stop();
            break;
        case PushUpDetectionMethod::faceDetection:
            if (arFaceDetection_ != nullptr) arFaceDetection_->stop();
            break;
        case PushUpDetectionMethod::none:
            break;
    }
}

// ---- Triggers

bool PushUpWorkoutViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pushUpButtonView && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && pushUpButtonView->rect().contains(mouse->position().toPoint())) {
            pushUpButtonPressed();
            return true;
        }
    }
    return ui::ViewController::eventFilter(watched, event);
}

void PushUpWorkoutViewController::pushUpButtonPressed() {
    if (isDuplicatePushUpPreventionEnabled_) {
        std::weak_ptr<bool> alive = alive_;
        pushUpDebouncer_.call([this, alive] {
            if (!alive.expired()) countPushUp(true);
        });
    } else {
        countPushUp(true);
    }
}

void PushUpWorkoutViewController::proximityDidBecomeNear() { pushUpButtonPressed(); }

void PushUpWorkoutViewController::pushUpDetected(std::optional<float> lowestPoint, std::optional<float> highestPoint) {
    std::weak_ptr<bool> alive = alive_;
    dispatch::Queue::main()->async([this, alive, lowestPoint, highestPoint] {
        if (alive.expired()) return;
        if (isDuplicatePushUpPreventionEnabled_) {
            pushUpDebouncer_.call([this, alive, lowestPoint, highestPoint] {
                if (!alive.expired()) countPushUp(false, lowestPoint, highestPoint);
            });
        } else {
            countPushUp(false, lowestPoint, highestPoint);
        }
        pushUpButtonView->setBorderColor(themeColour());
        pushUpButtonView->update();
    });
}

void PushUpWorkoutViewController::stateUpdated(PushUpState state, PushUpState previousState, float, float progress) {
    std::weak_ptr<bool> alive = alive_;
    dispatch::Queue::main()->async([this, alive, state, previousState, progress] {
        if (alive.expired() || !hasFaceAnimator_) return;
        if (state == PushUpState::up) {
            faceAnimatorActive_ = true;
            setCounterScale(1.0 - (1.0 - kFaceShrink) * std::clamp(static_cast<double>(progress), 0.0, 1.0));
        } else if (state == PushUpState::down && faceAnimatorActive_ && previousState == PushUpState::up) {
            pushUpButtonView->setBorderColor(Qt::white);
            pushUpButtonView->update();
            shell::HapticManager::shared().impactGenerator.impactOccurred();
        }
    });
}

void PushUpWorkoutViewController::trackingChanged(bool isTracking) {
    std::weak_ptr<bool> alive = alive_;
    dispatch::Queue::main()->async([this, alive, isTracking] {
        if (!alive.expired()) ui::setAlpha(faceTrackingButton, isTracking ? 1.0 : 0.1);
    });
}

// ---- Counting

int PushUpWorkoutViewController::workoutTotal() const { return WorkoutContext::shared().pushUpCountThisWorkout(); }

int PushUpWorkoutViewController::setCount() const {
    WorkoutContext& context = WorkoutContext::shared();
    int count = 0;
    context.context().performAndWait([&] { count = static_cast<int>(context.pushUpsThisSet().size()); });
    return count;
}

void PushUpWorkoutViewController::countPushUp(bool animated, std::optional<float> lowestPoint,
                                              std::optional<float> highestPoint) {
    // A push-up counts only while counting: never during a rest or after the end.
    if (state_ != State::counting) return;
    Preferences& preferences = Preferences::shared();

    if (preferences.boolValue(Type::automaticPauseDetection)) {
        std::weak_ptr<bool> alive = alive_;
        inactivityDebouncer_.call([this, alive] {
            if (alive.expired() || state_ != State::counting) return;
            closeSet();
            showRest(true);
        });
    }

    const SoundSettings sound{preferences.boolValue(Type::sound),
                              static_cast<int>(preferences.integer(Type::soundIndex))};
    if (sound.sound) soundManager_.pushUpCounted(sound, workoutTotal(), setCount());

    stats_->pushUpCounted(lowestPoint, highestPoint);

    const auto now = static_cast<long long>(std::floor(core::Date::now().secondsSince1970()));
    Watch::shared()->send(WatchNetwork::pushUpCounted,
                          nlohmann::json::array({workoutTotal(), stats_->calories(), now}));

    // Only a counted push-up can reach the goal: its goal step may celebrate.
    updateLabels(true);

    if (preferences.boolValue(Type::vibration)) successHaptic();

    if (animated && !ui::Device::isReduceMotionEnabled()) {
        const bool face = detectionMethod() == PushUpDetectionMethod::faceDetection;
        setCounterScale(1.0);
        if (!face) setCounterScale(kTapScale);
        animateCounter(counterScale_, face ? kTapScale : 1.0);
    }
}

void PushUpWorkoutViewController::animateCounter(double from, double to) {
    ui::AnimationOptions options;
    options.spring = ui::Spring{0.5, 5.0};
    ui::Animator::animate(
        pushUpButtonView, "transform", from, to, 1.0, [this](const QVariant& v) { setCounterScale(v.toDouble()); },
        options, [this, to](bool) { setCounterScale(to); });
}

void PushUpWorkoutViewController::updateLabels() { updateLabels(false); }

void PushUpWorkoutViewController::updateLabels(bool afterPushUp) {
    const int inSet = setCount();
    pushUpButtonView->setAccessibleName(text(LocalizedStrings::pushUpCount(inSet)));
    pushUpButtonView->repLabel->setText(QString::number(inSet));
    pushUpButtonView->layoutIfNeeded();
    totalRepsCountLabel->setText(QString::number(workoutTotal()));
    updateNewSetButtonState();
    std::weak_ptr<bool> alive = alive_;
    GoalHelpers::todayProgress(dispatch::Queue::main(), [this, alive, afterPushUp](int progress, int goal) {
        if (!alive.expired()) goalProgressArrived(progress, goal, afterPushUp);
    });
    setCountLabel->setText(QString::number(std::max(1, WorkoutContext::shared().setCountThisWorkout())));
}

void PushUpWorkoutViewController::updateNewSetButtonState() {
    const bool active = setCount() > 0 && state_ == State::counting;
    ui::setAlpha(newSetButton, active ? 1.0 : 0.1);
    ui::setAlpha(newSetLabel, active ? 1.0 : 0.1);
    newSetButton->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    newSetButton->setEnabled(active);
}

void PushUpWorkoutViewController::goalProgressArrived(int progress, int goal, bool afterPushUp) {
    Preferences& preferences = Preferences::shared();
    const long long dailyGoal = preferences.integer(Type::dailyGoal);
    // Celebrated when a counted push-up brings today's total to an enabled goal, never on a refresh alone.
    if (afterPushUp && preferences.boolValue(Type::dailyGoalEnabled) && dailyGoal >= 1 && goal == dailyGoal &&
        progress == goal) {
        showGoalConfetti();
    }
    if (goal > 0) {
        goalFraction_ = static_cast<double>(progress) / goal;
        pushUpButtonView->setProgress(*goalFraction_);
    }
}

void PushUpWorkoutViewController::showGoalConfetti() {
    if (confettiView_ != nullptr) return;
    if (Preferences::shared().boolValue(Type::vibration)) successHaptic();
    confettiView_ = new shell::ConfettiView(view()->rect(), view());
    confettiView_->setObjectName("confettiView");
    confettiView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    confettiView_->setIntensity(1.1f);
    confettiView_->show();
    confettiView_->raise();
    if (confettiView_->emitter()->birthRate() == 0) {
        confettiView_->emitter()->setBirthRate(1.0);
        QPointer<shell::ConfettiView> confetti(confettiView_);
        dispatch::Queue::main()->asyncAfter(2.0, [confetti] {
            if (confetti) confetti->emitter()->setBirthRate(0);
        });
    }
}

void PushUpWorkoutViewController::cancelInactivityTimer() {
    if (const auto& item = inactivityDebouncer_.workItem()) item->cancel();
}

// ---- Stats

void PushUpWorkoutViewController::showTime(const std::string& time) { timeLabel->setText(text(time)); }

void PushUpWorkoutViewController::showCalories(int calories) { calorieCountLabel->setText(QString::number(calories)); }

// ---- Sets and rests

void PushUpWorkoutViewController::animateButtonPress(QPushButton* button) {
    if (ui::Device::isReduceMotionEnabled() || button == nullptr) return;
    // The button keeps its place in the layout; its artwork shrinks to 0.75 and springs back.
    const QSize icon =
        button->property("baseIconSize").isValid() ? button->property("baseIconSize").toSize() : button->iconSize();
    button->setProperty("baseIconSize", icon);
    QPointer<QPushButton> target(button);
    const auto apply = [target, icon](double scale) {
        if (target) target->setIconSize(QSize(qRound(icon.width() * scale), qRound(icon.height() * scale)));
    };
    apply(kTapScale);
    ui::AnimationOptions options;
    options.spring = ui::Spring{0.5, 5.0};
    ui::Animator::animate(
        button, "transform", kTapScale, 1.0, 1.0, [apply](const QVariant& v) { apply(v.toDouble()); }, options,
        [apply](bool) { apply(1.0); });
}

void PushUpWorkoutViewController::newSetButtonPressed() {
    if (state_ != State::counting || setCount() == 0) return;
    cancelInactivityTimer();
    showRest(false);
    animateButtonPress(newSetButton);
    closeSet();
}

void PushUpWorkoutViewController::endWorkoutButtonPressed() {
    animateButtonPress(endButton);
    endWorkout();
}

void PushUpWorkoutViewController::closeSet() {
    WorkoutContext& context = WorkoutContext::shared();
    context.context().performAndWait([&] { context.finishSet(); });
    const int inSet = setCount();
    pushUpButtonView->setAccessibleName(text(LocalizedStrings::pushUpCount(inSet)));
    pushUpButtonView->repLabel->setText(QString::number(inSet));
    pushUpButtonView->layoutIfNeeded();
    setCountLabel->setText(QString::number(context.setCountThisWorkout() + 1));
    updateNewSetButtonState();
}

void PushUpWorkoutViewController::showRest(bool automatic) {
    if (state_ != State::counting) return;
    state_ = State::resting;
    // A push-up still waiting in the debouncer belongs to no set now.
    if (const auto& item = pushUpDebouncer_.workItem()) item->cancel();
    Preferences& preferences = Preferences::shared();
    soundManager_.restStarted(
        {preferences.boolValue(Type::sound), static_cast<int>(preferences.integer(Type::soundIndex))});
    stopDetection();
    stats_->invalidateTimer();
    WorkoutContext& context = WorkoutContext::shared();
    const core::Date now = core::Date::now();
    context.context().performAndWait([&] { context.startRest(now); });

    auto made =
        ui::Storyboard::named("PushUp") ? ui::Storyboard::named("PushUp")->instantiate("RestViewController") : nullptr;
    if (!dynamic_cast<RestViewController*>(made.get())) made = std::make_unique<RestViewController>();
    auto* rest = static_cast<RestViewController*>(made.get());
    rest->setDelegate(this);
    addChild(std::move(made));
    QWidget* restView = rest->view();
    restView->setParent(view());
    restView->setGeometry(view()->rect());
    restView->show();
    restView->raise();
    if (confettiView_ != nullptr) confettiView_->raise();
    const double length = plannedRestLength(PushUpWorkoutStats::currentSetDuration(context));
    rest->configure(automatic, length);
    restViewController_ = rest;
    updateNewSetButtonState();
}

void PushUpWorkoutViewController::restDidFinish(bool endWorkoutToo) {
    std::weak_ptr<bool> alive = alive_;
    dispatch::Queue::main()->async([this, alive, endWorkoutToo] {
        if (alive.expired() || state_ != State::resting) return;
        resumeAfterRest();
        if (endWorkoutToo) endWorkout();
    });
}

void PushUpWorkoutViewController::resumeAfterRest() {
    if (state_ != State::resting) return;
    state_ = State::counting;
    Preferences& preferences = Preferences::shared();
    soundManager_.restEnded(
        {preferences.boolValue(Type::sound), static_cast<int>(preferences.integer(Type::soundIndex))});
    if (preferences.boolValue(Type::vibration)) successHaptic();
    if (restViewController_ != nullptr) {
        restViewController_->setDelegate(nullptr);
        restViewController_->view()->hide();
        auto removed = restViewController_->removeFromParent();
        restViewController_ = nullptr;
        removed.release()->deleteLater();
    }
    startDetection();
    WorkoutContext& context = WorkoutContext::shared();
    context.context().performAndWait([&] { context.endRest(); });
    stats_->startTimer();
    updateNewSetButtonState();
}

// ---- The end

void PushUpWorkoutViewController::endWorkout() {
    // Once per screen, whatever asks: the button, the watch, the rest's limit, the end during a rest.
    if (state_ == State::ended) return;
    const bool wasResting = state_ == State::resting;
    state_ = State::ended;
    if (const auto& item = pushUpDebouncer_.workItem()) item->cancel();
    cancelInactivityTimer();

    WorkoutContext& context = WorkoutContext::shared();
    if (restViewController_ != nullptr) {
        restViewController_->cancel();
        restViewController_->setDelegate(nullptr);
        restViewController_->view()->hide();
        auto removed = restViewController_->removeFromParent();
        restViewController_ = nullptr;
        removed.release()->deleteLater();
    }
    if (wasResting) {
        // The rest ends with the workout.
        context.context().performAndWait([&] { context.endRest(); });
    }

    const int total = workoutTotal();
    stopDetection();
    if (arFaceDetection_ != nullptr) {
        arFaceDetection_->setDelegate(nullptr);
        arFaceDetection_->view()->hide();
        auto removed = arFaceDetection_->removeFromParent();
        arFaceDetection_ = nullptr;
        removed.release()->deleteLater();
    }
    updateNewSetButtonState();

    core::Analytics::shared().logEvent(
        "finishedWorkout",
        {{"push_ups", total}, {"sets", context.setCountThisWorkout()}, {"timeInterval", stats_->seconds()}});

    stats_->invalidateTimer();
    const core::Date now = core::Date::now();
    if (total > 0) {
        // Built while the workout still runs; the best workout is looked up before the end is stored.
        summaryViewModel_ = ::SummaryViewModel::make(stats_->seconds(), stats_->calories());
        sendWatchSummary(*summaryViewModel_);
        // Whatever this screen still presents (the camera alert) gives way, or the summary could not come.
        if (presentedViewController() != nullptr) dismiss(false);
        const bool shown = performSegue(summarySegue, this);
        // The store removes the snapshot once the workout is written; a failed save keeps it for the next launch.
        std::weak_ptr<bool> alive = alive_;
        context.endWorkout(now, [this, alive](bool saved) {
            if (saved) return;
            dispatch::Queue::main()->async([this, alive] {
                if (!alive.expired()) showWorkoutNotSaved();
            });
        });
        if (workoutSync()) workoutSync()();
        if (!shown) unwindToStart();
    } else {
        context.endWorkout(now);
        unwindToStart();
        // Stopping music the app started joins here.
    }
    brightnessService_.restoreBrightness();
}

void PushUpWorkoutViewController::showWorkoutNotSaved() {
    ui::ViewController* shown = presentedViewController();
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(shown)) shown = navigation->topViewController();
    if (auto* summary = dynamic_cast<SummaryTableViewController*>(shown)) summary->showWorkoutNotSaved();
}

void PushUpWorkoutViewController::sendWatchSummary(const ::SummaryViewModel& model) {
    std::weak_ptr<bool> alive = alive_;
    WorkoutContext::shared().fetchBestWorkoutPushUps([model](int best) {
        dispatch::Queue::main()->async([model, best] {
            WatchSummaryInfo info;
            info.workoutNumber = model.workoutNumber;
            info.pushUps = model.pushUpCount;
            info.calories = model.calorieCount;
            info.bestPushUps = std::max(model.pushUpCount, best);
            info.startDate = model.startDate;
            info.setCount = model.setCount;
            Watch::shared()->send(WatchNetwork::workoutEnd, info.encode());
        });
    });
}

void PushUpWorkoutViewController::prepareForSegue(ui::Segue& segue, QObject*) {
    if (segue.identifier() != summarySegue || !summaryViewModel_) return;
    ui::ViewController* destination = segue.destination();
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(destination)) {
        destination = navigation->topViewController();
    }
    if (auto* summary = dynamic_cast<SummaryTableViewController*>(destination)) {
        summary->viewModel = *summaryViewModel_;
    }
    // The music coordinator passes to the summary here.
}

void PushUpWorkoutViewController::unwindToStart() {
    if (performUnwindSegue(SummaryTableViewController::unwindSegue, nullptr)) return;
    // No start screen takes the unwind (a screen presented on its own): go back to what presented it.
    if (ui::ViewController* presenter = presentingViewController()) presenter->dismiss(true);
}

void PushUpWorkoutViewController::faceTrackingButtonPressed() {
    // The face-tracking tutorial joins here.
}

void registerWorkoutScreens() {
    PushUpStoryboard::addScene("PushUpWorkoutViewController",
                               [] { return std::make_unique<PushUpWorkoutViewController>(); });
    PushUpStoryboard::addScene("RestViewController", [] { return std::make_unique<RestViewController>(); });
    // The summary gets its model in prepareForSegue, before its view loads.
    ui::ViewController::registerSegue<PushUpWorkoutViewController>(
        PushUpWorkoutViewController::summarySegue, ui::SegueKind::present,
        [] { return SummaryTableViewController::makeInNavigationController(::SummaryViewModel{}); });
}

}  // namespace workout
