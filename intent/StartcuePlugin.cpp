/*
 * Names the start-workout intent's archive class as its only supported intent and makes a fresh
 * IntentHandler on each call.
 */
#include "StartcuePlugin.h"

#include "IntentHandler.h"

namespace startcue {

std::vector<std::string> StartcuePlugin::supportedIntents() const {
    return {intents::StartStartcueIntent::archiveClassName};
}

std::unique_ptr<intents::StartStartcueIntentHandling> StartcuePlugin::makeStartWorkoutHandler() {
    return std::make_unique<IntentHandler>();
}

}  // namespace startcue
