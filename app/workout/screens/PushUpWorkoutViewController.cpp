/*
 * Runs the push-up workout screen: it builds its widget tree, passes taps, keys, proximity and
 * face-detection reports to a PushUpWorkoutModel, and draws what the model sends back through
 * delegate calls such as showLabels, showTime, showRest and showSummary. The constructor assembles
 * the model's services from WorkoutScreenServices; Dependencies can replace the sound player,
 * synthesizer, face detector, music coordinator and proximity device. Face-detection reports
 * arrive off the main thread and are posted to the main queue before they touch widgets or the
 * model. Rest and face-detection children are added and removed here, and the destructor clears
 * every delegate before the members go.
 */
#include "PushUpWorkoutViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "DeviceProximity.h"
#include "FaceDetectionTutorialViewController.h"
#include "FixedDigitLabel.h"
#include "PushUpStoryboard.h"
#include "SoundWaveView.h"
#include "SummaryTableViewController.h"
#include "camera/CameraAccess.h"
#include "controls/CameraPermissions.h"
#include "controls/CircleButton.h"
#include "controls/ConfettiView.h"
#include "controls/HapticManager.h"
#include "controls/PushUpButtonView.h"
#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "core/Analytics.h"
#include "core/Date.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "history/GoalHelpers.h"
#include "intents/Assistant.h"
#include "model/Preferences.h"
#include "model/PushUp.h"
#include "ports/Watch.h"
#include "ports/WatchSummaryInfo.h"
#include "session/WorkoutContext.h"
#include "shell/Router.h"
#include "shell/Theme.h"
#include "shell/UserActivity.h"
#include "store/Context.h"
#include "support/AnalyticsEvent.h"
#include "support/BackendHelper.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "ui/Storyboard.h"
#include "workout/DetectionMethods.h"

namespace workout {
namespace {

using Type = Preferences::PreferenceType;

// Blue is shared by the set count and the new-set button, so the two read as one control.
const QColor kSetBlue = ui::rgb(0, 94, 220);
const QColor kEndRed = ui::rgb(255, 46, 85);
const QColor kTotalYellow = ui::rgb(236, 183, 0);
const QColor kCalorieRed = ui::rgb(255, 0, 79);
const QColor kClockOrange = ui::rgb(255, 134, 0);

// Side in pixels of the counter's host at full window height. fitToWindow shrinks it toward
// kCompactCounterSide.
constexpr double kCounterSide = 290;
// In the window's smallest height the counter, the clock and the gaps are drawn this much smaller.
constexpr double kCompactCounterSide = 160;
constexpr int kFullClockSize = 55;
constexpr int kCompactClockSize = 40;
// The column in full and, in the window's smallest height (`shell::fullness`), with its gaps closed.
constexpr int kFullTopMargin = 48;
constexpr int kCompactTopMargin = 12;
constexpr int kFullClockGap = 14;
constexpr int kCompactClockGap = 4;
// Scale a tapped counter or a pressed button's artwork springs from or to.
constexpr double kTapScale = 0.75;
// Counter scale at the full upward progress of a face-tracked push-up. stateUpdated blends from
// 1.0 down to this.
constexpr double kFaceShrink = 0.8;
// Largest height of the bottom wave. It also sets the column's bottom margin: 130 - 4 = 126.
constexpr int kWaveHeight = 130;

// One process-wide slot shared by every screen instance. setWorkoutSync replaces it, and the
// model's sync service calls it only when it is set, so an empty slot makes sync a no-op.
std::function<void()>& workoutSync() {
    static std::function<void()> sync;
    return sync;
}

// "Montserrat-SemiBold", else the regular system font of the same size.
QFont semiBold(double size) {
    if (auto font = ui::font("Montserrat-SemiBold", size)) return *font;
    return ui::systemFont(size);
}

// Sets only the WindowText role of a copy of the palette, leaving the label's other colours as
// they were.
void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Every label made here is centred and owned by `parent`.
QLabel* makeLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    setTextColour(label, colour);
    return label;
}

// The settings the workout's rules read, taken at each step.
PushUpWorkoutSettings workoutSettings(const Preferences& preferences) {
    // Read afresh on each call the model makes, so a preference changed during the workout applies
    // at the next read. soundIndex is narrowed to int.
    PushUpWorkoutSettings settings;
    settings.pushUpDetectionMethod = detectionMethodFromSetting(preferences.string(Type::pushUpDetectionMethod));
    settings.automaticPauseDetection = preferences.boolValue(Type::automaticPauseDetection);
    settings.sound = {preferences.boolValue(Type::sound), static_cast<int>(preferences.integer(Type::soundIndex))};
    settings.vibration = preferences.boolValue(Type::vibration);
    settings.dailyGoalEnabled = preferences.boolValue(Type::dailyGoalEnabled);
    settings.dailyGoal = preferences.integer(Type::dailyGoal);
    return settings;
}

}  // namespace

