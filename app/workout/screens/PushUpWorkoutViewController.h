#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "core/NotificationCenter.h"
#include "model/PushUpDetectionMethod.h"
#include "support/Debouncer.h"
#include "ui/ViewController.h"
#include "workout/ARFaceDetectionViewControllerDelegate.h"
#include "workout/FaceDetector.h"
#include "workout/MusicCoordinator.h"
#include "workout/ProximitySensor.h"
#include "workout/ProximitySensorDelegate.h"
#include "workout/PushUpWorkoutModel.h"
#include "workout/PushUpWorkoutStats.h"
#include "workout/SoundManager.h"
#include "workout/SummaryViewModel.h"
#include "workout/screens/ARFaceDetectionViewController.h"
#include "workout/screens/RestViewController.h"
#include "workout/screens/ScreenBrightnessService.h"
#include "workout/screens/WorkoutScreenServices.h"

class QLabel;
class QPushButton;
class QSpacerItem;
namespace shell {
class CircleButton;
class ConfettiView;
class PushUpButtonView;
class ScrollingLabel;
}  // namespace shell

namespace intents {
class UserActivity;
}  // namespace intents

namespace workout {

class SoundWaveView;

// The live workout screen: counts push-ups by tap, proximity sensor or face tracking, shows the clock, the set
// number, the workout's total and the calories, closes sets into rests (by the new-set button or after 10
// seconds without a push-up) and ends the workout, handing over to the summary or back to the start screen.
//
// The rules live in `PushUpWorkoutModel`: the screen builds the widgets, forwards its events there and renders
// what the model tells it (it is the model's delegate). Everything runs on the main queue; the face detector's
// reports are moved there before they reach the model.
class PushUpWorkoutViewController : public ui::ViewController,
                                    public ProximitySensorDelegate,
                                    public ARFaceDetectionViewControllerDelegate,
                                    public PushUpWorkoutStatsDelegate,
                                    public RestViewControllerDelegate,
                                    public PushUpWorkoutModelDelegate,
                                    public MusicCoordinatorDelegate {
public:
    static constexpr double inactivityDelay = PushUpWorkoutModel::inactivityDelay;
    static constexpr double duplicatePreventionDelay = PushUpWorkoutModel::duplicatePreventionDelay;
    static constexpr const char* watchDidEndWorkout = "watchDidEndWorkout";

    using State = PushUpWorkoutModel::State;

    // What the screen plays, senses and counts with; empty members take the services' own (the synthesizer,
    // the proximity device) or the usual makers (the sound player, the face detector, the music).
    struct Dependencies {
        std::unique_ptr<media::SoundPlayer> soundPlayer;
        std::shared_ptr<media::SpeechSynthesizer> synthesizer;
        ProximityDevice* proximityDevice = nullptr;
        std::function<std::unique_ptr<FaceDetector>()> makeFaceDetector;
        // The workout's music (default: `MusicCoordinator::make` over the services' settings).
        std::function<std::shared_ptr<MusicCoordinator>(MusicCoordinatorDelegate*)> makeMusicCoordinator;
    };

    explicit PushUpWorkoutViewController(WorkoutScreenServices services);
    PushUpWorkoutViewController(WorkoutScreenServices services, Dependencies dependencies);
    ~PushUpWorkoutViewController() override;

    // Outlets, named as their object names.
    QWidget* stackView = nullptr;
    shell::PushUpButtonView* pushUpButtonView = nullptr;
    QLabel* timeLabel = nullptr;
    QLabel* timeTitleLabel = nullptr;
    QLabel* setCountLabel = nullptr;
    QLabel* totalRepsCountLabel = nullptr;
    QLabel* calorieCountLabel = nullptr;
    QLabel* setTextLabel = nullptr;
    QLabel* totalRepsTextLabel = nullptr;
    QLabel* calorieTextLabel = nullptr;
    shell::CircleButton* newSetButton = nullptr;
    QLabel* newSetLabel = nullptr;
    shell::CircleButton* endButton = nullptr;
    SoundWaveView* soundWaveView = nullptr;
    QPushButton* faceTrackingButton = nullptr;
    // The music strip.
    shell::ScrollingLabel* songTitleLabel = nullptr;
    QLabel* artistLabel = nullptr;
    QPushButton* playPauseButton = nullptr;
    QPushButton* skipToPreviousButton = nullptr;
    QPushButton* skipToNextButton = nullptr;
    QPushButton* musicServiceButton = nullptr;  // shows the service's icon; hidden from loading on
    QPushButton* mediaPickerButton = nullptr;   // opens the choice of music service
    std::shared_ptr<MusicCoordinator> musicCoordinator;

    // Actions.
    void pushUpButtonPressed();
    void newSetButtonPressed();
    void endWorkoutButtonPressed();
    void faceTrackingButtonPressed();
    // Music actions: each first cancels the pending automatic rest.
    void playPauseButtonPressed();
    void skipToPreviousButtonPressed();
    void skipToNextButtonPressed();
    void mediaPickerButtonPressed();
    void updatePlayPauseImage();

    // The model's steps, as the screen's own.
    void countPushUp(bool animated, std::optional<float> lowestPoint = std::nullopt,
                     std::optional<float> highestPoint = std::nullopt);
    void configureDetection();
    void startDetection();
    void stopDetection();
    void updateLabels();
    void updateNewSetButtonState();
    void closeSet();
    void showRest(bool automatic);
    void resumeAfterRest();
    void endWorkout();
    void goalProgressArrived(int progress, int goal, bool afterPushUp);
    void showGoalConfetti() override;
    // Cancels the pending automatic rest (the music controls call it: touching them never ends a set).
    void cancelInactivityTimer();

    // ProximitySensorDelegate
    void proximityDidBecomeNear() override;
    // ARFaceDetectionViewControllerDelegate (any thread)
    void pushUpDetected(std::optional<float> lowestPoint, std::optional<float> highestPoint) override;
    void stateUpdated(PushUpState state, PushUpState previousState, float distance, float progress) override;
    void trackingChanged(bool isTracking) override;
    // Said once on the screen: "Camera Unavailable" with the reason; counting goes on by tap.
    void trackingFailed(const std::string& message) override;
    // PushUpWorkoutStatsDelegate and PushUpWorkoutModelDelegate
    void showTime(const std::string& text) override;
    void showCalories(int calories) override;
    // RestViewControllerDelegate
    void restDidFinish(bool endWorkout) override;

    // MusicCoordinatorDelegate
    void nowPlayingDidChange(const std::optional<std::string>& artist,
                             const std::optional<std::string>& title) override;
    void musicServiceDidChange(MusicService& service) override;
    void playbackStateDidChange() override;

    // State, for the companions and tests.
    PushUpWorkoutModel& model() { return *model_; }
    State state() const { return model_->state(); }
    PushUpDetectionMethod detectionMethod() const { return model_->detectionMethod(); }
    bool isDuplicatePushUpPreventionEnabled() const { return model_->isDuplicatePushUpPreventionEnabled(); }
    PushUpWorkoutStats* stats() const { return model_->stats(); }
    RestViewController* restViewController() const { return restViewController_; }
    ARFaceDetectionViewController* arFaceDetection() const { return arFaceDetection_; }
    ProximitySensor& proximitySensor() { return model_->proximitySensor(); }
    SoundManager& soundManager() { return soundManager_; }
    ScreenBrightnessService& brightnessService() { return brightnessService_; }
    Debouncer& inactivityDebouncer() { return model_->inactivityDebouncer(); }
    Debouncer& pushUpDebouncer() { return model_->pushUpDebouncer(); }
    shell::ConfettiView* confettiView() const { return confettiView_; }
    const std::optional<::SummaryViewModel>& summaryViewModel() const { return model_->summaryViewModel(); }
    // The counter's scale (1: full size): taps pop it, face tracking shrinks it as the head comes down.
    double counterScale() const { return counterScale_; }
    bool hasShownCameraDeniedAlert() const { return cameraDeniedAlertShown_; }

    // Runs after a workout with push-ups has been handed to the store (the leaderboard sync joins here).
    static void setWorkoutSync(std::function<void()> sync);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

protected:
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // PushUpWorkoutModelDelegate: what the model shows through the screen.
    void showLabels(const PushUpWorkoutLabels& labels) override;
    void showNewSetEnabled(bool enabled) override;
    void showGoalProgress(double fraction) override;
    void successHaptic() override;
    void animateCount(bool staysSmall) override;
    void configureFaceTracking(bool showsButton, bool requestsCameraAccess) override;
    void startFaceTracking() override;
    void stopFaceTracking() override;
    void addFaceDetector() override;
    void removeFaceDetector() override;
    void cameraAccessDenied() override;
    void raiseBrightness() override;
    void restoreBrightness() override;
    void showRest(bool automatic, double length) override;
    void removeRest(bool cancelled) override;
    bool showSummary(const ::SummaryViewModel& model) override;
    void unwindToStart() override;
    void showWorkoutNotSaved() override;

private:
    void applyStyle();
    // The column's gaps, clock and counter for the window's height (full down to its smallest); the bottom
    // margin keeps the buttons above the wave.
    void fitToWindow(int waveHeight);
    void layoutCounter();
    void setCounterScale(double scale);
    void animateCounter(double from, double to);
    void animateButtonPress(QPushButton* button);
    void presentCameraDeniedAlertIfNeeded();
    // The music strip (PushUpWorkoutMusic.cpp): its widgets and the coordinator at loading.
    QWidget* makeMusicStrip(QWidget* parent);
    void loadMusic();
    MusicPresenterPtr musicPresenter();

    // First: the members below are built from it.
    WorkoutScreenServices services_;
    ARFaceDetectionViewController* arFaceDetection_ = nullptr;
    RestViewController* restViewController_ = nullptr;
    SoundManager soundManager_;
    std::function<std::unique_ptr<FaceDetector>()> makeFaceDetector_;
    ScreenBrightnessService brightnessService_;
    // After the sound manager, which it uses; the first to go.
    std::shared_ptr<PushUpWorkoutModel> model_;
    bool hasFaceAnimator_ = false;       // face tracking drives the counter's size
    bool trackingFailureShown_ = false;  // the camera failure was told once
    bool faceAnimatorActive_ = false;    // it has been moved at least once
    shell::ConfettiView* confettiView_ = nullptr;
    QWidget* counterHost_ = nullptr;
    double counterScale_ = 1.0;
    QSpacerItem* clockGap_ = nullptr;
    double fullness_ = 1.0;
    std::optional<double> goalFraction_;  // today's progress towards the daily goal, as the ring shows it
    bool cameraDenied_ = false;
    bool counterFocused_ = false;  // the keyboard was put on the counter as the screen first appeared
    bool cameraDeniedAlertShown_ = false;
    std::unique_ptr<core::ObserverToken> watchEndObserver_;
    // The start-workout user activity, once built off the main thread.
    std::shared_ptr<intents::UserActivity> userActivity_;
    std::function<std::shared_ptr<MusicCoordinator>(MusicCoordinatorDelegate*)> makeMusicCoordinator_;
    bool isSpotifyCurrent_ = false;
};

// Adds the workout screen, made over `services()` at each creation, and the rest screen to the interface
// file "PushUp".
void registerWorkoutScreens(std::function<WorkoutScreenServices()> services);

}  // namespace workout
