#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "dispatch/Queue.h"

class EmailPresenter;
namespace intents {
class UserActivity;
}
namespace media {
class SpeechSynthesizer;
}
namespace ui {
class ViewController;
}

namespace shell {

class LinkHandling;

// What the app does when it becomes active, and where links, user activities and quick actions go: to the
// link handler and the router. The application delegate owns one.
class AppActivation {
public:
    // Everything it reaches, each replaceable in tests; the defaults are the app's own.
    struct Services {
        std::function<bool()> openWorkout;                       // Router::openWorkout
        std::function<ui::ViewController*()> topViewController;  // the top screen of the tab shell
        std::function<void()> refreshBodyMeasurements;           // the health records' latest values; none: skipped
        std::function<std::shared_ptr<media::SpeechSynthesizer>()> synthesizer;  // the shared one
        std::function<bool()> workoutRunning;                                    // WorkoutContext has a current workout
        std::function<void()> refreshWorkouts;                                   // WorkoutContext::refresh
        dispatch::QueuePtr utilityQueue;                                         // the global utility queue
        EmailPresenter* emailPresenter = nullptr;                                // EmailPresenter::shared()
        std::string bundleIdentifier;  // the main bundle's (empty when it has none)
    };

    // The sound names of the counting sounds, by sound index; an index outside them counts as "Counting".
    static const char* soundName(long long soundIndex);

    // `links` outlives the object; services not given are the app's own.
    explicit AppActivation(LinkHandling& links);
    AppActivation(LinkHandling& links, Services services);

    // Schedules `refreshOnBecomeActive` on the utility queue; then, unless a workout runs, reloads the workout
    // list.
    void didBecomeActive();
    // The body measurements; with sound on and the spoken count chosen, a silent "preload" utterance warms up
    // the speech engine.
    void refreshOnBecomeActive();

    // The link handler's answer.
    bool openUrl(const QString& link);
    // A web page goes to the link handler first, a workout start when it declines; an activity carrying the
    // assistant's start-workout intent asks for the start twice when the first request fails; any other
    // activity asks once.
    bool continueUserActivity(const intents::UserActivity& activity);
    // "<bundle identifier>.startWorkout" and ".feedback"; the completion runs exactly once.
    void performActionForShortcutItem(const std::string& type, const std::function<void(bool)>& completion);

    std::string startWorkoutActionType() const { return services_.bundleIdentifier + ".startWorkout"; }
    std::string feedbackActionType() const { return services_.bundleIdentifier + ".feedback"; }

private:
    LinkHandling& links_;
    Services services_;
};

}  // namespace shell