// ---- Creation

PushUpWorkoutViewController::PushUpWorkoutViewController(WorkoutScreenServices services)
    : PushUpWorkoutViewController(std::move(services), Dependencies{}) {}

// The lambdas below capture services_.preferences by reference. That requires services_ to be
// built before the members that hold them, and keeps the lambdas tied to this screen's lifetime.
PushUpWorkoutViewController::PushUpWorkoutViewController(WorkoutScreenServices services, Dependencies dependencies)
    : services_(std::move(services)),
      soundManager_(
          dependencies.soundPlayer ? std::move(dependencies.soundPlayer) : media::SoundPlayer::make(),
          dependencies.synthesizer ? std::move(dependencies.synthesizer) : services_.synthesizer,
          [](const core::Error& error) {
              // Sound errors go to the backend log with an empty JSON context and this file and
              // line.
              BackendHelper::logError(error, nlohmann::json::object(), __FILE__, __LINE__);
          },
          [&preferences = services_.preferences] { return preferences.string(Type::voiceIdentifier); }),
      makeFaceDetector_(dependencies.makeFaceDetector ? std::move(dependencies.makeFaceDetector)
                                                      : [] { return std::make_unique<FaceDetector>(); }),
      makeMusicCoordinator_(dependencies.makeMusicCoordinator
                                ? std::move(dependencies.makeMusicCoordinator)
                                : [&preferences = services_.preferences](MusicCoordinatorDelegate* delegate) {
                                      // "Open Permissions" of the music library's alert: the permissions page,
                                      // over whatever is in front.
                                      return MusicCoordinator::make(delegate, preferences,
                                                                    [] { Router::openAppSettings(); });
                                  }) {
    // These references and the lambdas that capture them point into services_. The model built
    // over them must therefore not be used once this screen's members are destroyed.
    WorkoutContext& workouts = services_.workouts;
    Preferences& preferences = services_.preferences;
    PushUpWorkoutModel::Services modelServices{
        workouts,
        services_.analytics,
        services_.watch,
        soundManager_,
        dependencies.proximityDevice != nullptr ? *dependencies.proximityDevice : services_.proximity,
        [&preferences] { return workoutSettings(preferences); },
        [&workouts, &preferences](std::function<void(int, int)> completion) {
            // Today's progress is delivered on the main queue, so the completion can touch the
            // model and widgets directly.
            GoalHelpers::todayProgress(dispatch::Queue::main(), std::move(completion), workouts, preferences);
        },
        [&workouts, &preferences](double seconds, int calories) {
            return ::SummaryViewModel::make(seconds, calories, workouts, preferences);
        },
        [] {
            if (workoutSync()) workoutSync()();
        }};
    // Duplicate push-up prevention is read once here. Changing the preference later does not
    // affect this workout's model.
    model_ = std::make_shared<PushUpWorkoutModel>(std::move(modelServices),
                                                  preferences.boolValue(Type::duplicatePushUpPrevention));
    model_->setDelegate(this);
}

// Clears each delegate while its object still exists, so no callback reaches a half-destroyed
// screen.
PushUpWorkoutViewController::~PushUpWorkoutViewController() {
    // Nothing reports from the frame thread once this returns; then the rest goes with the members.
    if (arFaceDetection_ != nullptr) {
        arFaceDetection_->setDelegate(nullptr);
        arFaceDetection_->stop();
    }
    if (restViewController_ != nullptr) restViewController_->setDelegate(nullptr);
    // The coordinator may live on with the summary; it no longer reports here.
    if (musicCoordinator) musicCoordinator->setDelegate(nullptr);
    model_->setDelegate(nullptr);
    // Drops this screen's share of the model while services_ and soundManager_ are still alive,
    // since the model's services refer into them.
    model_.reset();
}

void PushUpWorkoutViewController::setWorkoutSync(std::function<void()> sync) { workoutSync() = std::move(sync); }

// ---- The view

