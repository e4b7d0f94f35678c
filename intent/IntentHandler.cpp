/*
 * Answers each start-workout request by calling the completion at once with continueInApp and no
 * user activity, ignoring the intent's contents.
 */
#include "IntentHandler.h"

namespace startcue {

void IntentHandler::handleStartWorkout(
    const intents::StartStartcueIntent& /*intent*/,
    std::function<void(std::shared_ptr<intents::StartStartcueIntentResponse>)> completion) {
    completion(std::make_shared<intents::StartStartcueIntentResponse>(
        intents::StartStartcueIntentResponseCode::continueInApp, nullptr));
}

}  // namespace startcue
