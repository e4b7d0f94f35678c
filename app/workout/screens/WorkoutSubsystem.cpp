/*
 * Registers the push-up workout with the shell registry. It registers the Push-Up tab root, a
 * factory per screen name, the checks that recognise the workout and start screens, the cross-tab
 * routes, and the music and camera permissions with their prompts. Each factory calls
 * WorkoutScreenServices::process or StartScreenServices::process when a screen is made, not at
 * registration. A new screen therefore gets the instances installed at that moment.
 * registerSubsystem is the entry point; it calls registerMusicPermission itself.
 */
#include "workout/screens/WorkoutSubsystem.h"

#include "camera/CameraAccess.h"
#include "controls/CameraPermissions.h"
#include "core/Bundle.h"
#include "dispatch/Queue.h"
#include "music/MusicLibrary.h"
#include "shell/Registry.h"
#include "shell/RootViewController.h"
#include "shell/Router.h"
#include "ui/AlertController.h"
#include "workout/screens/CountdownViewController.h"
#include "workout/screens/FaceDetectionTutorialViewController.h"
#include "workout/screens/PushUpStoryboard.h"
#include "workout/screens/PushUpWorkoutViewController.h"
#include "workout/screens/RestViewController.h"
#include "workout/screens/StartPushUpWorkoutViewController.h"
#include "workout/screens/SummaryTableViewController.h"
#include "workout/screens/VoicesTableViewController.h"
#include "workout/screens/WorkoutRoutes.h"
#include "workout/screens/WorkoutScreenServices.h"
#include "workout/screens/WorkoutSettingsTableViewController.h"

namespace workout {
namespace {

// Lets the shell recognise the workout and start screens by their dynamic type.
class Route final : public shell::WorkoutRoute {
public:
    bool isWorkoutScreen(const ui::ViewController& screen) const override {
        // A dynamic_cast of a pointer gives null for any other screen type rather than throwing.
        return dynamic_cast<const PushUpWorkoutViewController*>(&screen) != nullptr;
    }
    bool isStartScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const StartPushUpWorkoutViewController*>(&screen) != nullptr;
    }
};

// A factory for screens constructed with no arguments.
template <class Screen>
shell::Registry::ScreenFactory make() {
    return [] { return std::make_unique<Screen>(); };
}

// The music library's one permission question, asked over the screen in front; the answer is kept.
void askForMusicLibrary(std::function<void(bool)> answer) {
    // The alert is built and shown on the main queue, whatever thread made the request.
    dispatch::Queue::main()->async([answer = std::move(answer)] {
        ui::ViewController* front = Router::topViewController(Router::rootViewController());
        if (front == nullptr) return;  // unanswered: nothing is kept, the next request asks again
        // Falls back to a fixed name when the bundle has no display name.
        const QString app = QString::fromStdString(core::Bundle::main().displayName().value_or("Plimset"));
        auto alert =
            std::make_unique<ui::AlertController>("\u201C" + app + "\u201D Would Like to Access Your Music Library",
                                                  "Songs from your music folder play during your workouts.");
        alert->addAction("Don't Allow", ui::AlertController::ActionStyle::cancel, [answer] { answer(false); });
        alert->addAction("OK", ui::AlertController::ActionStyle::defaultStyle, [answer] { answer(true); });
        // Ownership of the alert passes to the front screen, which presents it animated.
        front->present(std::move(alert), true);
    });
}

// Maps each camera status to the shell's decision, with restricted treated as unavailable. The
// return after the switch covers a value outside the four listed statuses.
shell::PermissionDecision cameraDecision() {
    switch (camera::CameraAccess::status()) {
        case camera::CameraAccess::Status::notDetermined:
            return shell::PermissionDecision::notAsked;
        case camera::CameraAccess::Status::authorized:
            return shell::PermissionDecision::allowed;
        case camera::CameraAccess::Status::denied:
            return shell::PermissionDecision::denied;
        case camera::CameraAccess::Status::restricted:
            return shell::PermissionDecision::unavailable;
    }
    return shell::PermissionDecision::unavailable;
}

}  // namespace