void PushUpWorkoutViewController::loadView() {
    // Everything is parented to this root, so Qt frees the whole tree with it. Only the column
    // layout arranges children; the wave and the overlays are placed by hand in
    // viewDidLayoutSubviews.
    auto* view = new QWidget;
    view->setObjectName("PushUpWorkoutViewController");
    shell::fillNavy(view);

    // Made first and kept outside the column; viewDidLayoutSubviews sizes it and lowers it beneath
    // everything else.
    soundWaveView = new SoundWaveView(view);

    stackView = new QWidget(view);
    stackView->setObjectName("stackView");
    auto* column = new QVBoxLayout(stackView);
    // The bottom margin reserves room for the wave; fitToWindow recomputes it from the actual wave
    // height.
    column->setContentsMargins(16, kFullTopMargin, 16, kWaveHeight - 4);
    column->setSpacing(0);

    timeTitleLabel = makeLabel("timeTitleLabel", ui::fontOrBoldSystem("MONTSERRAT-BOLD", 25), kClockOrange, view);
    // The clock's digits keep their width as the time runs.
    timeLabel = new FixedDigitLabel(view);
    timeLabel->setObjectName("timeLabel");
    timeLabel->setFont(semiBold(kFullClockSize));
    timeLabel->setAlignment(Qt::AlignCenter);
    setTextColour(timeLabel, Qt::white);
    column->addWidget(timeTitleLabel);
    column->addWidget(timeLabel);
    column->addSpacing(kFullClockGap);
    // Keeps the spacer just added, which the layout owns, so fitToWindow can resize the clock gap
    // later.
    clockGap_ = column->itemAt(column->count() - 1)->spacerItem();

    auto* statsRow = new QHBoxLayout;
    // Each stats column is a 40-point count in the column's colour above a white caption. Stretch
    // factor 1 gives the three columns equal widths.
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
    // Equal stretches above and below the music strip and below the counter share the spare
    // height, so the strip sits between the stats and the counter.
    column->addStretch(1);
    column->addWidget(makeMusicStrip(view));
    column->addStretch(1);

    // A fixed-size host for the counter. fitToWindow resizes the host and layoutCounter makes the
    // counter fill it, so the layout never places the counter directly.
    counterHost_ = new QWidget(view);
    counterHost_->setObjectName("counterHost");
    counterHost_->setFixedSize(static_cast<int>(kCounterSide), static_cast<int>(kCounterSide));
    pushUpButtonView = new shell::PushUpButtonView(counterHost_);
    pushUpButtonView->setObjectName("pushUpButtonView");
    pushUpButtonView->setup();
    // Clicks and keys on the counter are handled in eventFilter, not by the counter itself.
    pushUpButtonView->installEventFilter(this);
    pushUpButtonView->setCursor(Qt::PointingHandCursor);
    // A stop for the keyboard: Return or Space on it counts as a tap does, whatever the counting method.
    pushUpButtonView->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(counterHost_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(24, 0, 24, 0);
    auto* newSetBox = new QVBoxLayout;
    newSetBox->setSpacing(6);
    // Label captions come from applyStyle; here only sizes and icons are set. Icons missing from
    // the resources leave the buttons blank.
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
    // The right padding moves the face picture left inside its 64-pixel button.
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

    // The tree is handed over only once it is complete; viewDidLoad then fills in the texts.
    setView(view);
}

void PushUpWorkoutViewController::viewDidLoad() {
    // Needs the widgets made by loadView, which runs before this.
    applyStyle();
    timeLabel->setText("00:00:00");
    faceTrackingButton->setAccessibleName(
        QString::fromStdString(LocalizedStrings::workout_face_tracking_accessibility()));

    QObject::connect(newSetButton, &QPushButton::clicked, this, [this] { newSetButtonPressed(); });
    QObject::connect(endButton, &QPushButton::clicked, this, [this] { endWorkoutButtonPressed(); });
    QObject::connect(faceTrackingButton, &QPushButton::clicked, this, [this] { faceTrackingButtonPressed(); });

    // Gives the model its music coordinator before model_->load.
    loadMusic();
    // The start-workout user activity: built off the main thread, kept by the screen if it is still there, and
    // made current in any case so that the assistant can suggest it.
    const QPointer<PushUpWorkoutViewController> self(this);
    // Everything in this block runs on a utility queue. Only the assignment to userActivity_ is
    // sent back to the main queue, tied to the screen.
    dispatch::Queue::global(dispatch::QoS::utility)->async([self, assistant = services_.assistant] {
        std::shared_ptr<intents::UserActivity> activity = UserActivity().makeOpenGoalWorkoutActivity();
        dispatch::Queue::main()->async(self, [self, activity] { self->userActivity_ = activity; });
        assistant->becomeCurrent(*activity);
    });

    // The token ends the observation with the screen: no delivery runs after it.
    watchEndObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        watchDidEndWorkout, nullptr, dispatch::Queue::main(), [this](const core::Notification&) { endWorkout(); });
    // Detection, the clock, the watch's start message and the first labels.
    model_->load();
}

