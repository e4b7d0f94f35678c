/*
 * Runs the app's launch sequence and lifecycle hooks. didFinishLaunching creates the window, sets
 * the device capabilities and the navigation-bar appearance, starts the backend and audio setup,
 * and then starts the store's initialization controller. coreDataDidInitialize runs once the store
 * is ready. It finishes launching by signing in, creating the user, watching for failed saves and
 * showing the root screen. Callbacks capture a weak pointer to self_, a shared holder of `this`,
 * so they do nothing once the delegate is destroyed.
 */
#include "AppDelegate.h"

#include "RootViewController.h"
#include "Router.h"
#include "Theme.h"
#include "UiDeviceCapabilities.h"
#include "core/Date.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "face/Session.h"
#include "media/AudioSession.h"
#include "shell/AuthManager.h"
#include "shell/BackendHelper.h"
#include "shell/CoreDataInitializationController.h"
#include "shell/GCHelper.h"
#include "shell/LocalizedStrings.h"
#include "shell/Preferences.h"
#include "shell/UpdatedCoreDataStack.h"
#include "shell/User.h"
#include "shell/WidgetTimelines.h"
#include "shell/WorkoutContext.h"
#include "ui/AlertController.h"
#include "ui/Device.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "ui/Window.h"

// self_ exists so that callbacks can hold a weak_ptr to it. When the delegate is destroyed, self_
// goes with it and their lock() fails.
AppDelegate::AppDelegate(QSize windowSize) : windowSize_(windowSize), self_(std::make_shared<AppDelegate*>(this)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::prepareDevice() {
    ui::Device::setFaceTrackingSupported(face::Session::isSupported());
    // A capabilities object that is already a UiDeviceCapabilities is kept; any other one is
    // replaced.
    if (!dynamic_cast<UiDeviceCapabilities*>(DeviceCapabilities::current().get())) {
        DeviceCapabilities::setCurrent(std::make_shared<UiDeviceCapabilities>());
    }
}

bool AppDelegate::didFinishLaunching(ui::Application& app) {
    window_ = std::make_unique<ui::Window>(windowSize_);

    prepareDevice();

    ui::NavigationBarAppearance& appearance = ui::NavigationBarAppearance::shared();
    appearance.tintColor = Theme::color(Preferences::shared().themeColor());
    appearance.titleFont = ui::fontOrBoldSystem(QStringLiteral("Montserrat-Bold"), 17);
    appearance.largeTitleFont = ui::fontOrBoldSystem(QStringLiteral("Montserrat-Bold"), 34);

    BackendHelper::configure();
    // Audio setup runs off the main thread at user-interactive priority, and the results of
    // setCategory and setActive are discarded.
    dispatch::Queue::global(dispatch::QoS::userInteractive)->async([] { configureAudioSession(); });

    std::weak_ptr<AppDelegate*> weak = self_;
    // The completion holds only a weak pointer, so a delegate destroyed before the store is ready
    // is not called.
    coreDataInitializationController_ =
        std::make_shared<CoreDataInitializationController>([weak](UpdatedCoreDataStack&) {
            if (auto self = weak.lock()) (*self)->coreDataDidInitialize();
        });
    // Kept alive through the start, which may finish (and release the controller) before it returns.
    const auto controller = coreDataInitializationController_;
    // Whether protected data is available is passed on to the controller's start.
    controller->start(app.isProtectedDataAvailable());
    return true;
}

void AppDelegate::configureAudioSession() {
    media::AudioSession& session = media::AudioSession::shared();
    (void)session.setCategory(media::AudioSession::Category::playback, media::AudioSession::Mode::standard,
                              {.mixWithOthers = true});
    (void)session.setActive(true);
}

void AppDelegate::coreDataDidInitialize() {
    // Sign-in is attempted only when the Game Center preference is on. After sign-in,
    // syncAfterSignIn runs whatever the two results are.
    if (Preferences::shared().boolValue(Preferences::PreferenceType::game_center_enabled)) {
        GCHelper::shared()->authenticate([](const GameCenterAuthResult& result) {
            AuthManager::signInWithGameCenter(result, [](const auto&, const auto&) { syncAfterSignIn(); });
        });
    }
    User::shared();  // creates the workout store too, which loads every workout
    std::weak_ptr<AppDelegate*> weak = self_;
    // The observer token is held in saveFailedObserver_ and delivered on the main queue. Each
    // failed save presents an alert for as long as the delegate lives.
    saveFailedObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        UpdatedCoreDataStack::saveFailedNotification, nullptr, dispatch::Queue::main(),
        [weak](const core::Notification&) {
            if (auto self = weak.lock()) (*self)->presentSaveFailedAlert();
        });
    // Without a window, nothing is shown. The store-unavailable alert is presented from the top
    // screen, so it comes after the root screen is installed and made visible.
    if (window_) {
        window_->setRootViewController(std::make_unique<RootViewController>());
        window_->makeKeyAndVisible();
        if (UpdatedCoreDataStack::shared().failedToLoad()) presentStoreUnavailableAlert();
    }
    // The controller is released last. didFinishLaunching holds its own copy during start, in case
    // this runs before start returns.
    coreDataInitializationController_.reset();
}

namespace {
// Presents an alert with a single cancel-style OK action over the topmost screen. When there is no
// top screen, nothing is shown.
void presentInFront(const std::string& title, const std::string& message) {
    ui::ViewController* top = Router::topViewController(Router::rootViewController());
    if (!top) return;
    auto alert = std::make_unique<ui::AlertController>(QString::fromStdString(title), QString::fromStdString(message));
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
    top->present(std::move(alert), true);
}
}  // namespace

void AppDelegate::presentStoreUnavailableAlert() {
    presentInFront(LocalizedStrings::store_unavailable_title(), LocalizedStrings::store_unavailable_message());
}

void AppDelegate::presentSaveFailedAlert() {
    presentInFront(LocalizedStrings::save_failed_title(), LocalizedStrings::save_failed_message());
}

void AppDelegate::syncAfterSignIn() {
    // The backup of this week's workouts needs a signed-in backend user; without one there is nothing to do.
    if (!AuthManager::currentUser()) return;
}

// Widget timelines reload each time the app resigns active.
void AppDelegate::willResignActive(ui::Application&) { WidgetTimelines::shared()->reloadAllTimelines(); }

void AppDelegate::willEnterForeground(ui::Application&) {}

// The result of the bounded wait is kept in terminationSaved_.
void AppDelegate::willTerminate(ui::Application&) {
    // Quitting ends the running workout now and waits (bounded) until it is written.
    terminationSaved_ = WorkoutContext::shared().endWorkoutAndWait(core::Date::now(), terminationSaveTimeout);
}