// Adds the Music Library entry: a decision read from the library's current status, followed by
// three callbacks. In order, they set the status to notDetermined, authorized and denied.
void registerMusicPermission(shell::Registry& registry) {
    using music::AuthorizationStatus;
    const auto set = [](AuthorizationStatus status) { music::MusicLibrary::shared().setAuthorizationStatus(status); };
    registry.addPermission({QStringLiteral("music"), QStringLiteral("Music Library"),
                            [] {
                                switch (music::MusicLibrary::shared().authorizationStatus()) {
                                    case AuthorizationStatus::notDetermined:
                                        return shell::PermissionDecision::notAsked;
                                    case AuthorizationStatus::authorized:
                                        return shell::PermissionDecision::allowed;
                                    case AuthorizationStatus::denied:
                                        return shell::PermissionDecision::denied;
                                    case AuthorizationStatus::restricted:
                                        // Restricted, like any value not handled above, ends as
                                        // unavailable.
                                        break;
                                }
                                return shell::PermissionDecision::unavailable;
                            },
                            [set] { set(AuthorizationStatus::notDetermined); },
                            [set] { set(AuthorizationStatus::authorized); },
                            [set] { set(AuthorizationStatus::denied); }});
}

void registerSubsystem(shell::Registry& registry) {
    // Shared by the tab root and the named registration, so both build the start screen the same
    // way.
    const auto makeStart = [] {
        return std::make_unique<StartPushUpWorkoutViewController>(StartScreenServices::process());
    };
    registry.setTabRoot(shell::Tab::pushUp, makeStart);
    // Passes the factory function itself, so services are fetched each time a storyboard screen is
    // made.
    PushUpStoryboard::registerStoryboard(StartScreenServices::process);
    registerWorkoutScreens(WorkoutScreenServices::process);
    registry.registerScreen<StartPushUpWorkoutViewController>("StartPushUpWorkoutViewController", makeStart);
    registry.registerScreen<CountdownViewController>("CountdownViewController", [] {
        const StartScreenServices services = StartScreenServices::process();
        // The countdown takes only the preferences and haptics from the start screen's services.
        return std::make_unique<CountdownViewController>(services.preferences, services.haptics);
    });
    registry.registerScreen<PushUpWorkoutViewController>("PushUpWorkoutViewController", [] {
        return std::make_unique<PushUpWorkoutViewController>(WorkoutScreenServices::process());
    });
    registry.registerScreen<RestViewController>("RestViewController", [] {
        return std::make_unique<RestViewController>(WorkoutScreenServices::process().preferences);
    });
    registry.registerScreen<SummaryTableViewController>("SummaryTableViewController", [] {
        return std::make_unique<SummaryTableViewController>(WorkoutScreenServices::process());
    });
    registry.registerScreen<FaceDetectionTutorialViewController>("FaceDetectionTutorialViewController",
                                                                 make<FaceDetectionTutorialViewController>());
    // The workout's settings and the spoken count's voice, which the settings screens show by these names.
    registry.registerScreen<WorkoutSettingsTableViewController>("WorkoutSettingsTableViewController", [] {
        // The settings screen needs only the preferences out of the workout services.
        return std::make_unique<WorkoutSettingsTableViewController>(WorkoutScreenServices::process().preferences);
    });
    registry.registerScreen<VoicesTableViewController>("VoicesTableViewController", [] {
        const WorkoutScreenServices services = WorkoutScreenServices::process();
        return std::make_unique<VoicesTableViewController>(services.preferences, services.synthesizer);
    });
    // The shell asks this object which screens are the workout and start screens.
    registry.setWorkoutRoute(std::make_shared<Route>());
    // Replaces the no-op defaults in WorkoutRoutes with the router's calls.
    WorkoutRoutes::openGoals() = [] { Router::openGoals(); };
    WorkoutRoutes::openCalendar() = [] { Router::openCalendar(); };
    // The music library shows askForMusicLibrary's alert whenever it needs to ask.
    music::MusicLibrary::shared().setPrompt(askForMusicLibrary);
    registerMusicPermission(registry);
    // Face tracking asks for the camera; the decision is the camera's to keep.
    camera::CameraAccess::setPrompt(shell::CameraPermissions::askForAccess,
                                    shell::CameraPermissions::isAskingForAccess);
    // The camera entry reads its decision fresh through cameraDecision. The callbacks reset the
    // camera's stored decision, or set it to allowed or denied.
    registry.addPermission({QStringLiteral("camera"), QStringLiteral("Camera"), cameraDecision,
                            [] { camera::CameraAccess::reset(); }, [] { camera::CameraAccess::setDecision(true); },
                            [] { camera::CameraAccess::setDecision(false); }});
}

}  // namespace workout