// Sets the localized captions and the button colours. The pressed colour is the base colour
// adjusted by -0.1.
void PushUpWorkoutViewController::applyStyle() {
    timeTitleLabel->setText(QString::fromStdString(LocalizedStrings::workout_time()));
    setTextLabel->setText(QString::fromStdString(LocalizedStrings::sets()));
    totalRepsTextLabel->setText(QString::fromStdString(LocalizedStrings::push_ups()));
    calorieTextLabel->setText(QString::fromStdString(LocalizedStrings::calories()));
    newSetLabel->setText(QString::fromStdString(LocalizedStrings::rest()));
    calorieCountLabel->setText("0");

    newSetButton->color = kSetBlue;
    newSetButton->setBackgroundColor(kSetBlue);
    newSetButton->highlightedColor = shell::adjusted(kSetBlue, -0.1);
    endButton->color = kEndRed;
    endButton->setBackgroundColor(kEndRed);
    endButton->highlightedColor = shell::adjusted(kEndRed, -0.1);

    // The theme's custom counter picture, when one was chosen, in place of the counter's own.
    if (const std::optional<QImage>& picture = Theme::shared().customImage(); picture && !picture->isNull()) {
        // Without a usable custom picture the counter keeps the picture it set up for itself.
        pushUpButtonView->backgroundImageView->setImage(*picture);
    }
    // Border width and colour follow the current theme; update() repaints with them.
    pushUpButtonView->setThemedBorderWidth(13);
    pushUpButtonView->setBorderColor(shell::themeColor());
    pushUpButtonView->update();
}

// Places the wave and the overlays by hand after the column. Example: a 600-pixel-tall window gets
// a 100-pixel wave; a 900-pixel one is capped at 130.
void PushUpWorkoutViewController::viewDidLayoutSubviews() {
    QWidget* root = view();
    // The wave fills the bottom below the buttons, so the blue new-set button never sits on the blue wave.
    const int waveHeight = std::min(kWaveHeight, root->height() / 6);
    // Runs first, so the margins and the counter host size are final before the column takes the
    // root's geometry.
    fitToWindow(waveHeight);
    stackView->setGeometry(root->rect());
    const QRect waveFrame(0, root->height() - waveHeight, root->width(), waveHeight);
    // Compared before setGeometry, since afterwards the sizes would always match.
    const bool waveResized = soundWaveView->size() != waveFrame.size();
    soundWaveView->setGeometry(waveFrame);
    soundWaveView->lower();
    // A wave already shown takes the new size (before the first appearance there is none to reshape).
    if (waveResized && !soundWaveView->path().empty()) soundWaveView->showWave(QRectF(soundWaveView->rect()));
    // After fitToWindow, so the counter fills the host at its new size.
    layoutCounter();
    // The rest and confetti overlays cover the whole root at any size.
    if (restViewController_ != nullptr) restViewController_->view()->setGeometry(root->rect());
    if (confettiView_ != nullptr) confettiView_->setGeometry(root->rect());
}

// The margins are set on every call, because the wave height can change while fullness does not.
// The font, gap and counter size are redone only when fullness differs from the cached value.
void PushUpWorkoutViewController::fitToWindow(int waveHeight) {
    // From the full column down to the window's smallest height: the gaps close, the clock and the counter shrink.
    const double full = shell::fullness(view());
    auto* column = static_cast<QVBoxLayout*>(stackView->layout());
    column->setContentsMargins(16, shell::between(kCompactTopMargin, kFullTopMargin, full), 16, waveHeight - 4);
    if (full == fullness_) return;
    fullness_ = full;
    clockGap_->changeSize(0, shell::between(kCompactClockGap, kFullClockGap, full), QSizePolicy::Minimum,
                          QSizePolicy::Fixed);
    timeLabel->setFont(semiBold(shell::between(kCompactClockSize, kFullClockSize, full)));
    // Counter sides are computed in whole pixels.
    const int side = shell::between(static_cast<int>(kCompactCounterSide), static_cast<int>(kCounterSide), full);
    counterHost_->setFixedSize(side, side);
    // Makes the column recompute with the new gap, font and host size.
    column->invalidate();
}

