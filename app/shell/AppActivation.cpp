/*
 * Routes app activation, links, user activities and quick actions. The constructor fills every
 * service left empty with the app's default, except `refreshBodyMeasurements`, which stays
 * optional and is then skipped. `didBecomeActive` queues `refresh` on the utility queue and
 * reloads workouts right away on the calling thread, so the two happen in no fixed order.
 * Quick-action types are the bundle identifier followed by a suffix.
 */
#include "AppActivation.h"

#include "EmailPresenter.h"
#include "LinkHandling.h"
#include "RootViewController.h"
#include "Router.h"
#include "core/Bundle.h"
#include "intents/UserActivity.h"
#include "media/SpeechSynthesizer.h"
#include "model/ConfigurationIntent.h"
#include "model/Preferences.h"
#include "session/WorkoutContext.h"

namespace shell {

const char* AppActivation::soundName(long long soundIndex) {
    // Indexes 0 to 4 map to these names in order; -1 or 5 both give "Counting".
    static constexpr const char* names[] = {"Stronger", "Counting", "Beep", "off", "on"};
    if (soundIndex < 0 || soundIndex > 4) return "Counting";
    return names[soundIndex];
}

AppActivation::AppActivation(LinkHandling& links) : AppActivation(links, Services()) {}

AppActivation::AppActivation(LinkHandling& links, Services services) : links_(links), services_(std::move(services)) {
    if (!services_.openWorkout) services_.openWorkout = [] { return Router::openWorkout(); };
    if (!services_.topViewController) {
        services_.topViewController = []() -> ui::ViewController* {
            return Router::topViewController(Router::rootViewController());
        };
    }
    if (!services_.synthesizer) services_.synthesizer = [] { return media::SpeechSynthesizer::shared(); };
    if (!services_.workoutRunning)
        services_.workoutRunning = [] { return WorkoutContext::shared().hasCurrentWorkout(); };
    if (!services_.refreshWorkouts) services_.refreshWorkouts = [] { WorkoutContext::shared().refresh(); };
    if (!services_.utilityQueue) services_.utilityQueue = dispatch::Queue::global(dispatch::QoS::utility);
    if (!services_.emailPresenter) services_.emailPresenter = &EmailPresenter::shared();
    // When the main bundle has no identifier, the action types become just ".startWorkout" and
    // ".feedback".
    if (services_.bundleIdentifier.empty()) {
        services_.bundleIdentifier = core::Bundle::main().identifier().value_or("");
    }
}

namespace {

void refresh(const std::function<void()>& refreshBodyMeasurements,
             const std::function<std::shared_ptr<media::SpeechSynthesizer>()>& synthesizer) {
    if (refreshBodyMeasurements) refreshBodyMeasurements();
    Preferences& preferences = Preferences::shared();
    // Nothing is preloaded with sound off, or when the chosen sound is anything other than the
    // spoken count; out-of-range indexes also count as "Counting".
    if (!preferences.boolValue(Preferences::PreferenceType::sound)) return;
    const long long index = preferences.integer(Preferences::PreferenceType::soundIndex);
    if (std::string_view(AppActivation::soundName(index)) != "Counting") return;
    // The utterance text is "preload", spoken at the default rate.
    synthesizer()->speak({"preload", media::SpeechSynthesizer::defaultRate, 0.0f, std::nullopt});
}

}  // namespace

void AppActivation::didBecomeActive() {
    // The block holds its own copies of the services: it may run after this object is gone.
    services_.utilityQueue->async([bodyMeasurements = services_.refreshBodyMeasurements,
                                   synthesizer = services_.synthesizer] { refresh(bodyMeasurements, synthesizer); });
    // This check runs at once on the calling thread, not after the queued refresh.
    if (!services_.workoutRunning()) services_.refreshWorkouts();
}

void AppActivation::refreshOnBecomeActive() { refresh(services_.refreshBodyMeasurements, services_.synthesizer); }

bool AppActivation::openUrl(const QString& link) { return links_.handle(link); }

bool AppActivation::continueUserActivity(const intents::UserActivity& activity) {
    if (activity.webpageURL) {
        // If the link handler declines the web page, a workout start is requested instead.
        if (links_.handle(QString::fromStdString(*activity.webpageURL))) return true;
        return services_.openWorkout();
    }
    const auto& interaction = activity.interaction;
    // Any activity without an interaction, an intent, or a `StartStartcueIntent` gets a single
    // start request.
    if (!interaction || !interaction->intent || !dynamic_cast<const StartStartcueIntent*>(interaction->intent.get())) {
        return services_.openWorkout();
    }
    if (services_.openWorkout()) return true;
    // The second request's result is what gets returned.
    return services_.openWorkout();
}

void AppActivation::performActionForShortcutItem(const std::string& type, const std::function<void(bool)>& completion) {
    if (type == startWorkoutActionType()) {
        completion(services_.openWorkout());
        return;
    }
    if (type == feedbackActionType()) {
        ui::ViewController* top = services_.topViewController();
        // With no top screen nothing is shown, and the completion reports false.
        if (!top) {
            completion(false);
            return;
        }
        EmailPresenter& presenter = *services_.emailPresenter;
        // The completion reports true whether the mail composer or the mail-unavailable alert is
        // shown.
        if (presenter.canSendMail()) {
            presenter.presentMailComposer(*top);
        } else {
            presenter.presentMailUnavailableAlert(*top);
        }
        completion(true);
        return;
    }
    // Any other type reports false.
    completion(false);
}

}  // namespace shell
