#include "AppDelegate.h"

#include "AppActivation.h"
#include "AppIconManager.h"
#include "LinkHandling.h"
#include "RootViewController.h"
#include "Router.h"
#include "Theme.h"
#include "UiDeviceCapabilities.h"
#include "controls/ThemeColor.h"
#include "core/Date.h"
#include "core/NotificationCenter.h"
#include "core/SoftAssert.h"
#include "dispatch/Queue.h"
#include "face/Session.h"
#include "media/AudioSession.h"
#include "model/CoreDataInitializationController.h"
#include "model/Preferences.h"
#include "model/UpdatedCoreDataStack.h"
#include "ports/AuthManager.h"
#include "ports/GCHelper.h"
#include "ports/WidgetTimelines.h"
#include "session/User.h"
#include "session/WorkoutContext.h"
#include "session/WorkoutRestoreService.h"
#include "support/BackendHelper.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Device.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "ui/Window.h"

AppDelegate::AppDelegate(QSize windowSize) : windowSize_(windowSize) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::prepareDevice() {
    ui::Device::setFaceTrackingSupported(face::Session::isSupported());
    if (!dynamic_cast<UiDeviceCapabilities*>(DeviceCapabilities::current().get())) {
        DeviceCapabilities::setCurrent(std::make_shared<UiDeviceCapabilities>());
    }
}

void AppDelegate::installErrorReporting() {
    core::setSoftAssertionHandler([](const core::Error& error, std::string_view file, unsigned line) {
        BackendHelper::logError(
            error, {{"what", error.localizedDescription}, {"condition", error.userInfo.value("condition", "")}}, file,
            line);
    });
}

bool AppDelegate::didFinishLaunching(ui::Application& app) {
    installErrorReporting();
    window_ = std::make_unique<ui::Window>(windowSize_);
    if (windowPlacement_) window_->restorePlacement(*windowPlacement_);

    prepareDevice();
    // The window shows the chosen theme's icon from the start, as the taskbar shows it.
    app.setAlternateIconName(AppIconManager::alternateIconName(AppIconManager::chosenTheme()));

    ui::NavigationBarAppearance& appearance = ui::NavigationBarAppearance::shared();
    appearance.tintColor = shell::themeColor();
    appearance.titleFont = ui::fontOrBoldSystem(QStringLiteral("Montserrat-Bold"), 17);
    appearance.largeTitleFont = ui::fontOrBoldSystem(QStringLiteral("Montserrat-Bold"), 34);

    BackendHelper::configure();
    dispatch::Queue::global(dispatch::QoS::userInteractive)->async([] { configureAudioSession(); });

    // The controller keeps the completion and cancels its delayed start when destroyed; the delegate owns the
    // controller, so the completion never runs after the delegate is gone.
    coreDataInitializationController_ =
        std::make_shared<CoreDataInitializationController>([this](UpdatedCoreDataStack&) { coreDataDidInitialize(); });
    // Kept alive through the start, which may finish (and release the controller) before it returns.
    const auto controller = coreDataInitializationController_;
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
    if (Preferences::shared().boolValue(Preferences::PreferenceType::game_center_enabled)) {
        GCHelper::shared()->authenticate([](const GameCenterAuthResult& result) {
            AuthManager::signInWithGameCenter(result, [](const auto&, const auto&) { syncAfterSignIn(); });
        });
    }
    User::shared();  // creates the workout store too, which loads every workout
    // Parts of workouts that saves wrote while they ran, unended, go before anything shows them, but the one the
    // start screen offers back, which stays until the person answers.
    WorkoutRestoreService().removeUnofferedParts();
    // The token ends the observation with the delegate: no delivery runs after it.
    saveFailedObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        UpdatedCoreDataStack::saveFailedNotification, nullptr, dispatch::Queue::main(),
        [this](const core::Notification&) { presentSaveFailedAlert(); });
    if (window_) {
        window_->setRootViewController(std::make_unique<RootViewController>());
        window_->makeKeyAndVisible();
        if (UpdatedCoreDataStack::shared().failedToLoad()) presentStoreUnavailableAlert();
    }
    coreDataInitializationController_.reset();
    shellReady_ = true;
    auto waiting = std::move(whenShellReady_);
    whenShellReady_.clear();
    for (auto& block : waiting) block();
}

void AppDelegate::whenShellReady(std::function<void()> block) {
    if (shellReady_) {
        block();
    } else {
        whenShellReady_.push_back(std::move(block));
    }
}

namespace {
// Stands in while the program has given no link handler: no link is ours.
class NoLinks final : public shell::LinkHandling {
public:
    bool handle(const QString&) override { return false; }
};
}  // namespace

void AppDelegate::setLinkHandling(shell::LinkHandling* links) {
    links_ = links;
    activation_.reset();
}

void AppDelegate::setWindowPlacement(const std::optional<QRect>& wanted) { windowPlacement_ = wanted; }

void AppDelegate::setBodyMeasurementsRefresh(std::function<void()> refresh) {
    refreshBodyMeasurements_ = std::move(refresh);
    activation_.reset();
}

shell::AppActivation& AppDelegate::activation() {
    if (!activation_) {
        static NoLinks noLinks;
        shell::AppActivation::Services services;
        services.refreshBodyMeasurements = refreshBodyMeasurements_;
        // Until the store is up and the shell shown, the workout list is not there to reload (the store's
        // start loads it).
        services.workoutRunning = [this] { return shellReady_ && WorkoutContext::shared().hasCurrentWorkout(); };
        services.refreshWorkouts = [this] {
            if (shellReady_) WorkoutContext::shared().refresh();
        };
        activation_ = std::make_unique<shell::AppActivation>(links_ ? *links_ : noLinks, std::move(services));
    }
    return *activation_;
}

void AppDelegate::didBecomeActive(ui::Application&) { activation().didBecomeActive(); }

bool AppDelegate::openUrl(ui::Application&, const QString& link) {
    // "Open Permissions" of the permission alerts: the app's own permissions page.
    if (Router::isAppSettingsLink(link)) return Router::openAppSettings();
    return activation().openUrl(link);
}

bool AppDelegate::continueUserActivity(const intents::UserActivity& activity) {
    return activation().continueUserActivity(activity);
}

void AppDelegate::performActionForShortcutItem(const std::string& type, const std::function<void(bool)>& completion) {
    activation().performActionForShortcutItem(type, completion);
}

namespace {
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
    AuthManager::syncWorkouts();
}

void AppDelegate::willResignActive(ui::Application&) { WidgetTimelines::shared()->reloadAllTimelines(); }

void AppDelegate::willEnterForeground(ui::Application&) {}

void AppDelegate::willTerminate(ui::Application&) {
    // Quitting ends the running workout now and waits (bounded) until it is written.
    terminationSaved_ = WorkoutContext::shared().endWorkoutAndWait(core::Date::now(), terminationSaveTimeout);
}