// Called on every layout pass, so the counter's frame always tracks the host.
void PushUpWorkoutViewController::layoutCounter() {
    // The counter fills its host; the scale that follows the head or springs after a tap is drawn, not laid out.
    pushUpButtonView->setGeometry(QRect(QPoint(0, 0), counterHost_->size()));
    // A new size lays the ring out full again: today's progress goes back on.
    pushUpButtonView->layoutIfNeeded();
    // Until goal progress first arrives, goalFraction_ is empty and the ring stays as laid out.
    if (goalFraction_) pushUpButtonView->setProgress(*goalFraction_);
}

// counterScale_ is where animateCount starts from, so it must change only through here.
void PushUpWorkoutViewController::setCounterScale(double scale) {
    // A drawing scale only: the counter keeps its frame, paths and labels.
    counterScale_ = scale;
    pushUpButtonView->setScale(scale);
}

// ---- Appearing

void PushUpWorkoutViewController::viewWillAppear(bool) { model_->willAppear(); }

// Shows the wave at its current size, refreshes play/pause for the current service, and keeps the
// display awake while the workout is shown.
void PushUpWorkoutViewController::viewDidAppear(bool) {
    soundWaveView->showWave(QRectF(soundWaveView->rect()));
    updatePlayPauseImage();
    if (auto* app = ui::Application::shared()) app->setIdleTimerDisabled(true);
    model_->didAppear();
    // The workout opens with the keyboard on its counter, so Return or Space counts at once; later appearances
    // leave the focus where it comes back to.
    if (!counterFocused_ && presentedViewController() == nullptr) {
        counterFocused_ = true;
        pushUpButtonView->setFocus(Qt::OtherFocusReason);
    }
    // A camera denial that arrived while the screen was hidden is shown now.
    presentCameraDeniedAlertIfNeeded();
}

// Lets the display sleep again; the model hears of the departure first.
void PushUpWorkoutViewController::viewWillDisappear(bool) {
    model_->willDisappear();
    if (auto* app = ui::Application::shared()) app->setIdleTimerDisabled(false);
}

// ---- Detection

void PushUpWorkoutViewController::configureDetection() { model_->configureDetection(); }
void PushUpWorkoutViewController::startDetection() { model_->startDetection(); }
void PushUpWorkoutViewController::stopDetection() { model_->stopDetection(); }

// Shows or hides the face button. When camera access is to be requested, the button is dimmed to
// 0.1 on the next main-queue turn unless a detector exists by then; trackingChanged sets its alpha
// later.
void PushUpWorkoutViewController::configureFaceTracking(bool showsButton, bool requestsCameraAccess) {
    faceTrackingButton->setVisible(showsButton);
    if (!requestsCameraAccess) return;
    dispatch::Queue::main()->async(this, [this] {
        if (arFaceDetection_ == nullptr) ui::setAlpha(faceTrackingButton, 0.1);
    });
    const QPointer<PushUpWorkoutViewController> self(this);
    camera::CameraAccess::requestAccess([self](bool granted) {
        // The answer comes on another queue; the screen hands it to the model on the main queue.
        shell::CameraPermissions::deliverAccessResult(granted, [self](bool answer) {
            // The model gets the answer together with whether the screen is currently shown.
            if (self) self->model_->cameraAccessAnswered(answer, self->isAppeared());
        });
    });
}

// The flag survives until the alert has actually been shown once.
void PushUpWorkoutViewController::cameraAccessDenied() {
    cameraDenied_ = true;
    presentCameraDeniedAlertIfNeeded();
}

void PushUpWorkoutViewController::presentCameraDeniedAlertIfNeeded() {
    // Once per screen, and only while it is on screen: an answer that comes while the screen is not shown
    // waits for its next appearance.
    if (!cameraDenied_ || cameraDeniedAlertShown_ || !isAppeared() || presentedViewController() != nullptr) return;
    shell::CameraPermissions::presentDeniedAlert(this);
    // Marked only when presenting really put a controller in front, so a present that did nothing
    // is tried again at the next appearance.
    if (presentedViewController() != nullptr) cameraDeniedAlertShown_ = true;
}

// Does nothing if a detector already exists. The detector's view is parented to the screen but
// stays hidden, and the screen becomes its delegate.
void PushUpWorkoutViewController::addFaceDetector() {
    if (arFaceDetection_ != nullptr) return;
    hasFaceAnimator_ = true;
    auto detector = std::make_unique<ARFaceDetectionViewController>(false, makeFaceDetector_());
    detector->setDelegate(this);
    // addChild returns the same object it was given, as its base type.
    auto* added = static_cast<ARFaceDetectionViewController*>(addChild(std::move(detector)));
    added->view()->setParent(view());
    added->view()->hide();
    arFaceDetection_ = added;
}

// The delegate is cleared first, so no report arrives during teardown. deleteLater defers deletion
// to the event loop, so a call still running inside the detector is not cut off.
void PushUpWorkoutViewController::removeFaceDetector() {
    if (arFaceDetection_ == nullptr) return;
    arFaceDetection_->setDelegate(nullptr);
    arFaceDetection_->view()->hide();
    auto removed = arFaceDetection_->removeFromParent();
    arFaceDetection_ = nullptr;
    removed.release()->deleteLater();
}

void PushUpWorkoutViewController::startFaceTracking() {
    // Does not start a detector that is already active.
    if (arFaceDetection_ != nullptr && !arFaceDetection_->isActive()) arFaceDetection_->start();
}

void PushUpWorkoutViewController::stopFaceTracking() {
    if (arFaceDetection_ != nullptr) arFaceDetection_->stop();
}

// Brightness is raised and restored through the same service, which is expected to remember the
// level it overrides.
void PushUpWorkoutViewController::raiseBrightness() { brightnessService_.increaseBrightness(); }

void PushUpWorkoutViewController::restoreBrightness() { brightnessService_.restoreBrightness(); }

// ---- Triggers

bool PushUpWorkoutViewController::eventFilter(QObject* watched, QEvent* event) {
    // Counts a left-button release inside the counter. A press dragged outside before release does
    // not count and goes on to the base class.
    if (watched == pushUpButtonView && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && pushUpButtonView->rect().contains(mouse->position().toPoint())) {
            pushUpButtonPressed();
            return true;
        }
    }
    // Return, Enter or Space with no modifier except the keypad counts one push-up. An
    // auto-repeated key is swallowed without counting, so holding Space counts once; Shift+Space
    // passes through.
    if (watched == pushUpButtonView && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            if (!key->isAutoRepeat()) pushUpButtonPressed();
            return true;
        }
    }
    return ui::ViewController::eventFilter(watched, event);
}

// Taps, proximity and face detection all reach the model through pushUpTriggered, differing only
// in the trigger.
void PushUpWorkoutViewController::pushUpButtonPressed() { model_->pushUpTriggered(PushUpWorkoutModel::Trigger::tap); }

void PushUpWorkoutViewController::proximityDidBecomeNear() {
    model_->pushUpTriggered(PushUpWorkoutModel::Trigger::proximity);
}

// Called off the main thread by the face detector. On the main queue it counts the push-up and
// puts the theme border back after the white one from stateUpdated.
void PushUpWorkoutViewController::pushUpDetected(std::optional<float> lowestPoint, std::optional<float> highestPoint) {
    dispatch::Queue::main()->async(this, [this, lowestPoint, highestPoint] {
        model_->pushUpTriggered(PushUpWorkoutModel::Trigger::face, lowestPoint, highestPoint);
        pushUpButtonView->setBorderColor(shell::themeColor());
        pushUpButtonView->update();
    });
}

// Runs on the main queue, and only once a face detector has been added. Moving up shrinks the
// counter with progress: 0.5 gives 1 - 0.2 × 0.5 = 0.9, and 1.3 is clamped to 1 and gives 0.8.
void PushUpWorkoutViewController::stateUpdated(PushUpState state, PushUpState previousState, float, float progress) {
    dispatch::Queue::main()->async(this, [this, state, previousState, progress] {
        if (!hasFaceAnimator_) return;
        if (state == PushUpState::up) {
            faceAnimatorActive_ = true;
            setCounterScale(1.0 - (1.0 - kFaceShrink) * std::clamp(static_cast<double>(progress), 0.0, 1.0));
        } else if (state == PushUpState::down && faceAnimatorActive_ && previousState == PushUpState::up) {
            pushUpButtonView->setBorderColor(Qt::white);
            pushUpButtonView->update();
            services_.haptics.impactGenerator.impactOccurred();
        }
    });
}

// The face button is full strength while a face is tracked and dimmed to 0.1 otherwise.
void PushUpWorkoutViewController::trackingChanged(bool isTracking) {
    dispatch::Queue::main()->async(this,
                                   [this, isTracking] { ui::setAlpha(faceTrackingButton, isTracking ? 1.0 : 0.1); });
}

// Shown at most once per screen, on the main queue. It walks to the front-most presented
// controller, so the alert appears above whatever is showing.
void PushUpWorkoutViewController::trackingFailed(const std::string& message) {
    dispatch::Queue::main()->async(this, [this, message] {
        if (trackingFailureShown_) return;
        trackingFailureShown_ = true;
        auto alert = std::make_unique<ui::AlertController>(
            QStringLiteral("Camera Unavailable"),
            QString::fromStdString(message) + QStringLiteral("\n\nTap the counter to count your push-ups."));
        alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
        ui::ViewController* front = this;
        while (front->presentedViewController() != nullptr) front = front->presentedViewController();
        front->present(std::move(alert), true);
    });
}

// ---- Counting

void PushUpWorkoutViewController::countPushUp(bool animated, std::optional<float> lowestPoint,
                                              std::optional<float> highestPoint) {
    // Counting itself, with goals, sound and stats, happens in the model.
    model_->countPushUp(animated, lowestPoint, highestPoint);
}

void PushUpWorkoutViewController::successHaptic() {
    services_.haptics.generator.notificationOccurred(ui::NotificationFeedbackGenerator::Type::success);
}

// Without staysSmall the counter jumps to 0.75 and springs back to 1; with staysSmall it starts at
// 1 and springs down to 0.75. With reduced motion the scale is left alone.
void PushUpWorkoutViewController::animateCount(bool staysSmall) {
    if (ui::Device::isReduceMotionEnabled()) return;
    setCounterScale(1.0);
    if (!staysSmall) setCounterScale(kTapScale);
    animateCounter(counterScale_, staysSmall ? kTapScale : 1.0);
}

// A spring over one second from `from` to `to`. The completion sets `to` exactly, so the counter
// never rests at an in-between scale.
void PushUpWorkoutViewController::animateCounter(double from, double to) {
    ui::AnimationOptions options;
    options.spring = ui::Spring{0.5, 5.0};
    ui::Animator::animate(
        pushUpButtonView, "transform", from, to, 1.0, [this](const QVariant& v) { setCounterScale(v.toDouble()); },
        options, [this, to](bool) { setCounterScale(to); });
}

void PushUpWorkoutViewController::updateLabels() { model_->updateLabels(); }

// The counter's accessible name carries the set count. The counter is laid out again after the
// text changes, so wider digits fit.
void PushUpWorkoutViewController::showLabels(const PushUpWorkoutLabels& labels) {
    pushUpButtonView->setAccessibleName(QString::fromStdString(LocalizedStrings::pushUpCount(labels.pushUpsThisSet)));
    pushUpButtonView->repLabel->setText(QString::number(labels.pushUpsThisSet));
    pushUpButtonView->layoutIfNeeded();
    totalRepsCountLabel->setText(QString::number(labels.workoutTotal));
    setCountLabel->setText(QString::number(labels.setNumber));
}

void PushUpWorkoutViewController::updateNewSetButtonState() { model_->updateNewSetButtonState(); }

// A disabled new-set button is dimmed with its caption and also ignores the mouse.
void PushUpWorkoutViewController::showNewSetEnabled(bool active) {
    ui::setAlpha(newSetButton, active ? 1.0 : 0.1);
    ui::setAlpha(newSetLabel, active ? 1.0 : 0.1);
    newSetButton->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    newSetButton->setEnabled(active);
}

void PushUpWorkoutViewController::goalProgressArrived(int progress, int goal, bool afterPushUp) {
    model_->goalProgressArrived(progress, goal, afterPushUp);
}

// Stored so layoutCounter can reapply it after each relayout.
void PushUpWorkoutViewController::showGoalProgress(double fraction) {
    goalFraction_ = fraction;
    pushUpButtonView->setProgress(fraction);
}

// One confetti view per screen. It emits for two seconds and then stops, but the view stays on top
// and lets clicks through.
void PushUpWorkoutViewController::showGoalConfetti() {
    if (confettiView_ != nullptr) return;
    confettiView_ = new shell::ConfettiView(view()->rect(), view());
    confettiView_->setObjectName("confettiView");
    confettiView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    confettiView_->setIntensity(1.1f);
    confettiView_->show();
    confettiView_->raise();
    if (confettiView_->emitter()->birthRate() == 0) {
        confettiView_->emitter()->setBirthRate(1.0);
        QPointer<shell::ConfettiView> confetti(confettiView_);
        // The QPointer stops the delayed call from touching a view that is already gone.
        dispatch::Queue::main()->asyncAfter(2.0, [confetti] {
            if (confetti) confetti->emitter()->setBirthRate(0);
        });
    }
}

void PushUpWorkoutViewController::cancelInactivityTimer() { model_->cancelInactivityTimer(); }

// ---- Stats

void PushUpWorkoutViewController::showTime(const std::string& time) {
    timeLabel->setText(QString::fromStdString(time));
}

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
    // The press animates only when the model accepts a new set.
    if (model_->newSet()) animateButtonPress(newSetButton);
}

void PushUpWorkoutViewController::endWorkoutButtonPressed() {
    animateButtonPress(endButton);
    endWorkout();
}

void PushUpWorkoutViewController::closeSet() { model_->closeSet(); }

void PushUpWorkoutViewController::showRest(bool automatic) { model_->showRest(automatic); }

// Uses the storyboard's scene when it yields a RestViewController, and otherwise builds one
// directly over the preferences.
void PushUpWorkoutViewController::showRest(bool automatic, double length) {
    auto made =
        ui::Storyboard::named("PushUp") ? ui::Storyboard::named("PushUp")->instantiate("RestViewController") : nullptr;
    if (!dynamic_cast<RestViewController*>(made.get()))
        made = std::make_unique<RestViewController>(services_.preferences);
    auto* rest = static_cast<RestViewController*>(made.get());
    rest->setDelegate(this);
    addChild(std::move(made));
    QWidget* restView = rest->view();
    restView->setParent(view());
    restView->setGeometry(view()->rect());
    // Configured before it shows: the keyboard goes to the first of the buttons its mode shows.
    rest->configure(automatic, length);
    restView->show();
    restView->raise();
    // Confetti stays above the rest screen.
    if (confettiView_ != nullptr) confettiView_->raise();
    restViewController_ = rest;
}

// Does nothing without a rest screen. The rest is told to cancel only when `cancelled` is true;
// its deletion waits for the event loop.
void PushUpWorkoutViewController::removeRest(bool cancelled) {
    if (restViewController_ == nullptr) return;
    if (cancelled) restViewController_->cancel();
    restViewController_->setDelegate(nullptr);
    restViewController_->view()->hide();
    auto removed = restViewController_->removeFromParent();
    restViewController_ = nullptr;
    removed.release()->deleteLater();
}

void PushUpWorkoutViewController::restDidFinish(bool endWorkoutToo) { model_->restDidFinish(endWorkoutToo); }

void PushUpWorkoutViewController::resumeAfterRest() { model_->resumeAfterRest(); }

// ---- The end

void PushUpWorkoutViewController::endWorkout() { model_->endWorkout(); }

// Returns whether the summary was presented. The summary gets the music coordinator, so playback
// can continue after this screen.
bool PushUpWorkoutViewController::showSummary(const ::SummaryViewModel& summary) {
    // Whatever this screen still presents (the camera alert) gives way, or the summary could not come.
    if (presentedViewController() != nullptr) dismiss(false);
    return present(SummaryTableViewController::makeInNavigationController(summary, musicCoordinator, services_),
                   true) != nullptr;
}

// The summary may sit inside a navigation controller. Anything else in front is left untouched.
void PushUpWorkoutViewController::showWorkoutNotSaved() {
    ui::ViewController* shown = presentedViewController();
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(shown)) shown = navigation->topViewController();
    if (auto* summary = dynamic_cast<SummaryTableViewController*>(shown)) summary->showWorkoutNotSaved();
}

void PushUpWorkoutViewController::unwindToStart() {
    // Stops here if a start screen took the unwind.
    if (performUnwindSegue(SummaryTableViewController::unwindSegue, nullptr)) return;
    // No start screen takes the unwind (a screen presented on its own): go back to what presented it.
    if (ui::ViewController* presenter = presentingViewController()) presenter->dismiss(true);
}

void PushUpWorkoutViewController::faceTrackingButtonPressed() {
    // The tutorial opens in its own navigation controller over the workout.
    present(std::make_unique<ui::NavigationController>(std::make_unique<FaceDetectionTutorialViewController>()), true);
}

// The services factory is called at each instantiation, so every screen gets the services current
// when it is made. Re-adding a scene replaces the earlier one.
void registerWorkoutScreens(std::function<WorkoutScreenServices()> services) {
    PushUpStoryboard::addScene("PushUpWorkoutViewController",
                               [services] { return std::make_unique<PushUpWorkoutViewController>(services()); });
    PushUpStoryboard::addScene("RestViewController",
                               [services] { return std::make_unique<RestViewController>(services().preferences); });
}

}  // namespace workout
